// klvtool: brings addresses into address files from CSV and vCard, and takes
// them out again.  It shares the record layout and the code page 437 table
// with the program, nothing else.
// Units: main.cpp (command line), convert.cpp (records, messages, safe
// writing), cp437.cpp (code page 437 <-> UTF-8 over platform/cp437),
// csv.cpp, vcard.cpp.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"

// ================================================================ fields

constexpr int KLV_TEXT_FIELDS = 11;

enum KlvFieldId : int {
  KLV_SALUTATION, KLV_FIRST_NAME, KLV_LAST_NAME, KLV_JOB_TITLE, KLV_COMPANY, KLV_STREET,
  KLV_CITY, KLV_STATE, KLV_ZIP, KLV_PHONE, KLV_NOTES
};

struct KlvField {
  const char* name;   // also the CSV column name
  size_t offset;      // in AddressRecord
  int width;          // characters, without the NUL and the spare byte
};

constexpr KlvField klv_fields[KLV_TEXT_FIELDS] = {
    {"salutation", offsetof(AddressRecord, salutation), SALUTATION_LEN},
    {"first_name", offsetof(AddressRecord, first_name), FIRST_NAME_LEN},
    {"last_name", offsetof(AddressRecord, last_name), LAST_NAME_LEN},
    {"job_title", offsetof(AddressRecord, job_title), JOB_TITLE_LEN},
    {"company", offsetof(AddressRecord, company), COMPANY_LEN},
    {"street", offsetof(AddressRecord, street), STREET_LEN},
    {"city", offsetof(AddressRecord, city), CITY_LEN},
    {"state", offsetof(AddressRecord, state), STATE_LEN},
    {"zip", offsetof(AddressRecord, zip), ZIP_LEN},
    {"phone", offsetof(AddressRecord, phone), PHONE_LEN},
    {"notes", offsetof(AddressRecord, notes), NOTES_LEN},
};

// One address as UTF-8 texts: what a CSV row or a vCard gives, and what an
// exported record becomes.  active and print_run stay text until a record is
// built, so their faults are reported with the rest.
struct KlvEntry {
  std::string text[KLV_TEXT_FIELDS];
  std::string active;      // empty: not given (an imported record is active)
  std::string print_run;   // empty: not given (one label per run)
  std::string where;       // "line 7", "card 3 (line 14)": named in every message
  int line = 0;            // where it starts in the input
};

// ================================================================ messages

// Messages are gathered while the input is read and the records are built,
// and go to standard error in the order of the input lines they name, the
// file they are about in front.  lost counts the messages about something
// cut, replaced or left out; they make the exit status 1.
struct KlvReport {
  std::string source;
  int lost = 0;
  int notes = 0;
  int line = 0;   // the input line the next messages are about
  std::vector<std::pair<int, std::string>> messages;
};

void klv_warn(KlvReport& report, const std::string& where, bool lost, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
// Writes the gathered messages out, sorted by line.
void klv_flush(KlvReport& report);

// Exit statuses of both commands.
constexpr int KLV_EXIT_OK = 0, KLV_EXIT_LOSS = 1, KLV_EXIT_FAILED = 2;

// ================================================================ code page 437

// Bytes of a stored field as UTF-8.  Control bytes (which the program never
// stores) become their screen glyphs; *controls counts them.
std::string klv_cp437_to_utf8(std::string_view bytes, int* controls);

struct KlvCp437Text {
  std::string bytes;
  int unknown = 0;        // characters without an equivalent, written as '?'
  int invalid = 0;        // bytes that are not UTF-8, written as '?'
  int line_breaks = 0;    // tabs and line ends, written as a blank
  int typographic = 0;    // curly quotes and dashes written as their ASCII forms
  std::string first_unknown;  // the first such character, for the message
};
KlvCp437Text klv_utf8_to_cp437(std::string_view utf8);

// Outside text made safe to show in a message: control characters and bytes
// that are not UTF-8 become '?', so no input can steer the terminal.
std::string klv_shown(std::string_view text);

// Replaces each byte sequence that is not UTF-8 by '?'; returns how many.
int klv_repair_utf8(std::string& text);

// ================================================================ records

// Reads a whole file (at most limit bytes); false with a message otherwise.
bool klv_read_file(const std::string& path, size_t limit, std::string& bytes, std::string& error);

// A record as UTF-8 texts.  Only the bytes up to the field's NUL, and at most
// its width, are read; trailing blanks are padding and are cut.
KlvEntry klv_entry_from_record(const AddressRecord& record, int number, KlvReport& report);

// Builds the record that the program would write for an entry: every field
// in code page 437, blank-padded to its width, NUL, spare bytes and filler
// zero.  number (1-based, in the output file) is named in the messages.
AddressRecord klv_record_from_entry(const KlvEntry& entry, int number, KlvReport& report);

int16_t klv_get_int16(const AddressRecord& record, size_t offset);

// Writes old_bytes followed by the records to a temporary file beside path,
// then puts it in place: replacing path when replace is set, else failing if
// path has come into existence meanwhile.  On failure path is as it was.
bool klv_write_address_file(const std::string& path, const std::string& old_bytes,
                            const std::vector<AddressRecord>& records, bool replace,
                            std::string& error);

// Takes the address file's lock as kolven does (exclusive to write, shared
// to read) without waiting; the descriptor holds it until the process ends.
// -1 with a message when another program holds it or it cannot be opened.
int klv_lock_file(const std::string& path, bool exclusive, std::string& error);

// ================================================================ formats

// CSV: RFC 4180, a header row of the field names, every field quoted, CRLF.
bool klv_csv_write(FILE* out, const std::vector<KlvEntry>& entries);
// Reads rows into entries by the header's column names.  false (with a
// message in error) when the input cannot be read as CSV at all.
bool klv_csv_read(std::string_view data, std::vector<KlvEntry>& entries, KlvReport& report,
                  std::string& error);

// vCard 4.0, one card per entry.  A value the vCard writer refuses is
// reported and left out.
bool klv_vcard_write(FILE* out, const std::vector<KlvEntry>& entries, KlvReport& report);
bool klv_vcard_read(std::string_view data, std::vector<KlvEntry>& entries, KlvReport& report,
                    std::string& error);
// True when the data looks like vCards (its first line opens one).
bool klv_looks_like_vcard(std::string_view data);
