#!/usr/bin/python3
"""klvtool's import of large contact files beside python3-vobject, and its
sheet labels beside glabels-3-batch.

Writes 5000 vCards as a phone's address book exports them (vCard 3.0 with
grouped addresses, a small photograph, birthday, mail, two phones, a note
with commas; a tenth of the names in Cyrillic) and 5000 CSV rows of the
current Google layout, imports each with `klvtool import --split`, and
parses the same vCards with python3-vobject; measures the import's peak
memory at 5000 and 50,000 cards and its instructions per input byte (with
valgrind where installed); lays out 1500 labels of the imported records
with `klvtool labels` and as many with glabels-3-batch where installed.
Each time is the median of several runs.  Prints a table and puts it into
the results file as the section "klvtool import and labels", leaving the
other sections as they are.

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
BIG_COUNT = 50000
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


def vcards(name=name, count=COUNT):
    out = []
    for i in range(count):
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


def peak_memory(args, cwd, clean, runs=3):
    """Median peak resident set of the process (MB), each run on its own.

    Measured by /usr/bin/time, a small process that forks the program:
    a child forked from this Python process would count this process's
    own memory as its peak (the kernel keeps the high-water mark across
    exec)."""
    peaks = []
    for _ in range(runs):
        clean()
        done = subprocess.run(["/usr/bin/time", "-f", "%M"] + args, cwd=cwd, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE)
        if done.returncode not in (0, 1):
            sys.exit(f"klvtool failed: {args}")
        peaks.append(int(done.stderr.decode().strip().splitlines()[-1]) / 1024.0)
    return statistics.median(peaks)


def instructions(args, cwd, clean):
    """Instructions of one run as valgrind's callgrind counts them, or None without valgrind."""
    if not shutil.which("valgrind"):
        return None
    clean()
    out = os.path.join(cwd, "callgrind.out")
    subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + args, cwd=cwd,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    total = None
    with open(out) as f:
        for line in f:
            if line.startswith(("summary:", "totals:")):
                total = int(line.split(":")[1].split()[0])
    os.unlink(out)
    return total


GLABELS_DOC = """<?xml version="1.0"?>
<Glabels-document xmlns="http://glabels.org/xmlns/3.0/">
  <Template brand="Avery" part="5160" size="US-Letter" description="Address Labels">
    <Meta category="label"/>
    <Meta category="mail"/>
    <Label-rectangle id="0" width="2.625in" height="1in" round="0.0625in" x_waste="0in" y_waste="0in">
      <Markup-margin size="0.0625in"/>
      <Layout nx="3" ny="10" x0="0.15625in" y0="0.5in" dx="2.78125in" dy="1in"/>
    </Label-rectangle>
  </Template>
  <Objects id="0" rotate="False">
    <Object-text x="0.125in" y="0.125in" w="2.375in" h="0.75in" justify="Left" valign="Top"
        auto_shrink="False" a0="1" a1="0" a2="0" a3="1" a4="0" a5="0">
      <Span color="0xff" font_family="DejaVu Sans Mono" font_size="10" font_weight="Regular"
          font_italic="False" line_spacing="1"><Field name="1"/>
<Field name="2"/>
<Field name="3"/></Span>
    </Object-text>
  </Objects>
  <Merge type="Text/Comma" src="%s"/>
</Glabels-document>
"""


def glabels_run(work, labels):
    """Median time of glabels-3-batch laying out the same number of address
    labels (Avery 5160, the letter 3x10 sheet) from a CSV merge, or None
    where it is not installed."""
    if not shutil.which("glabels-3-batch"):
        return None
    data = os.path.join(work, "merge.csv")
    with open(data, "w", encoding="utf-8") as f:
        for i in range(labels):
            f.write(f"Ann Lee{i},{i} Main St,\"Springfield, IL 62701\"\n")
    doc = os.path.join(work, "labels.glabels")
    with open(doc, "w", encoding="utf-8") as f:
        f.write(GLABELS_DOC % data)
    times = []
    for _ in range(3):
        start = time.perf_counter()
        subprocess.run(["glabels-3-batch", "-o", os.path.join(work, "glabels.pdf"), doc], cwd=work,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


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
    start = text.find("\n## klvtool import")  # "and labels" too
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
        vcf_size = os.path.getsize(os.path.join(work, "phone.vcf"))
        import_args = [klvtool, "import", "--split", "phone.vcf", "PHONE.KLV"]
        vcf_peak = peak_memory(import_args, work, clean)
        vcf_instr = instructions(import_args, work, clean)
        # 1500 labels: the first 500-record book of the import, three copies each.
        clean()
        subprocess.run(import_args, cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        book = sorted(n for n in os.listdir(work) if n.startswith("PHONE") and n.endswith(".KLV"))[0]
        labels_time, _, _ = median_run([klvtool, "labels", "--sheet", "letter-3x10", "--copies", "3", book,
                                        "labels.pdf"], work, lambda: None)
        glabels_time = glabels_run(work, 1500)
        clean()
        with open(os.path.join(work, "big.vcf"), "w", encoding="utf-8", newline="") as f:
            f.write(vcards(count=BIG_COUNT))
        big_size = os.path.getsize(os.path.join(work, "big.vcf"))
        big_peak = peak_memory([klvtool, "import", "--split", "big.vcf", "BIG.KLV"], work, clean)
        clean()
        py_time = vobject_parse(os.path.join(work, "phone.vcf"))
    finally:
        shutil.rmtree(work)

    rows = [
        ("5000 vCards 3.0 (%.1f MB; accented names, one in ten Cyrillic, one in ten with letters "
         "outside code page 437) imported with --split into %d files, whole run (s)"
         % (vcf_size / 1e6, len(parts)), "%.3f" % vcf_time, "<= 0.020"),
        ("the same, CPU time of the process, user + system (s)", "%.3f" % vcf_cpu, ""),
        ("the same, instructions per input byte (callgrind)",
         "%.2f" % (vcf_instr / vcf_size) if vcf_instr else "(no valgrind)", "<= 25"),
        ("the same, peak resident set (MB; the input is %.1f MB)" % (vcf_size / 1e6), "%.1f" % vcf_peak,
         "<= %.1f (the input + 8 MB)" % (vcf_size / 1e6 + 8)),
        ("%d of the same vCards (%.0f MB) imported with --split, peak resident set (MB)"
         % (BIG_COUNT, big_size / 1e6), "%.1f" % big_peak, "<= 40"),
        ("the same 5000 vCards with plain ASCII names only (no accents, no Cyrillic), whole run (s)",
         "%.3f" % plain_time, "<= 0.020"),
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
        ("`klvtool labels` of 1500 labels (500 records, 3 copies each, letter 3x10 sheet), whole run (s)",
         "%.4f" % labels_time, "<= 0.025"),
        ("glabels-3-batch laying out 1500 address labels (Avery 5160, CSV merge), whole run (s)",
         "%.3f" % glabels_time if glabels_time is not None else "(not installed)", ""),
        ("klvtool labels faster than glabels-3-batch (times)",
         "%.1f" % (glabels_time / labels_time) if glabels_time is not None else "-", ""),
    ]
    section = ("## klvtool import and labels\n\n"
               "`klvtool import --split` of generated contact files (median of %d runs of the "
               "whole process, output files removed between runs) beside python3-vobject "
               "%s parsing the same vCards in one Python process (median of 3; interpreter "
               "start-up and file reading not counted); peak memory is the process's own "
               "(median of 3), instructions one run under callgrind. `klvtool labels` (median "
               "of %d) beside glabels-3-batch (median of 3) laying out as many labels. Load "
               "average of the machine when the run began: %.1f on %d cores.\n\n"
               "| figure | value | goal |\n|---|---|---|\n" % (RUNS, vobject_version(), RUNS, load, os.cpu_count())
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
