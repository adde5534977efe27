// The store: the open book, one value holding its file, the bytes read at
// Open, the index of its records, the position shown and the last record
// read.  It returns statuses and never draws; what the user is to be told
// it keeps for its callers (take_changed, opened).  Nothing here
// knows the screen: klvtool could use it as it is.
#pragma once
#include <cstddef>
#include <cstdint>

#include "store/address_file.h"
#include "store/record_layout.h"

// Create makes names of at most 12 characters, but Open takes any name the
// directory holds: a directory entry's name (up to 255 bytes) and a NUL.
constexpr int FILE_NAME_SIZE = 256;

// The open book's bytes as the program read them at Open and has written
// them since: read once, whole, by Open; what the change check compares
// with the disk.
constexpr size_t REC_IMAGE_SIZE = static_cast<size_t>(MAX_RECORDS) * RECORD_SIZE + 1;

// An index position or a record number, or none (-1).  Kept one up, so that
// a book all zero bytes, as at start, has none: the book lies in the
// zero-filled part of the program and costs nothing to load.
class OrNone {
 public:
  constexpr OrNone() = default;
  constexpr OrNone(int n) : one_up_(n + 1) {}
  constexpr operator int() const { return one_up_ - 1; }

 private:
  int one_up_ = 0;
};

struct IndexEntry {
  char sort_key[72];      // company 0-29, last name 30-49, first name 50-69, NUL at 70
  int16_t record_number;
};
static_assert(sizeof(IndexEntry) == 74);

enum SortKind { SORT_BY_NAME = 1, SORT_BY_COMPANY = 2 };

// What the last Open met, for its caller to tell.
struct FileOpened {
  AfStatus status;        // AF_OK, AF_TOO_MANY or AF_FAILED
  int err;                // with AF_FAILED, the system's reason (ENOENT: the name is gone)
  OrNone partial;         // the number of a trailing partial record, -1 when none
  char name[FILE_NAME_SIZE];  // when it failed, the name Open was given (empty after AF_OK)
};

// The last record read, as the file held it (before its fields were ended
// at their widths): Edit and Delete write back only over these same bytes.
struct LastRead {
  OrNone number;  // -1: none
  AddressRecord bytes;
};

// A file closed because another program changed it, until its user is told.
struct ChangedFile {
  bool untold;
  AfStatus how;  // AF_CHANGED, AF_REMOVED or AF_MOVED
  char name[FILE_NAME_SIZE];
};

// ================================================================ the book

// The open book.  The program has one, the_book: the shell hands it to the
// main screen, which hands it to every command and view.  The free
// functions further down are the store's operations by their long-standing
// names, each a thin call on the_book.
struct Book {
  int16_t descriptor;    // 0: no file open
  char file_name[FILE_NAME_SIZE];
  int record_count;
  OrNone current_pos;    // index position shown, -1 for none
  bool read_only;        // opened for reading only: shown and printed, never changed
  bool held_elsewhere;   // read-only because another program has it open for writing
  // The last record read, its fields ended at their widths: the panel
  // rereads the record it shows, so this always holds what is shown.
  AddressRecord record;
  IndexEntry index[MAX_RECORDS];
  FileOpened opened;
  // The open file; its image (file.image, REC_IMAGE_SIZE bytes) is the
  // store's own buffer, all zeros at start, so it lies outside the book.
  AfFile file;
  LastRead last_read;
  ChangedFile changed;

  int open_named(const char* name);  // file_open
  void read_record(int n);           // rec_read
  int write_record(int n);           // rec_write
  int append_record();               // rec_append
  bool order_by(int kind);           // idx_sort_by
  // After Purge's af_replace put bytes in the file's place (the book's file
  // now the new one, still locked): the index built from those bytes, in
  // the order they were shown, and the first position current.
  void replace_with(const unsigned char* bytes, size_t size);

  AfStatus open_file(const char* name, int* err);
  int create_file(const char* name);
  int close_file();
  AfStatus check_file();
  void close_changed(AfStatus how = AF_CHANGED);
  bool take_changed(char* name, size_t size, AfStatus* how = nullptr);
  int build_index(const unsigned char* bytes, size_t size);
  void set_key(int position);
  // As at start, byte for byte; the open file closed first.
  void reset();

 private:
  void forget_file();
  void end_fields_at_width();
  int refused_or_failed(AfStatus st);
  void attach_image(AfFile& f);
};
extern Book the_book;

// ================================================================ records

// Record n into the_book.record: from the bytes kept since Open while the file is
// as the program last saw it, else from the disk (another program's write
// shows at the next read).  A trailing partial record gets the missing
// bytes from a blank record.  When another program has cut the file short
// meanwhile, the file is closed and the change kept for the telling
// (rec_take_changed).
void rec_read(int n);
// 0 written (and on the disk), -1 no such record, REC_WRITE_REFUSED when the
// file or this record was changed, moved or removed by another program
// since it was read (nothing written, the file closed, the change kept for
// the telling), REC_WRITE_READ_ONLY for a read-only book, REC_WRITE_FAILED
// when the write or its flush failed (the book as it was, the file still
// open; rec_file().err is the system's reason).
constexpr int REC_WRITE_REFUSED = 1;
constexpr int REC_WRITE_READ_ONLY = 2;
constexpr int REC_WRITE_FAILED = 3;
int rec_write(int n);
// Add's append: active = 1, then 228 bytes after the last record, on the
// disk before it returns.  The same results as rec_write.
int rec_append();

// The open file under the store.  rec_file_open opens name and only then
// lets the book open before go (its close failing is fatal), so that a
// name that cannot be opened leaves that book open: AF_OK, AF_TOO_MANY (more
// than MAX_RECORDS records) or AF_FAILED with the system's reason in *err.
// On AF_OK the whole file is in the_book.file.image.  rec_file_create leaves
// descriptor 0 unless it made the file.
AfStatus rec_file_open(const char* name, int* err);
int rec_file_create(const char* name);  // 0, or the system's error number
int rec_file_close();                   // 0, or -1 when the close failed
AfFile& rec_file();
// Whether the open file is still the file that file_name names, with the
// bytes the program relies on (its times may have moved: a touch, a chmod,
// a new link are no change).  AF_OK when it is; AF_CHANGED, AF_REMOVED or
// AF_MOVED when another program changed, removed or moved it: the file is
// then closed and the change kept for the telling; AF_FAILED (the file
// still open) when it could not be read to compare.  Every write asks this
// first.
AfStatus rec_file_check();
// Closes the open file because another program changed (AF_CHANGED),
// removed (AF_REMOVED) or moved it (AF_MOVED).
void rec_file_close_changed(AfStatus how = AF_CHANGED);
// The name of a file closed for a change nobody has been told of yet, once:
// true, the name in name and what happened to it in how, then false until
// the next change.
bool rec_take_changed(char* name, size_t size, AfStatus* how = nullptr);

// Every file and record error of the store ends here: the cleanup a command
// has registered runs once, then the fatal handler the program installed
// (the kit's fatal-error window); with none installed the program ends with
// status 1.  The store itself never draws.
[[noreturn]] void rec_fatal(const char* message);
void rec_set_fatal_cleanup(void (*cleanup)());
using RecFatalHandler = void (*)(const char* message);
void rec_set_fatal_handler(RecFatalHandler handler);

// ================================================================ index

void idx_set_key(int position);
// Opens name, builds the index in file order and returns the record count.
// A name that cannot be opened (gone, more than MAX_RECORDS records, the
// system's reason) leaves the book that was open, if any, open as it was;
// what happened is in the_book.opened for the caller to tell.  Only an
// unreadable file, once opened, is fatal.  On success file_name is name.
int file_open(const char* name);
// Builds the index in file order from a whole file's bytes (the last record
// perhaps partial, completed as rec_read does); returns the count.
int idx_build(const unsigned char* bytes, size_t size);
// Sorts the index (positions 0 .. record_count - 1) and makes position 0
// the current one; false, and nothing changed, when there is nothing to
// sort or kind is neither sort.  The store only reorders: show_sorted (a
// view) shows it.
bool idx_sort_by(int kind);
int idx_compare_name(const IndexEntry* a, const IndexEntry* b);
int idx_compare_company(const IndexEntry* a, const IndexEntry* b);

// ================================================================ reset

// The store's part of app_reset: the book and the fatal handlers.
void rec_file_reset();
