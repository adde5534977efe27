#!/usr/bin/python3
"""klvtool's import of large contact files, beside python3-vobject.

Writes 5000 vCards as a phone's address book exports them (vCard 3.0 with
grouped addresses, a small photograph, birthday, mail, two phones, a note
with commas; a tenth of the names in Cyrillic) and 5000 CSV rows of the
current Google layout, imports each with `klvtool import --split`, and
parses the same vCards with python3-vobject.  Each figure is the median of
several runs.  Prints a table and puts it into the results file as the
section "klvtool import", leaving the other sections as they are.

usage: klvtool_bench.py KLVTOOL RESULTS.md
"""
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

RUNS = 7
COUNT = 5000
PHOTO = "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEw8UHRof" * 4
# The photograph as a card folds it, the same in every card.
PHOTO_FOLDED = "\r\n ".join(PHOTO[k:k + 74] for k in range(0, len(PHOTO), 74))
CYRILLIC = [("Иван", "Петров"), ("Мария", "Смирнова"), ("Олег", "Кузнецов")]
LATIN = [("Ann", "Lee"), ("José", "García"), ("Jürgen", "Müller"), ("Chloé", "Dubois")]


PLAIN = [("Ann", "Lee"), ("Jose", "Garcia"), ("Juergen", "Mueller"), ("Chloe", "Dubois")]
# Letters outside code page 437 that used to need ICU's registry of
# transliterators: a Polish, a Czech and a Danish name.
BEYOND = [("Łukasz", "Dvořák"), ("Søren", "Łoś")]


def name(i):
    return CYRILLIC[i % 3] if i % 10 == 0 else BEYOND[i % 2] if i % 10 == 5 else LATIN[i % 4]


def plain_name(i):
    return PLAIN[i % 4]


def vcards(name=name):
    out = []
    for i in range(COUNT):
        first, last = name(i)
        out.append(
            "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Apple Inc.//iPhone OS 17.0//EN\r\n"
            f"N:{last}{i};{first};;;\r\nFN:{first} {last}{i}\r\nORG:Company {i % 97};\r\n"
            f"TITLE:Buyer\r\nEMAIL;type=INTERNET;type=HOME;type=pref:p{i}@example.com\r\n"
            f"TEL;type=CELL;type=VOICE;type=pref:(555) {100 + i % 900:03d}-{i % 10000:04d}\r\n"
            f"TEL;type=HOME;type=VOICE:555-222-{i % 10000:04d}\r\n"
            f"item1.ADR;type=HOME;type=pref:;;{i} Main St;Springfield;IL;62701;United States\r\n"
            "item1.X-ABADR:us\r\n"
            f"NOTE:met at the fair, {i % 28 + 1} May; likes tea\r\n"
            "BDAY;value=date:1980-04-01\r\n"
            f"PHOTO;ENCODING=b;TYPE=JPEG:{PHOTO_FOLDED}\r\n"
            f"X-ABUID:{i:08d}-1111-2222-3333-444455556666:ABPerson\r\nEND:VCARD\r\n")
    return "".join(out)


def csv_rows():
    head = ("First Name,Middle Name,Last Name,Name Prefix,Name Suffix,Nickname,File As,"
            "Organization Name,Organization Title,Organization Department,Birthday,Notes,Labels,"
            "E-mail 1 - Label,E-mail 1 - Value,Phone 1 - Label,Phone 1 - Value,Address 1 - Label,"
            "Address 1 - Formatted,Address 1 - Street,Address 1 - City,Address 1 - PO Box,"
            "Address 1 - Region,Address 1 - Postal Code,Address 1 - Country\r\n")
    rows = [head]
    for i in range(COUNT):
        first, last = name(i)
        rows.append(
            f"{first},,{last}{i},,,,,Company {i % 97},Buyer,,1980-04-01,\"met at the fair, ok\","
            f"* myContacts,Home,p{i}@example.com,Mobile,+1 555-{100 + i % 900:03d}-{i % 10000:04d}"
            f",Home,\"{i} Main St\nSpringfield, IL 62701\",{i} Main St,Springfield,,IL,62701,US\r\n")
    return "".join(rows)


def median_run(args, cwd, clean):
    """Median wall time, median CPU time (user + system) and the messages."""
    times, cpu = [], []
    for _ in range(RUNS):
        clean()
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.perf_counter()
        done = subprocess.run(args, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        times.append(time.perf_counter() - start)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu.append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
        if done.returncode not in (0, 1):
            sys.exit(f"klvtool failed ({done.returncode}): {done.stderr.decode()[:500]}")
    return statistics.median(times), statistics.median(cpu), done.stderr.decode()


def have_vobject():
    return subprocess.run(["/usr/bin/python3", "-c", "import vobject"],
                          capture_output=True).returncode == 0


def vobject_parse(path):
    """Median parse time, or None when python3-vobject is not installed."""
    if not have_vobject():
        return None
    code = ("import sys, time, vobject\n"
            "data = open(sys.argv[1], encoding='utf-8').read()\n"
            "t = time.perf_counter()\n"
            "n = sum(1 for _ in vobject.readComponents(data))\n"
            "print(n, time.perf_counter() - t)\n")
    times = []
    for _ in range(3):
        out = subprocess.run(["/usr/bin/python3", "-c", code, path], check=True,
                             capture_output=True, text=True).stdout.split()
        if int(out[0]) != COUNT:
            sys.exit(f"python3-vobject read {out[0]} cards, not {COUNT}")
        times.append(float(out[1]))
    return statistics.median(times)


def put_section(results, section):
    text = open(results, encoding="utf-8").read() if os.path.exists(results) else ""
    start = text.find("\n## klvtool import")
    if start >= 0:
        end = text.find("\n## ", start + 1)
        text = text[:start] + (text[end:] if end >= 0 else "\n")
    open(results, "w", encoding="utf-8").write(text.rstrip("\n") + "\n\n" + section)


def main():
    klvtool = os.path.abspath(sys.argv[1])
    results = sys.argv[2] if len(sys.argv) > 2 else "bench/RESULTS.md"
    load = os.getloadavg()[0]
    work = tempfile.mkdtemp(prefix="klvtool-bench-")
    try:
        with open(os.path.join(work, "phone.vcf"), "w", encoding="utf-8", newline="") as f:
            f.write(vcards())
        with open(os.path.join(work, "plain.vcf"), "w", encoding="utf-8", newline="") as f:
            f.write(vcards(plain_name))
        with open(os.path.join(work, "google.csv"), "w", encoding="utf-8", newline="") as f:
            f.write(csv_rows())

        def clean():
            for n in os.listdir(work):
                if n.endswith(".KLV"):
                    os.unlink(os.path.join(work, n))

        vcf_time, vcf_cpu, vcf_err = median_run([klvtool, "import", "--split", "phone.vcf", "PHONE.KLV"],
                                       work, clean)
        parts = sorted(n for n in os.listdir(work) if n.startswith("PHONE"))
        plain_time, plain_cpu, _ = median_run([klvtool, "import", "--split", "plain.vcf", "PLAIN.KLV"],
                                              work, clean)
        wc_time, _, _ = median_run(["wc", "-l", "phone.vcf"], work, lambda: None)
        csv_time, csv_cpu, csv_err = median_run([klvtool, "import", "--split", "google.csv", "GOOGLE.KLV"],
                                       work, clean)
        clean()
        py_time = vobject_parse(os.path.join(work, "phone.vcf"))
        vcf_size = os.path.getsize(os.path.join(work, "phone.vcf"))
    finally:
        shutil.rmtree(work)

    rows = [
        ("5000 vCards 3.0 (%.1f MB; accented names, one in ten Cyrillic, one in ten with letters "
         "outside code page 437) imported with --split into %d files, whole run (s)"
         % (vcf_size / 1e6, len(parts)), "%.3f" % vcf_time, "< 0.04"),
        ("the same, CPU time of the process, user + system (s)", "%.3f" % vcf_cpu, ""),
        ("the same 5000 vCards with plain ASCII names only (no accents, no Cyrillic), whole run (s)",
         "%.3f" % plain_time, "< 0.04"),
        ("the same, CPU time of the process, user + system (s)", "%.3f" % plain_cpu, ""),
        ("`wc -l` of the vCard file with accents and Cyrillic, whole run (s)", "%.3f" % wc_time, ""),
        ("python3-vobject parsing the same 5000 vCards, parse only (s)",
         "%.3f" % py_time if py_time is not None else "(not installed)", ""),
        ("klvtool faster than python3-vobject (times)",
         "%.1f" % (py_time / vcf_time) if py_time is not None else "-", ">= 10"),
        ("5000 CSV rows (current Google layout) imported with --split, whole run (s)",
         "%.3f" % csv_time, ""),
        ("the same, CPU time of the process, user + system (s)", "%.3f" % csv_cpu, ""),
        ("message lines for the 5000 vCards", str(vcf_err.count("\n")), "summed up by kind"),
    ]
    section = ("## klvtool import\n\n"
               "`klvtool import --split` of generated contact files (median of %d runs of the "
               "whole process, output files removed between runs) beside python3-vobject "
               "%s parsing the same vCards in one Python process (median of 3; interpreter "
               "start-up and file reading not counted). Load average of the machine when the "
               "run began: %.1f on %d cores.\n\n"
               "| figure | value | goal |\n|---|---|---|\n" % (RUNS, vobject_version(), load, os.cpu_count())
               + "".join("| %s | %s | %s |\n" % r for r in rows))
    print(section)
    put_section(results, section)


def vobject_version():
    out = subprocess.run(["/usr/bin/python3", "-c",
                          "import importlib.metadata as m; print(m.version('vobject'))"],
                         capture_output=True, text=True).stdout.strip()
    return out or "(not installed here)"


if __name__ == "__main__":
    main()
