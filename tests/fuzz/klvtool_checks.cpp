// The checks the klvtool fuzz targets share, and an import run in memory.
#include "tests/fuzz/klvtool_checks.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "klvtool/klvtool.h"

void klv_fuzz_broken(std::string_view what, std::string_view detail) {
  // A string_view need not end in a NUL, so each text is printed with its length as the precision,
  // which printf takes as an int.
  std::fprintf(stderr, "\nklvtool fuzz: broken invariant: %.*s: %.*s\n", static_cast<int>(what.size()),
               what.data(), static_cast<int>(detail.size()), detail.data());
  std::abort();
}

void klv_fuzz_no_controls(std::string_view what, std::string_view text, bool line_ends) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    // U+0080 to U+009F are the bytes C2 80 to C2 9F in UTF-8: C2 85 fails, C2 A9 passes, and a C2
    // that ends the text is not read past.
    const bool c1 = b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    // With line_ends only the newline is let through; a tab or a carriage return still fails.
    if ((b < 0x20 && !(line_ends && b == '\n')) || b == 0x7F || c1) klv_fuzz_broken(what, text);
  }
}

namespace {

void check_record(const AddressRecord& r) {
  static_assert(sizeof(AddressRecord) == RECORD_SIZE, "a record is 228 bytes");
  const char* base = reinterpret_cast<const char*>(&r);
  for (const KlvField& f : klv_fields) {
    // The view covers the field's whole width and does not stop at a NUL, so a short value must be
    // padded with characters: a NUL inside the width fails as a control byte.
    const std::string_view text(base + f.offset, static_cast<size_t>(f.width));
    // Stored bytes are code page 437: every byte from 20h up but DEL is a
    // character of the program's screen.
    for (char c : text)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) klv_fuzz_broken(f.name, "a control byte in the field");
    if (base[f.offset + static_cast<size_t>(f.width)] != '\0') klv_fuzz_broken(f.name, "no NUL after the field");
  }
  const int16_t run = r.print_run;
  if (run < 0 || run > 999) klv_fuzz_broken("print_run", std::to_string(run));
}

}  // namespace

void klv_fuzz_import(const uint8_t* data, size_t size, bool vcard) {
  KlvReport report;
  report.source = "fuzz";
  report.verbose = true;  // every message kept whole, for the check below
  // Declared out here to outlive text, which may point into it.
  std::string converted;
  const std::string_view text =
      klv_decode_input(std::string_view(reinterpret_cast<const char*>(data), size), !vcard, report, converted);
  std::vector<KlvEntry> entries;
  std::string error;
  const bool read = vcard ? klv_vcard_read(text, entries, report, error) : klv_csv_read(text, entries, report, error);
  klv_fuzz_no_controls("the refusal", error);
  // A refusal must leave entries empty, so the loop below builds records from accepted input only.
  if (!read && !entries.empty()) klv_fuzz_broken("a refused input", "gave records");
  // Records are numbered from 1. Building them is handed the report too, so the messages are
  // checked only after the last one.
  for (size_t i = 0; i < entries.size(); ++i) check_record(klv_record_from_entry(entries[i], static_cast<int>(i + 1), report));
  for (const KlvMessage& m : report.messages) klv_fuzz_no_controls("a message", m.text);
}
