// The address record as it lies in an address file: 228 raw bytes, text
// fields of fixed width blank-padded with a NUL and a spare byte after each,
// little-endian integers.  Shared by the store, the program and klvtool.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>

constexpr int RECORD_SIZE = 228;
constexpr int MAX_RECORDS = 500;

// One address as stored in the file: text fields hold their width in
// characters, blank-padded, then a NUL and a spare byte.  Raw bytes, no
// translation, little-endian integers.
#pragma pack(push, 1)
struct AddressRecord {
  char salutation[6];
  char first_name[22];
  char last_name[22];
  char job_title[32];
  char company[32];
  char street[32];
  char city[22];
  char state[4];
  char zip[7];
  char phone[12];
  char filler;
  int16_t active;
  int16_t print_run;
  char notes[32];
};
#pragma pack(pop)
// The integers are read and written as the record's own fields, by both
// programs: the machine's order must be the file's.
static_assert(std::endian::native == std::endian::little, "the record's integers are little-endian");

static_assert(sizeof(AddressRecord) == RECORD_SIZE);
static_assert(offsetof(AddressRecord, salutation) == 0);
static_assert(offsetof(AddressRecord, first_name) == 6);
static_assert(offsetof(AddressRecord, last_name) == 28);
static_assert(offsetof(AddressRecord, job_title) == 50);
static_assert(offsetof(AddressRecord, company) == 82);
static_assert(offsetof(AddressRecord, street) == 114);
static_assert(offsetof(AddressRecord, city) == 146);
static_assert(offsetof(AddressRecord, state) == 168);
static_assert(offsetof(AddressRecord, zip) == 172);
static_assert(offsetof(AddressRecord, phone) == 179);
static_assert(offsetof(AddressRecord, filler) == 191);
static_assert(offsetof(AddressRecord, active) == 192);
static_assert(offsetof(AddressRecord, print_run) == 194);
static_assert(offsetof(AddressRecord, notes) == 196);

// Characters of each text field (its width without NUL and spare byte).
constexpr int SALUTATION_LEN = 4, FIRST_NAME_LEN = 20, LAST_NAME_LEN = 20, JOB_TITLE_LEN = 30,
              COMPANY_LEN = 30, STREET_LEN = 30, CITY_LEN = 20, STATE_LEN = 2, ZIP_LEN = 5,
              PHONE_LEN = 10, NOTES_LEN = 30;

// The text fields as offset and width in characters; the NUL belongs at
// offset + width.  The panel and every printed product show a trimmed field
// without its trailing blanks; state, zip, phone and notes keep their width.
struct RecordTextField {
  size_t offset;
  size_t width;
  bool trimmed;
};
inline constexpr RecordTextField RECORD_TEXT_FIELDS[] = {
    {offsetof(AddressRecord, salutation), SALUTATION_LEN, true},
    {offsetof(AddressRecord, first_name), FIRST_NAME_LEN, true},
    {offsetof(AddressRecord, last_name), LAST_NAME_LEN, true},
    {offsetof(AddressRecord, job_title), JOB_TITLE_LEN, true},
    {offsetof(AddressRecord, company), COMPANY_LEN, true},
    {offsetof(AddressRecord, street), STREET_LEN, true},
    {offsetof(AddressRecord, city), CITY_LEN, true},
    {offsetof(AddressRecord, state), STATE_LEN, false},
    {offsetof(AddressRecord, zip), ZIP_LEN, false},
    {offsetof(AddressRecord, phone), PHONE_LEN, false},
    {offsetof(AddressRecord, notes), NOTES_LEN, false},
};
