// Address records made to order: the one way the tests build a record.
// Name the fields a test needs, the rest stay blank:
//   typed_record({.first_name = "Ann", .last_name = "Lee", .print_run = 3})
// Each text is stored as the record form stores what was typed: its
// characters blank-padded to the field's width, then a NUL, the spare byte
// 0; the filler is 0 too.  Texts longer than the field are cut.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"

struct RecordText {
  const char* salutation = "";
  const char* first_name = "";
  const char* last_name = "";
  const char* job_title = "";
  const char* company = "";
  const char* street = "";
  const char* city = "";
  const char* state = "";
  const char* zip = "";
  const char* phone = "";
  const char* notes = "";
  int16_t print_run = 0;
  int16_t active = 1;
};

// One text field as the record form stores it (width characters, then NUL).
inline void set_text(char* field, int width, const char* value) {
  std::memset(field, ' ', static_cast<size_t>(width));
  std::memcpy(field, value, std::min(std::strlen(value), static_cast<size_t>(width)));
  field[width] = '\0';
}

inline AddressRecord typed_record(const RecordText& t) {
  AddressRecord r;
  std::memset(&r, 0, sizeof r);
  set_text(r.salutation, SALUTATION_LEN, t.salutation);
  set_text(r.first_name, FIRST_NAME_LEN, t.first_name);
  set_text(r.last_name, LAST_NAME_LEN, t.last_name);
  set_text(r.job_title, JOB_TITLE_LEN, t.job_title);
  set_text(r.company, COMPANY_LEN, t.company);
  set_text(r.street, STREET_LEN, t.street);
  set_text(r.city, CITY_LEN, t.city);
  set_text(r.state, STATE_LEN, t.state);
  set_text(r.zip, ZIP_LEN, t.zip);
  set_text(r.phone, PHONE_LEN, t.phone);
  set_text(r.notes, NOTES_LEN, t.notes);
  r.active = t.active;
  r.print_run = t.print_run;
  return r;
}

inline std::string bytes_of(const AddressRecord& r) {
  return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

// A whole .KLV file of these records, in order.
inline std::string file_of(const std::vector<AddressRecord>& records) {
  std::string s;
  for (const AddressRecord& r : records) s += bytes_of(r);
  return s;
}
