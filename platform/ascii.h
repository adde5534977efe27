// The one case fold of the program: the ASCII letters A-Z and a-z and
// nothing else.  Code page 437's accented letters and every other byte stay
// as they are, as the sorts, the search, the hot letters, the form pictures
// and the file-name match all expect.  Header only, with no state, so every
// layer can use it without calling into another.
#pragma once

constexpr bool ascii_is_upper(int c) { return c >= 'A' && c <= 'Z'; }
constexpr bool ascii_is_lower(int c) { return c >= 'a' && c <= 'z'; }
constexpr int ascii_lower(int c) { return ascii_is_upper(c) ? c + ('a' - 'A') : c; }
constexpr int ascii_upper(int c) { return ascii_is_lower(c) ? c - ('a' - 'A') : c; }

static_assert(ascii_lower('A') == 'a' && ascii_lower('z') == 'z' && ascii_lower('@') == '@' &&
              ascii_lower('[') == '[' && ascii_lower(0x8E) == 0x8E);
static_assert(ascii_upper('a') == 'A' && ascii_upper('Z') == 'Z' && ascii_upper('`') == '`' &&
              ascii_upper('{') == '{' && ascii_upper(0x84) == 0x84);
