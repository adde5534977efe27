// klvtool: brings addresses into address files from CSV and vCard, and takes
// them out again.  It shares the record layout, the address-file store and
// the code page 437 table with the program, nothing else.
// Units: main.cpp (command line), lock.cpp (the address file through the
// store: lock, read, append in place, new files), convert.cpp (records,
// messages), cp437.cpp (code page 437 <-> UTF-8 over platform/cp437, with
// ICU's transliteration for other scripts), charset.cpp (the encodings
// contact files come in, through ICU's converters), csv.cpp (the address
// books' CSV layouts), vcard.cpp (vCard 2.1, 3.0 and 4.0), fields.cpp (what
// goes into which field: regions, whole names, whole addresses, phone kinds).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <functional>
#include <string_view>
#include <vector>

#include "store/record_text.h"
#include "store/sheet_labels.h"
#include "store/store.h"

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
// file they are about in front.  Each has a kind (a few words saying what
// happened); a kind met more than a few times is summed up in one line with
// its count and the first places, unless verbose asks for every message.
// Without verbose a message is not kept whole: its kind counts it, and
// keeps only the first few by line (their texts) and the first places, so
// a file of any size needs the same room for them.
// lost counts the messages about something cut, replaced or left out; they
// make the exit status 1.  Notes (a harmless property not kept, a group card
// skipped) do not.
struct KlvMessage {
  int line;
  size_t seq;        // the order messages came in, among those of one line
  const char* kind;  // a text that lasts the run (the callers give literals)
  std::string text;  // the whole message line
};
// A kind's messages without verbose: how many came, the first few by line
// with their texts (all of them while there are no more than a few), and
// the first places ("card 3 (line 14)"), each run of one place once.
struct KlvKindSeen {
  struct Place {
    int line;
    size_t seq;
    std::string name;
  };
  const char* kind;
  size_t count = 0;
  std::vector<KlvMessage> first;  // sorted by line, at most KLV_SHOWN_PER_KIND
  std::vector<Place> places;      // sorted by line, at most KLV_SUMMARY_PLACES + 1
};
struct KlvReport {
  std::string source;
  bool verbose = false;
  int lost = 0;
  int notes = 0;
  int line = 0;   // the input line the next messages are about
  size_t seq = 0;
  std::vector<KlvMessage> messages;  // every one, with verbose only
  std::vector<KlvKindSeen> kinds_seen;
  // The columns or properties each kind's messages are about, the first
  // few of each kind in the order met, for the kind's summary line.
  struct KindNames {
    const char* kind;
    std::vector<std::string> names;
    bool more = false;
  };
  std::vector<KindNames> kind_names;
};

void klv_warn(KlvReport& report, const std::string& where, bool lost, const char* kind,
              const char* fmt, ...) __attribute__((format(printf, 5, 6)));
// Whether a message of this kind, warned now, may be written out in full:
// verbose, one of the kind's first few, or the first by line so far.  A
// caller whose text takes work to make asks first, and when not gives
// klv_count, which keeps the message's count and place only.
bool klv_wants_text(const KlvReport& report, const char* kind);
void klv_count(KlvReport& report, const std::string& where, bool lost, const char* kind);
// Notes a column or property a message of the kind is about, so that the
// kind's summary line names it.
void klv_summary_name(KlvReport& report, const char* kind, std::string_view name);
// Writes the gathered messages out, sorted by line, summed up by kind.
void klv_flush(KlvReport& report);
// The same for the messages of reading the input and those of building its
// records, gathered apart as the records are built while the input is
// read: written as if all of read's had come before built's.
void klv_flush(KlvReport& read, KlvReport& built);
// How many of a kind are written one by one before the kind is summed up,
// and how many places its summary line names.
constexpr size_t KLV_SHOWN_PER_KIND = 3;
constexpr size_t KLV_SUMMARY_PLACES = 5;

// Exit statuses of both commands.
constexpr int KLV_EXIT_OK = 0, KLV_EXIT_LOSS = 1, KLV_EXIT_FAILED = 2;

// ================================================================ code page 437

// Bytes of a stored field as UTF-8.  Control bytes (which the program never
// stores) become their screen glyphs; *controls counts them.
std::string klv_cp437_to_utf8(std::string_view bytes, int* controls);

struct KlvCp437Text {
  std::string bytes;
  int unknown = 0;        // characters without any written form in the code page, left out
  int invalid = 0;        // bytes that are not UTF-8, written as '?'
  int line_breaks = 0;    // tabs and line ends, written as a blank
  int typographic = 0;    // curly quotes and dashes written as their ASCII forms
  bool transliterated = false;  // another script written in Latin letters
  std::string first_unknown;  // the first character left out, for the message
};
// A field's text in code page 437.  A text in another script is written in
// Latin letters (Any-Latin), and what the code page still lacks in plain
// ASCII (Latin-ASCII), so "Иван" becomes "Ivan" while "é" stays "é".
KlvCp437Text klv_utf8_to_cp437(std::string_view utf8);
// Told the whole input before its fields are converted: when it holds a
// character that only a transliteration can write, the transliterator is
// made meanwhile on a thread of its own.  The results are the same either
// way; only the wait goes.
void klv_expect_text(std::string_view text);
// The same for one line of the input, as a reader that looks at each line
// anyway (the vCard reader) meets it: the transliterator is then begun as
// soon as the first line that needs it is read.
void klv_expect_line(std::string_view line);

// Outside text made safe to show in a message: control characters and bytes
// that are not UTF-8 become '?', so no input can steer the terminal.
std::string klv_shown(std::string_view text);

// Replaces each byte sequence that is not UTF-8 by '?'; returns how many.
int klv_repair_utf8(std::string& text);
bool klv_valid_utf8(std::string_view text);
// Only printable ASCII (blank to tilde): the text is the same in UTF-8, in
// code page 437 and on the screen.
bool klv_printable_ascii(std::string_view text);
// How many characters of two bytes or more in text are UTF-8.
size_t klv_utf8_sequences(std::string_view text);

// ================================================================ encodings

// The text of a contact file as UTF-8: a UTF-8 byte order mark is dropped,
// UTF-16 (with its mark, or plainly so from its zero bytes) converted, and
// when allow_legacy is set input that is not UTF-8 read as Windows-1252.
// Each conversion is said once.  The text is bytes itself (without its
// mark) when that is UTF-8 already, else the converted text, made in
// converted.
std::string_view klv_decode_input(std::string_view bytes, bool allow_legacy, KlvReport& report,
                                  std::string& converted);
// Converts bytes in the named character set to UTF-8; false when ICU knows
// no such set or the bytes are not in it.
bool klv_convert_charset(std::string_view bytes, const char* charset, std::string& utf8);

// ================================================================ records

// The input file, mapped into memory and read once from its start to its
// end: the pages the readers are done with are let go (klv_input_done), so
// a file of any size holds only the part being read.  Ordinary files only,
// at most limit bytes; false with a message otherwise.  (input.cpp)
class KlvInput {
 public:
  KlvInput() = default;
  KlvInput(const KlvInput&) = delete;
  KlvInput& operator=(const KlvInput&) = delete;
  ~KlvInput();
  // shown: the name as messages show it.
  bool map(const std::string& path, const std::string& shown, size_t limit, std::string& error);
  std::string_view bytes() const { return {data_, size_}; }

 private:
  const char* data_ = "";
  size_t size_ = 0;
  bool mapped_ = false;
};
// Says that the input before upto is read and not needed again: its pages
// are let go, a few hundred kilobytes at a time.  Nothing for text that is
// not the mapped input (a converted copy, a test's string).
void klv_input_done(const char* upto);

// A record as UTF-8 texts.  Only the bytes up to the field's NUL, and at most
// its width, are read; trailing blanks are padding and are cut.
KlvEntry klv_entry_from_record(const AddressRecord& record, int number, KlvReport& report);

// The phone field's ten digits for a number as people write it, or blank;
// what was cut or refused is reported.
std::string klv_fix_phone(const std::string& text, const std::string& where, KlvReport& report);

// Builds the record that the program would write for an entry: every field
// in code page 437, blank-padded to its width, NUL, spare bytes and filler
// zero.  number (1-based, in the output file) is named in the messages.
AddressRecord klv_record_from_entry(const KlvEntry& entry, int number, KlvReport& report);

// Writes the records as the new address file path, through a copy beside
// it forced onto the disk and renamed into place only while path does not
// exist.  On failure nothing is left.  Without sync_folder the new name
// waits for klv_sync_folder, which the last of several files calls once.
bool klv_write_address_file(const std::string& path, const std::vector<AddressRecord>& records,
                            std::string& error, bool sync_folder = true);
bool klv_sync_folder(const std::string& path, std::string& error);

// Takes the address file's lock as kolven does (exclusive to write, shared
// to read) without waiting; the descriptor holds it until the process ends.
// -1 with a message when another program holds it or it cannot be opened.
int klv_lock_file(const std::string& path, bool exclusive, std::string& error);
// The locked file's bytes, read at once.
bool klv_read_locked(const std::string& path, std::string& bytes, std::string& error);
// A book's records as kolven's store reads them (a trailing partial record
// completed from a blank record, so active), read under the shared lock,
// or without it while another program holds the book for writing
// (held_elsewhere; that program writes whole records and replaces the file
// only by a rename).  Refused above limit bytes.
struct KlvBook {
  std::vector<AddressRecord> records;
  size_t partial = 0;          // bytes of a trailing partial record, 0 when none
  bool held_elsewhere = false;
  bool readable_by_others = false;  // its mode as it was read
};
bool klv_read_book(const std::string& path, size_t limit, KlvBook& book, std::string& error);
// Says on standard error that the book was read while another program held it.
void klv_tell_held(const std::string& path, const KlvBook& book);
// The message for record number, a trailing partial record of present bytes.
void klv_warn_partial(KlvReport& report, int number, size_t present);
// Appends the records in place after the count records of the locked file
// (a trailing partial record completed first, as kolven's Add does), so
// the file keeps its inode, links, owner, group, mode and access lists; on
// the disk before it returns.  Refused when another program changed the
// file meanwhile.
bool klv_append_locked(const std::string& path, size_t count, const std::vector<AddressRecord>& records,
                       std::string& error);

// ================================================================ formats

// CSV: RFC 4180, a header row of the field names, every field quoted, CRLF.
// The layouts: klvtool's own (every field, byte-identical round trips), and
// the columns two common address books import.
enum class KlvLayout { own, google, outlook };
bool klv_csv_write(FILE* out, const std::vector<KlvEntry>& entries,
                   KlvLayout layout = KlvLayout::own);
// Reads rows into entries by the header's column names, the layouts of the
// common address books included.  false (with a message in error) when the
// input cannot be read as CSV at all.
// Where a reader puts each entry as soon as it is read, so that its record
// can be built while the rest is read.
using KlvEntrySink = std::function<void(KlvEntry&&)>;
bool klv_csv_read(std::string_view data, const KlvEntrySink& put, KlvReport& report,
                  std::string& error);

// vCard 4.0, one card per entry.
bool klv_vcard_write(FILE* out, const std::vector<KlvEntry>& entries);
// vCards 2.1, 3.0 and 4.0, read leniently: what a card holds beyond the
// record is named, the card is kept.
bool klv_vcard_read(std::string_view data, const KlvEntrySink& put, KlvReport& report,
                    std::string& error);
// Both readers into a list of entries.
inline bool klv_csv_read(std::string_view data, std::vector<KlvEntry>& entries, KlvReport& report,
                         std::string& error) {
  return klv_csv_read(data, [&](KlvEntry&& e) { entries.push_back(std::move(e)); }, report, error);
}
inline bool klv_vcard_read(std::string_view data, std::vector<KlvEntry>& entries, KlvReport& report,
                           std::string& error) {
  return klv_vcard_read(data, [&](KlvEntry&& e) { entries.push_back(std::move(e)); }, report, error);
}
// ================================================================ field values

// The postal code of a US state, district or territory, or of a Canadian
// province, written as its code, its name or a common abbreviation in any
// case, with or without periods ("Maine", "N.Y.", "Calif."); null for
// anything else.
const char* klv_region_code(std::string_view region);
// A courtesy title too long for the salutation in its short form
// ("Professor", "Prof." -> "Prof"); anything else as it is.
std::string klv_short_title(const std::string& salutation);

// A whole name split: titles to the salutation, the last word (with the
// particles before it) the last name, the words before it the first name
// with middle names and initials; generational and degree suffixes apart.
// problem says why a name cannot be split sensibly (the best split is
// still given, or nothing for an e-mail address).
struct KlvName {
  std::string salutation, first, last, suffix;
  const char* problem = nullptr;
  // Left out of the name, to be said: a couple's titles beyond the first
  // ("Mr. and Mrs."), a word in brackets after it ("(Work)"), an e-mail
  // address ("<ann@example.com>"), symbols and emoji.
  std::string titles, bracketed, email, symbols;
};
KlvName klv_split_full_name(const std::string& full);
// base + " " + more when that fits width characters (UTF-8 counted as
// characters); false and base as it was otherwise.
bool klv_join_to_fit(std::string& base, const std::string& more, int width);
size_t klv_utf8_length(std::string_view text);
// The entry's name from a whole name (source names it in the messages:
// "FN", "Name"), a title kept only where the salutation is blank; a middle
// name joined to the first name, a suffix to the last, where they fit; a
// phonetic reading used for a name in another script, or for none.  What
// does not fit or cannot be split is reported.
void klv_take_full_name(KlvEntry& e, const std::string& full, const char* source,
                        KlvReport& report);
void klv_take_middle(KlvEntry& e, const std::string& middle, KlvReport& report);
void klv_take_suffix(KlvEntry& e, const std::string& suffix, KlvReport& report);
void klv_take_phonetic(KlvEntry& e, const std::string& first, const std::string& last,
                       KlvReport& report);
// One reading for the field (a company's too): used where the field is in
// another script, or blank.
void klv_take_reading(KlvEntry& e, int field, const std::string& reading, const char* what,
                      KlvReport& report);
bool klv_looks_like_email(std::string_view text);
// A name without capitals ("haruka", "van der berg") with them at its
// words' starts; one that has any keeps the writer's.
std::string klv_capitalised(std::string text);

// An address in one text ("12 River Rd, Springfield, IL 62701, USA", on one
// line or several): street, city, state code and zip.  false when it is not
// a US address written so.
struct KlvAddress {
  std::string street, city, state, zip;
};
bool klv_parse_address(std::string_view text, KlvAddress& out);
// The same, the parts put into an entry's texts (street, city, state,
// zip); false, and the texts as they were, when it is no such address.
bool klv_take_address(std::string_view text, std::string* entry_text);
bool klv_is_us_country(std::string_view country);
// A post office box for the street: "77" becomes "PO Box 77"; a box that
// says so already ("P.O. Box 77", "Box 77") is kept as written.
std::string klv_po_box(const std::string& box);
// The number of a post office box written in any of its forms ("PO Box 77",
// "P.O. Box 77", "Box 77", "POB 77", and with bare the number alone, as a
// box column holds it), in lower case; "" when text is no box.  Two boxes
// are the same when their numbers are.
std::string klv_po_box_number(std::string_view text, bool bare);
// The box is written already in a line of the street (or a part between
// commas): it is not added again.
bool klv_box_in_street(const std::vector<std::string>& street, std::string_view box);

// Which phone the record keeps, one order for every format: 0 preferred,
// 1 work, 2 mobile, 3 home, 4 any other; -1 fax and pager (never kept).
// This is the rank of a type or label as written ("* Mobile", "Work Fax").
int klv_phone_label_rank(std::string_view label);

// A text holding letters of a script other than Latin (where a phonetic
// form gives the better Latin name), and one holding Han ideographs
// (whose reading a transliteration can only guess).
bool klv_non_latin(std::string_view text);
bool klv_has_han(std::string_view text);

// True when the data looks like vCards (its first line opens one).
bool klv_looks_like_vcard(std::string_view data);

// ================================================================ labels

struct KlvLabelOptions {
  std::string sheet;       // empty: the settings file's, else letter-3x10
  int start = 1;           // the first label's position on the first sheet
  int copies = 1;          // of each active record
  bool print_run = false;  // each record's own print run instead
  bool formal = false;     // salutation before the last name
  bool phone = false;      // the phone line
  bool calibrate = false;  // the calibration page, no addresses
  bool no_return = false;  // envelopes without the return address
  bool verbose = false;
};
// Writes the labels of book's active records (or the calibration page) to
// out as a PDF.  Exit status as for import and export.
int klv_run_labels(const std::string& book, const std::string& out, const KlvLabelOptions& options);

// The sheet of that name (see sheet_find), the template database read
// only when the name needs it; an envelope with the settings' address
// position.  False with the message when there is none.
struct SettingsFile;
bool klv_find_sheet(const std::string& name, const SettingsFile& settings, LabelSheet& out, std::string& why);
// Reads the settings file, its problems told on standard error.
void klv_read_settings(SettingsFile& settings);
// klvtool sheets: every sheet usable here whose text holds all the words.
int klv_run_sheets(const std::vector<std::string>& words, bool verbose, bool names_only);

// ================================================================ text helpers

// The white space of a cell or a value, and of a whole text with its lines.
constexpr std::string_view KLV_BLANKS = " \t";
constexpr std::string_view KLV_WHITE_SPACE = " \t\r\n";
// Nothing but blanks and tabs (or nothing at all).  Inline: the readers
// ask it of every line and cell.
inline bool klv_blank(std::string_view s) {
  for (char c : s)  // no look-up in KLV_BLANKS for each character
    if (c != ' ' && c != '\t') return false;
  return true;
}
// s without the characters of blanks at either end.
std::string klv_trim(std::string_view s, std::string_view blanks = KLV_BLANKS);
// s without its trailing blanks: the padding of a stored field.
std::string klv_trim_end(std::string s);
// ASCII letters in lower case; other bytes as they are.
std::string klv_ascii_lower(std::string s);
// The parts that are not empty, with sep between them.
std::string klv_join(const std::vector<std::string>& parts, const char* sep);
// One digit at least, and nothing else.
bool klv_all_digits(std::string_view s);
