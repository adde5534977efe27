// The record buffer and the open address file: reading record n, writing it
// back in place, appending a new one.  Records travel as 228 raw bytes at
// n x 228; the file has no header and no separators.
#include <cstddef>
#include <cstring>

#include "app/app.h"
#include "platform/platform.h"

AddressRecord rec_buffer;
AddressFile address_file = {0, "", 0, -1};

namespace {

constexpr char WRITE_FAILED[] = "Error writing record - disk full or write error";

// The text fields as offset and width in characters; the NUL belongs at
// offset + width.
struct TextField {
  size_t offset;
  size_t width;
};
constexpr TextField TEXT_FIELDS[] = {
    {offsetof(AddressRecord, salutation), SALUTATION_LEN},
    {offsetof(AddressRecord, first_name), FIRST_NAME_LEN},
    {offsetof(AddressRecord, last_name), LAST_NAME_LEN},
    {offsetof(AddressRecord, job_title), JOB_TITLE_LEN},
    {offsetof(AddressRecord, company), COMPANY_LEN},
    {offsetof(AddressRecord, street), STREET_LEN},
    {offsetof(AddressRecord, city), CITY_LEN},
    {offsetof(AddressRecord, state), STATE_LEN},
    {offsetof(AddressRecord, zip), ZIP_LEN},
    {offsetof(AddressRecord, phone), PHONE_LEN},
    {offsetof(AddressRecord, notes), NOTES_LEN},
};

void (*fatal_cleanup)() = nullptr;

// The open file's identity and its length as this program knows it: as
// opened, then grown by its own writes.
PlatFileId opened_file = {0, 0, 0};

// A file written by another program may hold a field without its NUL.  Every
// reader of rec_buffer treats the fields as strings, so such a field is ended
// at its width; records the program wrote already have the NUL there and
// stay byte for byte as stored.
void end_fields_at_width() {
  auto* bytes = reinterpret_cast<char*>(&rec_buffer);
  for (const TextField& f : TEXT_FIELDS)
    if (!std::memchr(bytes + f.offset, '\0', f.width + 1)) bytes[f.offset + f.width] = '\0';
}

int32_t record_offset(int16_t n) { return static_cast<int32_t>(n) * RECORD_SIZE; }

void note_written(int32_t at) {
  if (at + RECORD_SIZE > opened_file.length) opened_file.length = at + RECORD_SIZE;
}

// The file is positioned at at; a write that fails or stops short would lose
// the record without a word, so it ends the program instead.
void write_buffer(int32_t at) {
  if (plat_file_write(address_file.descriptor, &rec_buffer, RECORD_SIZE) != RECORD_SIZE)
    rec_fatal(WRITE_FAILED);
  note_written(at);
}

}  // namespace

void rec_set_fatal_cleanup(void (*cleanup)()) { fatal_cleanup = cleanup; }

// The descriptor is closed once; a close that fails is forgotten all the
// same, since there is nothing left to do with it.
void rec_file_reset() {
  if (address_file.descriptor > 0) plat_file_close(address_file.descriptor);
  address_file = {0, "", 0, -1};
  rec_buffer = {};
  opened_file = {0, 0, 0};
  fatal_cleanup = nullptr;
}

void rec_fatal(const char* message) {
  if (void (*cleanup)() = fatal_cleanup) {
    fatal_cleanup = nullptr;  // a failure inside the cleanup must not loop
    cleanup();
  }
  app_fatal_error(message);
}

// ================================================================ changed-file check

void rec_file_track(const PlatFileId& id) { opened_file = id; }

bool rec_file_unchanged() {
  if (address_file.descriptor <= 0) return false;
  PlatFileId held, named;
  bool same = plat_file_id(address_file.descriptor, &held) == 0 &&
              plat_file_id_of(address_file.file_name, &named) == 0 &&
              held.device == opened_file.device && held.inode == opened_file.inode &&
              named.device == held.device && named.inode == held.inode &&
              held.length == opened_file.length;
  if (!same) rec_file_changed();
  return same;
}

void rec_file_changed() {
  char name[FILE_NAME_SIZE];
  std::memcpy(name, address_file.file_name, sizeof name);
  name[sizeof name - 1] = '\0';
  if (address_file.descriptor > 0) plat_file_close(address_file.descriptor);
  address_file.descriptor = 0;
  address_file.record_count = 0;
  address_file.current_pos = -1;
  address_file.file_name[0] = '\0';
  opened_file = {0, 0, 0};
  rec_show(-1);
  file_notice(name, " was changed by another program.", "Open it again to see the changes.");
}

// ================================================================ read, write, append

void rec_read(int16_t n) {
  if (address_file.record_count <= 0) return;
  if (n < 0) rec_fatal("Trying to read before beginning of file.");
  if (n > address_file.record_count - 1) rec_fatal("Trying to read beyond end of file.");
  if (plat_file_seek(address_file.descriptor, record_offset(n), 0) < 0)
    rec_fatal("Error positioning file pointer - read");
  // A short read at the trailing partial record of the file as it was opened
  // replaces only the bytes present.  A failed read would leave the previous
  // record in the buffer posing as this one (and Purge would copy it), so it
  // is fatal.
  long got = plat_file_read(address_file.descriptor, &rec_buffer, RECORD_SIZE);
  if (got < 0) rec_fatal("Error reading record - read");
  // Short inside the length the index was built from: another program has
  // cut the file.  The buffer must not pose as this record either.
  if (got < RECORD_SIZE && record_offset(n) + RECORD_SIZE <= opened_file.length) {
    std::memset(&rec_buffer, 0, sizeof rec_buffer);
    rec_file_changed();
    return;
  }
  end_fields_at_width();
}

int16_t rec_write(int16_t n) {
  if (address_file.descriptor <= 0 || n < 0) return -1;
  if (!rec_file_unchanged()) return REC_WRITE_REFUSED;
  if (plat_file_seek(address_file.descriptor, record_offset(n), 0) < 0) return -1;
  write_buffer(record_offset(n));
  return 0;
}

bool rec_append() {
  if (address_file.descriptor > 0 && !rec_file_unchanged()) return false;
  rec_buffer.active = 1;
  // The new record goes right after the last whole record slot.  For a file
  // the program wrote that is its end; after a trailing partial record it is
  // just beyond it, so the new record keeps its place at n x 228 instead of
  // straddling two slots.
  int32_t end = record_offset(address_file.record_count);
  int32_t length = address_file.descriptor > 0 ? plat_file_seek(address_file.descriptor, 0, 1) : -1;
  if (length < 0 || plat_file_seek(address_file.descriptor, end, 0) != end)
    rec_fatal("Error positioning file pointer to end of file");
  // A disk that fills up in the middle of the record takes its first bytes
  // and refuses the rest; left there, the piece would be read as one more
  // record at the next Open.  The file is cut back to what it held.
  if (plat_file_write(address_file.descriptor, &rec_buffer, RECORD_SIZE) != RECORD_SIZE) {
    plat_file_truncate(address_file.descriptor, length);
    rec_fatal(WRITE_FAILED);
  }
  note_written(end);
  return true;
}
