// The picture walk and the typing rules shared by the two form units (field
// definition and drawing, and editing).  Every walk stops at the picture's
// NUL.
#pragma once
#include <cstdint>

// A single or double quote, which opens and closes a literal.
bool pic_is_quote(char c);
// From p, passes blanks and literals up to the next input element (a picture
// character or the "<" / "[" of a set) or the NUL; adds the literal
// characters passed to *literal_cols when it is not null.
const char* pic_skip_separators(const char* p, int* literal_cols);
// The character after the input element that starts at p (after the closing
// ">" or "]" of a set); the NUL itself for an unclosed set.
const char* pic_element_end(const char* p);
// The processing test of one input element: a set lists what it takes, an
// exclusion set what it refuses, a picture character answers through
// form_picture_accepts (a non-picture character refuses nothing).
bool pic_element_accepts(const char* element, int ch);
// The element's picture character, or 0 for a set or exclusion set.
int pic_element_char(const char* element);
// ch as typed at pos of a field whose text starts at first, converted by the
// position's picture character and the field's mode: "L", then "M", then "U".
int form_convert_char(int ch, int picture_char, int mode, const char* first, const char* pos);
