// Record and form text as the application reads and shows it: numbers typed
// into forms, the groups of a stored phone, fields trimmed for showing, and
// text from files and names made safe to show.  Knows the record layout and
// nothing of the screen, so klvtool uses it too.
#pragma once
#include <cstddef>
#include <cstdint>

#include "store/record_layout.h"

// Labels printed of one record at most, whatever its stored print run.
constexpr int LABEL_RUN_MAX = 999;

// Every number typed into a form (the print settings and counts, the record's
// print run) is read by this: leading blanks and tabs skipped, an optional
// sign, digits up to the first other character, 0 when there are none;
// beyond the 16-bit range, the nearer end of it.
int form_number(const char* text);
// The three groups of a stored 10-character phone: area code, exchange, number.
struct LabelPhone {
  char area[4];
  char exchange[4];
  char number[5];
};
LabelPhone label_split_phone(const char* phone);
// The record's trimmed fields (name, title, company, street, city) with
// their trailing blanks cut, as the panel shows them.
void rec_trim_fields(AddressRecord& record);
// A record as every printed product takes it (the text labels, the
// listings, sheet labels and envelopes, klvtool's too), the same as the
// panel shows it: each text field ends at its width, whatever another
// program left beyond it, the trimmed ones lose their trailing blanks, then
// each control byte becomes a blank, so no byte of a record can act on the
// printer.
void rec_prepare_for_print(AddressRecord& record);

// ================================================================ text made safe to show

// Text from a file or a name (a record's fields, a file name, a foreign
// contact) may hold control characters; shown or printed as they are they
// would act on the screen, the printer or the terminal.  Which characters
// count, by where the text goes:
enum ShownRule : uint8_t {
  SHOWN_CONTROLS,       // 00h-1Fh and 7Fh: names in windows, fields to the printer
  SHOWN_CONTROLS_C1,    // those and 80h-9Fh, for Unicode text (klvtool's messages)
  SHOWN_WINDOW_CONTROLS // only what window output acts on: BEL, BS, TAB, LF, CR
};
// True when the character c (a byte of code page 437, or a Unicode code
// point under SHOWN_CONTROLS_C1) must not be shown as it is.
bool txt_unsafe(uint32_t c, ShownRule rule);
// Copies at most count bytes of text (up to its NUL) into out of out_size
// bytes, each unsafe byte replaced by replacement, always NUL-ended; returns
// the bytes written.  out may be text itself, to make it safe in place.
size_t txt_shown(char* out, size_t out_size, const char* text, size_t count, ShownRule rule, char replacement);
// Copies src (null: nothing) into dst of size bytes, cut to fit, always
// NUL-ended when size is not 0.
void copy_text(char* dst, size_t size, const char* src);
