// The in-memory index of the open file: one key and record number per
// record, in display order.  Opening a file builds it in file order; the two
// sorts reorder it; nothing here ever moves a record on disk.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "store/store.h"
#include "platform/ascii.h"
#include "platform/platform.h"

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

}  // namespace

// ================================================================ keys and comparisons

void Book::set_key(int position) {
  if (position < 0 || position >= MAX_RECORDS) return;
  char* key = index[position].sort_key;
  put_key_part(key, KEYPOS_COMPANY, record.company, COMPANY_LEN);
  put_key_part(key, KEYPOS_LAST_NAME, record.last_name, LAST_NAME_LEN);
  put_key_part(key, KEYPOS_FIRST_NAME, record.first_name, FIRST_NAME_LEN);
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

int Book::build_index(const unsigned char* bytes, size_t size) {
  const size_t count = std::min(af_record_count(size), static_cast<size_t>(MAX_RECORDS));
  for (size_t i = 0; i < count; ++i) {
    af_record_at(record, bytes, size, i);
    set_key(static_cast<int>(i));
    index[i].record_number = static_cast<int16_t>(i);
  }
  return static_cast<int>(count);
}

int Book::open_named(const char* name) {
  if (!name) name = "";
  opened.status = AF_OK;
  opened.partial = -1;
  // The name goes to the file as it came; it is kept once, where the
  // outcome wants it: as the book's name, or as the name not opened.  It
  // may be file_name itself (the book opened again), which a failure
  // leaves as it was.
  AfStatus st = open_file(name, &opened.err);
  if (st != AF_OK) {
    // The book open before, if any, is still open and shown.
    opened.status = st;
    if (name != opened.name) std::snprintf(opened.name, sizeof opened.name, "%s", name);
    return descriptor > 0 ? record_count : 0;
  }
  opened.name[0] = '\0';
  if (name != file_name) std::snprintf(file_name, sizeof file_name, "%s", name);

  // The index from the bytes Open read; a trailing partial record counts as
  // one, completed as rec_read completes it.
  const size_t size = file.image_size;
  const int count = build_index(file.image, size);
  if (size % RECORD_SIZE) opened.partial = count - 1;
  record_count = count;
  current_pos = count > 0 ? 0 : -1;
  return count;
}

void Book::replace_with(const unsigned char* bytes, size_t size) {
  descriptor = static_cast<int16_t>(file.fd);
  record_count = build_index(bytes, size);
  current_pos = record_count > 0 ? 0 : -1;
}

// ================================================================ sorting

bool Book::order_by(int kind) {
  if (record_count <= 0) return false;
  if (kind != SORT_BY_NAME && kind != SORT_BY_COMPANY) return false;

  auto compare = kind == SORT_BY_NAME ? idx_compare_name : idx_compare_company;
  std::sort(index, index + record_count,
            [compare](const IndexEntry& a, const IndexEntry& b) { return compare(&a, &b) < 0; });

  current_pos = 0;
  return true;
}

// ================================================================ the store's operations

// The store's operations by their own names, each a thin call on the book.
void idx_set_key(int position) { the_book.set_key(position); }
int idx_build(const unsigned char* bytes, size_t size) { return the_book.build_index(bytes, size); }
int file_open(const char* name) { return the_book.open_named(name); }
bool idx_sort_by(int kind) { return the_book.order_by(kind); }
