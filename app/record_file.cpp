// The record buffer and the open address file: reading record n, writing it
// back in place, appending a new one.  Records travel as 228 raw bytes at
// n x 228; the file has no header and no separators.
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "app/store.h"
#include "platform/platform.h"

AddressRecord rec_buffer;
AddressFile address_file = {0, "", 0, -1, false};
unsigned char rec_image[REC_IMAGE_SIZE];

namespace {

constexpr char WRITE_FAILED[] = "Error writing record - disk full or write error";

void (*fatal_cleanup)() = nullptr;
// Who tells a fatal error: installed by the program at start-up.
RecFatalHandler fatal_handler = nullptr;

// The open file as the store holds it.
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
  last_read.number = -1;
}

// A write that fails or is not known to be on the disk would lose the
// record without a word, so it ends the program instead.
int16_t refused_or_fatal(AfStatus st) {
  if (st == AF_CHANGED) {
    rec_file_close_changed();
    return REC_WRITE_REFUSED;
  }
  if (st == AF_READ_ONLY) return REC_WRITE_READ_ONLY;
  rec_fatal(WRITE_FAILED);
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
  address_file = {0, "", 0, -1, false};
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

AfStatus rec_file_open(const char* name) {
  forget_file();
  AfStatus st = af_open(store_file, name, AF_OPEN_OR_CREATE);
  if (st == AF_OK && store_file.fd > INT16_MAX) {
    af_close(store_file);
    store_file.step = "opening it";
    store_file.err = EMFILE;
    return AF_FAILED;
  }
  if (st != AF_OK) return st;
  address_file.descriptor = static_cast<int16_t>(store_file.fd);
  address_file.read_only = !store_file.writable;
  return AF_OK;
}

int rec_file_create(const char* name) {
  forget_file();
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

bool rec_file_unchanged() {
  if (address_file.descriptor <= 0) return false;
  if (af_check(store_file) == AF_OK) return true;
  rec_file_close_changed();
  return false;
}

void rec_file_close_changed() {
  changed_file.untold = true;
  std::memcpy(changed_file.name, address_file.file_name, sizeof changed_file.name);
  changed_file.name[sizeof changed_file.name - 1] = '\0';
  af_close(store_file);
  forget_file();
  address_file.file_name[0] = '\0';
}

bool rec_take_changed(char* name, size_t size) {
  if (!changed_file.untold) return false;
  std::snprintf(name, size, "%s", changed_file.name);
  changed_file = {};
  return true;
}

// ================================================================ read, write, append

void rec_read(int16_t n) {
  if (address_file.record_count <= 0) return;
  if (n < 0) rec_fatal("Trying to read before beginning of file.");
  if (n > address_file.record_count - 1) rec_fatal("Trying to read beyond end of file.");
  // A failed read would leave the previous record in the buffer posing as
  // this one (and a write would store it), so it is fatal.
  long present = 0;
  AddressRecord got;
  if (af_read_record(store_file, n, got, &present) != AF_OK) rec_fatal("Error reading record - read");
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
  if (st != AF_OK) return refused_or_fatal(st);
  last_read.number = n;
  last_read.bytes = rec_buffer;
  return 0;
}

bool rec_append() {
  if (address_file.descriptor <= 0) rec_fatal("Error positioning file pointer to end of file");
  if (address_file.read_only) return false;
  rec_buffer.active = 1;
  // The new record goes into the slot after the last record.  After a
  // trailing partial record the same write first completes that record
  // with the blank bytes it has been shown with, so that it stays as it
  // was seen (active) and the new one keeps its place at n x 228.
  const int32_t end = record_offset(address_file.record_count);
  const auto length = static_cast<int32_t>(store_file.known.length);
  const int32_t tail = length < end && length > end - RECORD_SIZE ? end - length : 0;
  unsigned char bytes[2 * RECORD_SIZE];
  AddressRecord blank;
  af_blank_record(blank);
  std::memcpy(bytes, reinterpret_cast<const unsigned char*>(&blank) + (RECORD_SIZE - tail), static_cast<size_t>(tail));
  std::memcpy(bytes + tail, &rec_buffer, RECORD_SIZE);
  AfStatus st = af_append(store_file, end - tail, bytes, static_cast<size_t>(tail) + RECORD_SIZE);
  if (st != AF_OK) return refused_or_fatal(st) == 0;
  return true;
}
