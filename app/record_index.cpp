// The in-memory index of the open file: one key and record number per
// record, in display order.  Opening a file builds it in file order; the two
// sorts reorder it; nothing here ever moves a record on disk.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "app/app.h"
#include "platform/ascii.h"
#include "platform/platform.h"

IndexEntry record_index[MAX_RECORDS];

void idx_reset() { std::memset(record_index, 0, sizeof record_index); }

namespace {

constexpr int KEYPOS_COMPANY = 0;
constexpr int KEYPOS_LAST_NAME = KEYPOS_COMPANY + COMPANY_LEN;        // 30
constexpr int KEYPOS_FIRST_NAME = KEYPOS_LAST_NAME + LAST_NAME_LEN;   // 50
constexpr int KEYPOS_END = KEYPOS_FIRST_NAME + FIRST_NAME_LEN;        // 70
static_assert(KEYPOS_END + 2 == sizeof(IndexEntry::sort_key));

// Copies a field into the key at its fixed place, blank-padded to its width.
// Fields the program wrote are full width already; a short one from another
// program's file must not shift the parts that follow it.
void put_key_part(char* key, int at, const char* field, int width) {
  int n = static_cast<int>(strnlen(field, static_cast<size_t>(width)));
  std::memcpy(key + at, field, static_cast<size_t>(n));
  std::memset(key + at + n, ' ', static_cast<size_t>(width - n));
}

// Letters A-Z compare as a-z; every other byte, NUL included, as itself.
int compare_folded(const char* a, const char* b, int count) {
  for (int i = 0; i < count; ++i) {
    const int x = ascii_lower(static_cast<unsigned char>(a[i]));
    const int y = ascii_lower(static_cast<unsigned char>(b[i]));
    if (x != y) return x - y;
  }
  return 0;
}

[[noreturn]] void fail_to_open(const char* name) {
  char message[PATH_MAX + 64];
  std::snprintf(message, sizeof message, "Could not open file for read/write. %s", name);
  rec_fatal(message);
}

}  // namespace

// ================================================================ keys and comparisons

void idx_set_key(int16_t position) {
  if (position < 0 || position >= MAX_RECORDS) return;
  char* key = record_index[position].sort_key;
  put_key_part(key, KEYPOS_COMPANY, rec_buffer.company, COMPANY_LEN);
  put_key_part(key, KEYPOS_LAST_NAME, rec_buffer.last_name, LAST_NAME_LEN);
  put_key_part(key, KEYPOS_FIRST_NAME, rec_buffer.first_name, FIRST_NAME_LEN);
  key[KEYPOS_END] = '\0';
  key[KEYPOS_END + 1] = '\0';
}

// Last name, then first name.
int idx_compare_name(const IndexEntry* a, const IndexEntry* b) {
  return compare_folded(a->sort_key + KEYPOS_LAST_NAME, b->sort_key + KEYPOS_LAST_NAME, 40);
}

// Company, last name and the first ten characters of the first name.
int idx_compare_company(const IndexEntry* a, const IndexEntry* b) {
  return compare_folded(a->sort_key + KEYPOS_COMPANY, b->sort_key + KEYPOS_COMPANY, 60);
}

// ================================================================ opening

int16_t file_open(const char* name) {
  if (address_file.descriptor > 0) {
    if (plat_file_close(address_file.descriptor) != 0)
      rec_fatal("Could not close file before opening new file.");
    address_file.descriptor = 0;
    address_file.record_count = 0;
    address_file.current_pos = -1;
    rec_show(-1);
  }

  // The name is kept: it may be address_file.file_name, which a refusal clears.
  char shown[FILE_NAME_SIZE];
  std::snprintf(shown, sizeof shown, "%s", name ? name : "");
  int fd = -1;
  PlatFileId held{};
  for (int tries = 0;; ++tries) {
    fd = plat_file_open(name);
    if (fd < 0 || fd > INT16_MAX) {
      if (fd > 0) plat_file_close(fd);
      fail_to_open(shown);
    }
    // One program at a time writes an address file.
    if (plat_file_lock(fd, 1) != 0) {
      int err = plat_errno();
      plat_file_close(fd);
      if (err != EWOULDBLOCK && err != EAGAIN) fail_to_open(shown);
      address_file.file_name[0] = '\0';
      file_notice(shown, " is open in another program.", nullptr);
      return 0;
    }
    // Another program may have put a new file under the name between the
    // open and the lock (its Purge or import finishing): the lock must be on
    // the file the name holds now.
    PlatFileId named;
    if (plat_file_id(fd, &held) == 0 && plat_file_id_of(name, &named) == 0 &&
        held.device == named.device && held.inode == named.inode)
      break;
    plat_file_close(fd);
    if (tries == 2) fail_to_open(shown);
  }
  address_file.descriptor = static_cast<int16_t>(fd);
  rec_file_track(held);
  // Under the lock no Purge of this file runs: a copy of one that was killed
  // is left over and goes.  The copy lies beside the real file.
  char real[PATH_MAX];
  if (plat_realpath(name, real, sizeof real) == 0) plat_temp_cleanup(real);

  // The end test comes before each record, so a trailing partial record
  // counts as one and rec_read takes what is there.
  int16_t count = 0;
  for (;;) {
    int at_end = plat_file_eof(fd);
    if (at_end < 0) rec_fatal("Error reading file - end of file test");
    if (at_end) break;
    if (count == MAX_RECORDS) rec_fatal("File contains too many records.");
    address_file.record_count = static_cast<int16_t>(count + 1);
    rec_read(count);
    if (address_file.descriptor == 0) return 0;  // cut short meanwhile: closed and told
    idx_set_key(count);
    record_index[count].record_number = count;
    ++count;
  }
  address_file.record_count = count;
  address_file.current_pos = count > 0 ? 0 : -1;
  return count;
}

// ================================================================ sorting

void idx_sort(int16_t kind) {
  if (address_file.record_count <= 0) return;
  if (kind != SORT_BY_NAME && kind != SORT_BY_COMPANY) return;
  if (!win_open(4, 34, 6, 44, BOX_DOUBLE, DIALOG_BORDER, DIALOG_INSIDE)) app_fatal();
  win_print_at(0, 1, ALERT, "Sorting");

  auto compare = kind == SORT_BY_NAME ? idx_compare_name : idx_compare_company;
  std::sort(record_index, record_index + address_file.record_count,
            [compare](const IndexEntry& a, const IndexEntry& b) { return compare(&a, &b) < 0; });

  address_file.current_pos = 0;
  win_close();
  rec_show(address_file.current_pos);
}
