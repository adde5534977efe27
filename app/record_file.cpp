// The record buffer and the open address file: reading record n, writing it
// back in place, appending a new one.  Records travel as 228 raw bytes at
// n x 228; the file has no header and no separators.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "app/store.h"
#include "platform/platform.h"

AddressRecord rec_buffer;
AddressFile address_file = {0, "", 0, -1, false, false};
unsigned char rec_image[REC_IMAGE_SIZE];

namespace {

void (*fatal_cleanup)() = nullptr;
// Who tells a fatal error: installed by the program at start-up.
RecFatalHandler fatal_handler = nullptr;

// The open file as the store holds it, its image in rec_image.
AfFile store_file;

// The last record read, as the file held it (before its fields were ended
// at their widths): Edit and Delete write back only over these same bytes.
struct LastRead {
  int16_t number;  // -1: none
  AddressRecord bytes;
};
LastRead last_read = {-1, {}};

// A file closed because another program changed it, until its user is told.
struct ChangedFile {
  bool untold;
  AfStatus how;  // AF_CHANGED, AF_REMOVED or AF_MOVED
  char name[FILE_NAME_SIZE];
};
ChangedFile changed_file;

// A file written by another program may hold a field without its NUL.  Every
// reader of rec_buffer treats the fields as strings, so such a field is ended
// at its width; records the program wrote already have the NUL there and
// stay byte for byte as stored.
void end_fields_at_width() {
  auto* bytes = reinterpret_cast<char*>(&rec_buffer);
  for (const RecordTextField& f : RECORD_TEXT_FIELDS)
    if (!std::memchr(bytes + f.offset, '\0', f.width + 1)) bytes[f.offset + f.width] = '\0';
}

int32_t record_offset(int16_t n) { return static_cast<int32_t>(n) * RECORD_SIZE; }

void forget_file() {
  address_file.descriptor = 0;
  address_file.record_count = 0;
  address_file.current_pos = -1;
  address_file.read_only = false;
  address_file.held_elsewhere = false;
  last_read.number = -1;
}

// A change another program made closes the file for the telling; a write
// that failed leaves it open and the book as it was, its reason in
// store_file.
int16_t refused_or_failed(AfStatus st) {
  switch (st) {
    case AF_CHANGED:
    case AF_REMOVED:
    case AF_MOVED:
      rec_file_close_changed(st);
      return REC_WRITE_REFUSED;
    case AF_READ_ONLY:
      return REC_WRITE_READ_ONLY;
    default:
      return REC_WRITE_FAILED;
  }
}

// The store's file and its image buffer, as at start.
void attach_image(AfFile& f) {
  f.image = rec_image;
  f.image_room = sizeof rec_image;
}

}  // namespace

void rec_set_fatal_cleanup(void (*cleanup)()) { fatal_cleanup = cleanup; }
void rec_set_fatal_handler(RecFatalHandler handler) { fatal_handler = handler; }

// The descriptor is closed once; a close that fails is forgotten all the
// same, since there is nothing left to do with it.
void rec_file_reset() {
  af_close(store_file);
  // Byte for byte as at start, padding included.
  std::memset(&store_file, 0, sizeof store_file);
  address_file = {0, "", 0, -1, false, false};
  rec_buffer = {};
  last_read = {-1, {}};
  changed_file = {};
  std::memset(rec_image, 0, sizeof rec_image);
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

AfFile& rec_file() { return store_file; }

AfStatus rec_file_open(const char* name, int* err) {
  *err = 0;
  // The book open now holds its own lock: opened again beside it, it would
  // seem held by another program.  It goes first.
  PlatFileId id{};
  const bool same_name = std::strcmp(name, address_file.file_name) == 0;
  if (address_file.descriptor > 0 &&
      (same_name || (plat_file_id_of(name, &id) == 0 && id.device == store_file.known.device &&
                     id.inode == store_file.known.inode))) {
    if (rec_file_close() != 0) rec_fatal("Could not close file before opening new file.");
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
  if (address_file.descriptor > 0 && rec_file_close() != 0) {
    af_close(next);
    rec_fatal("Could not close file before opening new file.");
  }
  forget_file();
  store_file = next;
  attach_image(store_file);
  address_file.descriptor = static_cast<int16_t>(store_file.fd);
  address_file.read_only = !store_file.writable;
  address_file.held_elsewhere = store_file.held_elsewhere;
  // The whole file in one read of the length it was opened with.
  if (af_load_image(store_file) != AF_OK) rec_fatal("Error reading record - read");
  return AF_OK;
}

int rec_file_create(const char* name) {
  forget_file();
  attach_image(store_file);
  AfStatus st = af_create(store_file, name);
  if (st == AF_OK && store_file.fd <= INT16_MAX) {
    address_file.descriptor = static_cast<int16_t>(store_file.fd);
    return 0;
  }
  int err = st == AF_IN_USE ? EWOULDBLOCK : (store_file.err ? store_file.err : EMFILE);
  af_close(store_file);
  return err;
}

int rec_file_close() {
  int r = af_close(store_file);
  forget_file();
  return r;
}

AfStatus rec_file_check() {
  if (address_file.descriptor <= 0) return AF_CHANGED;
  AfStatus st = af_check(store_file);
  if (st == AF_CHANGED || st == AF_REMOVED || st == AF_MOVED) rec_file_close_changed(st);
  return st;
}

bool rec_file_unchanged() { return rec_file_check() == AF_OK; }

void rec_file_close_changed(AfStatus how) {
  changed_file.untold = true;
  changed_file.how = how;
  std::memcpy(changed_file.name, address_file.file_name, sizeof changed_file.name);
  changed_file.name[sizeof changed_file.name - 1] = '\0';
  af_close(store_file);
  forget_file();
  address_file.file_name[0] = '\0';
}

bool rec_take_changed(char* name, size_t size, AfStatus* how) {
  if (!changed_file.untold) return false;
  std::snprintf(name, size, "%s", changed_file.name);
  if (how) *how = changed_file.how;
  changed_file = {};
  return true;
}

// ================================================================ read, write, append

void rec_read(int16_t n) {
  if (address_file.record_count <= 0) return;
  if (n < 0) rec_fatal("Trying to read before beginning of file.");
  if (n > address_file.record_count - 1) rec_fatal("Trying to read beyond end of file.");
  // A book viewed while another program writes it: that program's edits
  // show at the next read, but once it has put a new file under the name
  // (its Purge) or the name is gone, this descriptor holds the old one.
  if (address_file.held_elsewhere) {
    if (AfStatus st = af_check_name(store_file); st != AF_OK) {
      std::memset(&rec_buffer, 0, sizeof rec_buffer);
      rec_file_close_changed(st);
      return;
    }
  }
  // A read that fails shows the record as Open read it (or as this program
  // last wrote it); a write checks the disk before it is made all the same.
  // Only a record the program never had is fatal: the previous one must
  // not pose as it.
  long present = 0;
  AddressRecord got;
  if (af_read_record_kept(store_file, n, got, &present) != AF_OK) {
    const size_t at = static_cast<size_t>(record_offset(n));
    if (at >= store_file.image_size) rec_fatal("Error reading record - read");
    present = static_cast<long>(std::min<size_t>(store_file.image_size - at, RECORD_SIZE));
    af_record_from(got, rec_image + at, static_cast<size_t>(present));
  }
  // Short inside the length the index was built from: another program has
  // cut the file.  The buffer must not pose as this record either.
  if (present < RECORD_SIZE && record_offset(n) + RECORD_SIZE <= store_file.known.length) {
    std::memset(&rec_buffer, 0, sizeof rec_buffer);
    rec_file_close_changed();
    return;
  }
  // At the trailing partial record the missing bytes are a blank record's,
  // never what the buffer held before.
  rec_buffer = got;
  last_read.number = n;
  last_read.bytes = got;
  end_fields_at_width();
}

int16_t rec_write(int16_t n) {
  if (address_file.descriptor <= 0 || n < 0) return -1;
  if (address_file.read_only) return REC_WRITE_READ_ONLY;
  const AddressRecord* as_read = last_read.number == n ? &last_read.bytes : nullptr;
  AfStatus st = af_write_record(store_file, n, rec_buffer, as_read);
  if (st != AF_OK) return refused_or_failed(st);
  last_read.number = n;
  last_read.bytes = rec_buffer;
  return 0;
}

int16_t rec_append() {
  if (address_file.descriptor <= 0) rec_fatal("Error positioning file pointer to end of file");
  if (address_file.read_only) return REC_WRITE_READ_ONLY;
  rec_buffer.active = 1;
  // The new record goes into the slot after the last record, a trailing
  // partial record completed first as it was shown.
  AfStatus st = af_append_records(store_file, address_file.record_count, &rec_buffer, RECORD_SIZE);
  return st == AF_OK ? 0 : refused_or_failed(st);
}
