// Record and form text as the application reads and shows it: numbers typed
// into forms, the groups of a stored phone, fields trimmed for showing, and
// text from files and names made safe to show.  Knows the record layout and
// nothing of the screen, so klvtool uses it too.
#pragma once
#include <cstddef>
#include <cstdint>

#include "app/record_layout.h"

// Labels printed of one record at most, whatever its stored print run.
constexpr int16_t LABEL_RUN_MAX = 999;

// Every number typed into a form (the print settings and counts, the record's
// print run) is read by this: leading blanks and tabs skipped, an optional
// sign, digits up to the first other character, 0 when there are none;
// beyond the 16-bit range, the nearer end of it.
int16_t label_number(const char* text);
// The three groups of a stored 10-character phone: area code, exchange, number.
struct LabelPhone {
  char area[4];
  char exchange[4];
  char number[5];
};
LabelPhone label_split_phone(const char* phone);
// The record's name, title, company and address fields with their trailing
// blanks cut, as the panel and the printer show them.
void rec_trim_fields(AddressRecord& record);
