// The open book: opening its file, reading record n, writing it back in
// place, appending a new one.  Records travel as 228 raw bytes at
// n x 228; the file has no header and no separators.
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "store/store.h"
#include "platform/platform.h"

constinit Book the_book{};

namespace {

// The open book's image: the file's bytes as read at Open and written since.
unsigned char book_image[REC_IMAGE_SIZE];

void (*fatal_cleanup)() = nullptr;
// Who tells a fatal error: installed by the program at start-up.
RecFatalHandler fatal_handler = nullptr;

int32_t record_offset(int n) { return static_cast<int32_t>(n) * RECORD_SIZE; }

}  // namespace

// A file written by another program may hold a field without its NUL.  Every
// reader of the record treats the fields as strings, so such a field is ended
// at its width; records the program wrote already have the NUL there and
// stay byte for byte as stored.
void Book::end_fields_at_width() {
  auto* bytes = reinterpret_cast<char*>(&record);
  for (const RecordTextField& f : RECORD_TEXT_FIELDS)
    if (!std::memchr(bytes + f.offset, '\0', f.width + 1)) bytes[f.offset + f.width] = '\0';
}

void Book::forget_file() {
  descriptor = 0;
  record_count = 0;
  current_pos = -1;
  read_only = false;
  held_elsewhere = false;
  last_read.number = -1;
}

// A change another program made closes the file for the telling; a write
// that failed leaves it open and the book as it was, its reason in
// the book's file.
int Book::refused_or_failed(AfStatus st) {
  if (af_changed_elsewhere(st)) {
    close_changed(st);
    return REC_WRITE_REFUSED;
  }
  return st == AF_READ_ONLY ? REC_WRITE_READ_ONLY : REC_WRITE_FAILED;
}

// The store's file and its image buffer, as at start.
void Book::attach_image(AfFile& f) {
  f.image = book_image;
  f.image_room = sizeof book_image;
}

void rec_set_fatal_cleanup(void (*cleanup)()) { fatal_cleanup = cleanup; }
void rec_set_fatal_handler(RecFatalHandler handler) { fatal_handler = handler; }

// The descriptor is closed once; a close that fails is forgotten all the
// same, since there is nothing left to do with it.
void Book::reset() {
  af_close(file);
  // Byte for byte as at start, padding included: all zeros.
  std::memset(static_cast<void*>(this), 0, sizeof *this);
}

void rec_file_reset() {
  the_book.reset();
  std::memset(book_image, 0, sizeof book_image);
  fatal_cleanup = nullptr;
  fatal_handler = nullptr;
}

void rec_fatal(const char* message) {
  if (void (*cleanup)() = fatal_cleanup) {
    fatal_cleanup = nullptr;  // a failure inside the cleanup must not loop
    cleanup();
  }
  if (RecFatalHandler handler = fatal_handler) handler(message);
  plat_exit(1);
}

// ================================================================ the open file

AfFile& rec_file() { return the_book.file; }

AfStatus Book::open_file(const char* name, int* err) {
  *err = 0;
  // The book open now holds its own lock: opened again beside it, it would
  // seem held by another program.  It goes first.
  PlatFileId id{};
  const bool same_name = std::strcmp(name, file_name) == 0;
  if (descriptor > 0 &&
      (same_name || (plat_file_id_of(name, &id) == 0 && id.device == file.known.device &&
                     id.inode == file.known.inode))) {
    if (close_file() != 0) rec_fatal("Could not close file before opening new file.");
  }
  AfFile next{};
  AfStatus st = af_open(next, name, AF_OPEN_BOOK);
  if (st == AF_OK && next.fd > INT16_MAX) {
    af_close(next);
    next.step = "opening it";
    next.err = EMFILE;
    st = AF_FAILED;
  }
  if (st == AF_OK && next.known.length > static_cast<int64_t>(MAX_RECORDS) * RECORD_SIZE) {
    af_close(next);
    st = AF_TOO_MANY;
  }
  if (st != AF_OK) {
    *err = next.err;
    return st;
  }
  if (descriptor > 0 && close_file() != 0) {
    af_close(next);
    rec_fatal("Could not close file before opening new file.");
  }
  forget_file();
  file = next;
  attach_image(file);
  descriptor = static_cast<int16_t>(file.fd);
  read_only = !file.writable;
  held_elsewhere = file.held_elsewhere;
  // The whole file in one read of the length it was opened with.
  if (af_load_image(file) != AF_OK) rec_fatal("Error reading record - read");
  return AF_OK;
}

int Book::create_file(const char* name) {
  forget_file();
  attach_image(file);
  AfStatus st = af_create(file, name);
  if (st == AF_OK && file.fd <= INT16_MAX) {
    descriptor = static_cast<int16_t>(file.fd);
    return 0;
  }
  int err = st == AF_IN_USE ? EWOULDBLOCK : (file.err ? file.err : EMFILE);
  af_close(file);
  return err;
}

int Book::close_file() {
  int r = af_close(file);
  forget_file();
  return r;
}

AfStatus Book::check_file() {
  if (descriptor <= 0) return AF_CHANGED;
  AfStatus st = af_check(file);
  if (af_changed_elsewhere(st)) close_changed(st);
  return st;
}

void Book::close_changed(AfStatus how) {
  changed.untold = true;
  changed.how = how;
  std::memcpy(changed.name, file_name, sizeof changed.name);
  changed.name[sizeof changed.name - 1] = '\0';
  af_close(file);
  forget_file();
  file_name[0] = '\0';
}

bool Book::take_changed(char* name, size_t size, AfStatus* how) {
  if (!changed.untold) return false;
  std::snprintf(name, size, "%s", changed.name);
  if (how) *how = changed.how;
  changed = {};
  return true;
}

// ================================================================ read, write, append

void Book::read_record(int n) {
  if (record_count <= 0) return;
  if (n < 0) rec_fatal("Trying to read before beginning of file.");
  if (n > record_count - 1) rec_fatal("Trying to read beyond end of file.");
  // A book viewed while another program writes it: that program's edits
  // show at the next read, but once it has put a new file under the name
  // (its Purge) or the name is gone, this descriptor holds the old one.
  if (held_elsewhere) {
    if (AfStatus st = af_check_name(file); st != AF_OK) {
      std::memset(&record, 0, sizeof record);
      close_changed(st);
      return;
    }
  }
  // A read that fails shows the record as Open read it (or as this program
  // last wrote it); a write checks the disk before it is made all the same.
  // Only a record the program never had is fatal: the previous one must
  // not pose as it.
  long present = 0;
  AddressRecord got;
  if (af_read_record_kept(file, n, got, &present) != AF_OK) {
    present = static_cast<long>(af_record_at(got, file.image, file.image_size, static_cast<size_t>(n)));
    if (present == 0) rec_fatal("Error reading record - read");
  }
  // Short inside the length the index was built from: another program has
  // cut the file.  The buffer must not pose as this record either.
  if (present < RECORD_SIZE && record_offset(n) + RECORD_SIZE <= file.known.length) {
    std::memset(&record, 0, sizeof record);
    close_changed();
    return;
  }
  // At the trailing partial record the missing bytes are a blank record's,
  // never what the buffer held before.
  record = got;
  last_read.number = n;
  last_read.bytes = got;
  end_fields_at_width();
}

int Book::write_record(int n) {
  if (descriptor <= 0 || n < 0) return -1;
  if (read_only) return REC_WRITE_READ_ONLY;
  const AddressRecord* as_read = last_read.number == n ? &last_read.bytes : nullptr;
  AfStatus st = af_write_record(file, n, record, as_read);
  if (st != AF_OK) return refused_or_failed(st);
  last_read.number = n;
  last_read.bytes = record;
  return 0;
}

int Book::append_record() {
  if (descriptor <= 0) rec_fatal("Error positioning file pointer to end of file");
  if (read_only) return REC_WRITE_READ_ONLY;
  record.active = 1;
  // The new record goes into the slot after the last record, a trailing
  // partial record completed first as it was shown.
  AfStatus st = af_append_records(file, record_count, &record, RECORD_SIZE);
  return st == AF_OK ? 0 : refused_or_failed(st);
}

// ================================================================ the store's operations

// The store's operations by their own names, each a thin call on the book.
AfStatus rec_file_open(const char* name, int* err) { return the_book.open_file(name, err); }
int rec_file_create(const char* name) { return the_book.create_file(name); }
int rec_file_close() { return the_book.close_file(); }
AfStatus rec_file_check() { return the_book.check_file(); }
void rec_file_close_changed(AfStatus how) { the_book.close_changed(how); }
bool rec_take_changed(char* name, size_t size, AfStatus* how) { return the_book.take_changed(name, size, how); }
void rec_read(int n) { the_book.read_record(n); }
int rec_write(int n) { return the_book.write_record(n); }
int rec_append() { return the_book.append_record(); }
