// A terminal's terminfo entry read from its compiled file (see terminfo.h).
#include "platform/terminfo.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

constexpr int LEGACY_MAGIC = 0432;  // 16-bit numbers
constexpr int WIDE_MAGIC = 01036;   // 32-bit numbers
constexpr size_t HEADER = 12, EXT_HEADER = 10;

int read16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }
int read32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

size_t even(size_t at) { return at + (at & 1); }

// Where the parts of one section lie (the base one or the extended one),
// counts checked, or false when they run past the end.
bool lay_out(const TinfoEntry& e, size_t at, int bools, int nums, int strs, size_t* nums_at, size_t* strs_at,
             size_t* end) {
  if (bools < 0 || nums < 0 || strs < 0) return false;
  *nums_at = even(at + static_cast<size_t>(bools));
  *strs_at = *nums_at + static_cast<size_t>(nums) * (e.wide_numbers ? 4 : 2);
  *end = *strs_at + static_cast<size_t>(strs) * 2;
  return *end <= e.size;
}

// A string of a table: offset -1 is absent, -2 cancelled, anything else
// outside the table is not a string either.
const char* table_string(const uint8_t* table, size_t table_size, int offset) {
  if (offset < 0 || static_cast<size_t>(offset) >= table_size) return nullptr;
  return reinterpret_cast<const char*>(table + offset);
}

// A string table of size bytes at `at` lies within the file and its last
// string ends within it, so every string read from it does.
bool table_fits(const TinfoEntry& e, size_t at, size_t size) {
  return at + size <= e.size && (size == 0 || e.data[at + size - 1] == 0);
}

int number_at(const TinfoEntry& e, size_t at, int i) {
  const int n = e.wide_numbers ? read32(e.data + at + 4 * static_cast<size_t>(i)) : read16(e.data + at + 2 * static_cast<size_t>(i));
  return n < 0 ? -1 : n;
}

// The extended part's i-th string (checked by the caller against its count).
const char* ext_string_at(const TinfoEntry& e, int i) {
  return table_string(e.data + e.ext_table_at, e.ext_table_size, read16(e.data + e.ext_strs_at + 2 * static_cast<size_t>(i)));
}

// How many extended capabilities of a kind ('b', 'n' or 's') the entry has.
int ext_count(const TinfoEntry& e, char kind) {
  return kind == 'b' ? e.ext_bool_count : kind == 'n' ? e.ext_num_count : e.ext_str_count;
}

bool parse_extended(TinfoEntry* e, size_t at) {
  if (at >= e->size) return true;  // the entry has no extended part
  if (at + EXT_HEADER > e->size) return false;
  const uint8_t* h = e->data + at;
  const int bools = read16(h), nums = read16(h + 2), strs = read16(h + 4), table = read16(h + 8);
  size_t end;
  e->ext_bools_at = at + EXT_HEADER;
  if (table < 0 || !lay_out(*e, e->ext_bools_at, bools, nums, strs, &e->ext_nums_at, &e->ext_strs_at, &end))
    return false;
  e->ext_names_at = end;
  e->ext_table_at = end + static_cast<size_t>(bools + nums + strs) * 2;
  e->ext_table_size = static_cast<size_t>(table);
  if (!table_fits(*e, e->ext_table_at, e->ext_table_size)) return false;
  e->ext_bool_count = bools;
  e->ext_num_count = nums;
  e->ext_str_count = strs;
  // The names follow the last of the strings' values.
  size_t base = 0;
  for (int i = 0; i < strs; ++i)
    if (const char* s = ext_string_at(*e, i))
      base = std::max(base, static_cast<size_t>(s - reinterpret_cast<const char*>(e->data + e->ext_table_at)) + std::strlen(s) + 1);
  e->ext_names_base = base;
  return true;
}

// The extended capability of that kind and name: its place, or -1.
int ext_index(const TinfoEntry& e, char kind, const char* name) {
  const int count = ext_count(e, kind);
  for (int i = 0; i < count; ++i)
    if (const char* n = tinfo_entry_ext_name(e, kind, i); n && std::strcmp(n, name) == 0) return i;
  return -1;
}

const TinfoName* standard_name(const char* name) {
  for (size_t i = 0; i < tinfo_name_count; ++i)
    if (tinfo_names[i].name[0] == name[0] && std::strcmp(tinfo_names[i].name, name) == 0) return &tinfo_names[i];
  return nullptr;
}

}  // namespace

const TinfoName tinfo_names[] = {
  // flags
  {"am", 'b', 1}, {"xenl", 'b', 4}, {"gn", 'b', 6}, {"hc", 'b', 7}, {"npc", 'b', 25},
  // numbers
  {"cols", 'n', 0}, {"lines", 'n', 2}, {"colors", 'n', 13},
  // strings the screen sends
  {"bel", 's', 1}, {"clear", 's', 5}, {"cup", 's', 10}, {"civis", 's', 13},
  {"cub1", 's', 14}, {"cnorm", 's', 16}, {"blink", 's', 26}, {"bold", 's', 27}, {"smcup", 's', 28},
  {"rev", 's', 34}, {"smul", 's', 36}, {"sgr0", 's', 39}, {"rmcup", 's', 40}, {"rmkx", 's', 88},
  {"smkx", 's', 89}, {"pad", 's', 104}, {"rc", 's', 126}, {"sc", 's', 128}, {"smam", 's', 151}, {"rmam", 's', 152}, {"setaf", 's', 359},
  {"setab", 's', 360},
  // strings the keys send
  {"kbs", 's', 55}, {"kdch1", 's', 59}, {"kcud1", 's', 61}, {"kf1", 's', 66}, {"kf10", 's', 67},
  {"kf2", 's', 68}, {"kf3", 's', 69}, {"kf4", 's', 70}, {"kf5", 's', 71}, {"kf6", 's', 72}, {"kf7", 's', 73},
  {"kf8", 's', 74}, {"kf9", 's', 75}, {"khome", 's', 76}, {"kich1", 's', 77}, {"kcub1", 's', 79},
  {"knp", 's', 81}, {"kpp", 's', 82}, {"kcuf1", 's', 83}, {"kcuu1", 's', 87}, {"kcbt", 's', 148},
  {"kend", 's', 164}, {"kent", 's', 165}, {"kf11", 's', 216}, {"kf12", 's', 217}, {"kmous", 's', 355},
};
const size_t tinfo_name_count = sizeof tinfo_names / sizeof tinfo_names[0];

bool tinfo_parse(TinfoEntry* e) {
  e->ext_bool_count = e->ext_num_count = e->ext_str_count = 0;
  if (e->size < HEADER) return false;
  const int magic = read16(e->data);
  if (magic != LEGACY_MAGIC && magic != WIDE_MAGIC) return false;
  e->wide_numbers = magic == WIDE_MAGIC;
  const int names = read16(e->data + 2), bools = read16(e->data + 4), nums = read16(e->data + 6),
            strs = read16(e->data + 8), table = read16(e->data + 10);
  if (names < 0 || table < 0) return false;
  e->bools_at = HEADER + static_cast<size_t>(names);
  size_t end;
  if (!lay_out(*e, e->bools_at, bools, nums, strs, &e->nums_at, &e->strs_at, &end)) return false;
  e->table_at = end;
  e->table_size = static_cast<size_t>(table);
  if (!table_fits(*e, e->table_at, e->table_size)) return false;
  e->bool_count = bools;
  e->num_count = nums;
  e->str_count = strs;
  return parse_extended(e, even(e->table_at + e->table_size));
}

const char* tinfo_entry_str_at(const TinfoEntry& e, int i) {
  if (i < 0 || i >= e.str_count) return nullptr;
  return table_string(e.data + e.table_at, e.table_size, read16(e.data + e.strs_at + 2 * static_cast<size_t>(i)));
}
int tinfo_entry_num_at(const TinfoEntry& e, int i) {
  return (i < 0 || i >= e.num_count) ? -1 : number_at(e, e.nums_at, i);
}
bool tinfo_entry_flag_at(const TinfoEntry& e, int i) {
  return i >= 0 && i < e.bool_count && e.data[e.bools_at + static_cast<size_t>(i)] == 1;
}

const char* tinfo_entry_ext_name(const TinfoEntry& e, char kind, int i) {
  if (i < 0 || i >= ext_count(e, kind)) return nullptr;
  const int before = kind == 'b' ? 0 : kind == 'n' ? e.ext_bool_count : e.ext_bool_count + e.ext_num_count;
  const int offset = read16(e.data + e.ext_names_at + 2 * static_cast<size_t>(before + i));
  if (offset < 0 || e.ext_names_base + static_cast<size_t>(offset) >= e.ext_table_size) return nullptr;
  return reinterpret_cast<const char*>(e.data + e.ext_table_at + e.ext_names_base + static_cast<size_t>(offset));
}

const char* tinfo_entry_str(const TinfoEntry& e, const char* name) {
  if (const TinfoName* n = standard_name(name)) return n->kind == 's' ? tinfo_entry_str_at(e, n->index) : nullptr;
  const int i = ext_index(e, 's', name);
  return i < 0 ? nullptr : ext_string_at(e, i);
}

int tinfo_entry_num(const TinfoEntry& e, const char* name) {
  if (const TinfoName* n = standard_name(name)) return n->kind == 'n' ? tinfo_entry_num_at(e, n->index) : -1;
  const int i = ext_index(e, 'n', name);
  return i < 0 ? -1 : number_at(e, e.ext_nums_at, i);
}

bool tinfo_entry_flag(const TinfoEntry& e, const char* name) {
  if (const TinfoName* n = standard_name(name)) return n->kind == 'b' && tinfo_entry_flag_at(e, n->index);
  const int i = ext_index(e, 'b', name);
  return i >= 0 && e.data[e.ext_bools_at + static_cast<size_t>(i)] == 1;
}

// ---------------------------------------------------------------- finding the file

namespace {

// Reads dir/<first letter>/term whole into the entry: found, not there, or
// there but no entry.
TinfoFind read_from(const char* dir, size_t dir_len, const char* term, TinfoEntry* e) {
  char path[4096];
  const size_t term_len = std::strlen(term);
  if (dir_len + term_len + 4 > sizeof path) return TINFO_NOT_FOUND;
  std::memcpy(path, dir, dir_len);
  char* at = path + dir_len;
  *at++ = '/';
  *at++ = term[0];
  *at++ = '/';
  std::memcpy(at, term, term_len + 1);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return TINFO_NOT_FOUND;
  e->size = 0;
  for (;;) {
    const ssize_t r = read(fd, e->data + e->size, sizeof e->data - e->size);
    if (r > 0) e->size += static_cast<size_t>(r);
    if (r == 0 || e->size == sizeof e->data) break;
    if (r < 0 && errno != EINTR) break;
  }
  close(fd);
  return tinfo_parse(e) ? TINFO_FOUND : TINFO_DAMAGED;
}

constexpr char SYSTEM_DIRS[][20] = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};

TinfoFind read_from_system(const char* term, TinfoEntry* e) {
  for (const char* dir : SYSTEM_DIRS)
    if (TinfoFind f = read_from(dir, std::strlen(dir), term, e); f != TINFO_NOT_FOUND) return f;
  return TINFO_NOT_FOUND;
}

}  // namespace

TinfoFind tinfo_read_entry(const char* term, const char* terminfo_dir, const char* home, const char* terminfo_dirs,
                           TinfoEntry* e) {
  // A name is a file name in the directory of its first letter, no path.
  if (!term || !*term || std::strchr(term, '/') || std::strcmp(term, ".") == 0 || std::strcmp(term, "..") == 0)
    return TINFO_NOT_FOUND;
  if (terminfo_dir && *terminfo_dir)
    if (TinfoFind f = read_from(terminfo_dir, std::strlen(terminfo_dir), term, e); f != TINFO_NOT_FOUND) return f;
  if (home && *home) {
    constexpr char SUB[] = "/.terminfo";
    char dir[4096];
    const size_t n = std::strlen(home);
    if (n + sizeof SUB <= sizeof dir) {
      std::memcpy(dir, home, n);
      std::memcpy(dir + n, SUB, sizeof SUB);
      if (TinfoFind f = read_from(dir, n + sizeof SUB - 1, term, e); f != TINFO_NOT_FOUND) return f;
    }
  }
  if (terminfo_dirs) {
    for (const char* at = terminfo_dirs;;) {
      const char* colon = std::strchr(at, ':');
      const size_t len = colon ? static_cast<size_t>(colon - at) : std::strlen(at);
      const TinfoFind f = len == 0 ? read_from_system(term, e) : read_from(at, len, term, e);
      if (f != TINFO_NOT_FOUND) return f;
      if (!colon) break;
      at = colon + 1;
    }
  }
  return read_from_system(term, e);
}

// ---------------------------------------------------------------- parameters

namespace {

// The evaluation stack of the terminfo language; popping an empty one
// gives 0.
struct Stack {
  int v[20];
  int n = 0;
  void push(int x) {
    if (n < 20) v[n++] = x;
  }
  int pop() { return n > 0 ? v[--n] : 0; }
};

// Skips past the %e (when else_too) or %; that ends the current part of a
// condition, nested conditions stepped over; returns where to go on.
const char* skip_part(const char* s, bool else_too) {
  int level = 0;
  for (; *s; ++s) {
    if (*s != '%' || !s[1]) continue;
    ++s;
    if (*s == '?') ++level;
    else if (*s == ';' && level-- == 0) return s;
    else if (*s == 'e' && else_too && level == 0) return s;
  }
  return s - 1;
}

int arithmetic(char op, int a, int b) {
  switch (op) {
    case '+': return static_cast<int>(static_cast<unsigned>(a) + static_cast<unsigned>(b));
    case '-': return static_cast<int>(static_cast<unsigned>(a) - static_cast<unsigned>(b));
    case '*': return static_cast<int>(static_cast<unsigned>(a) * static_cast<unsigned>(b));
    case '/': return (b == 0 || (a == INT_MIN && b == -1)) ? 0 : a / b;
    case 'm': return (b == 0 || (a == INT_MIN && b == -1)) ? 0 : a % b;
    case '&': return a & b;
    case '|': return a | b;
    case '^': return a ^ b;
    case '=': return a == b;
    case '<': return a < b;
    case '>': return a > b;
    case 'A': return a && b;
    case 'O': return a || b;
  }
  return 0;
}

// %[[:]flags][width[.precision]]conversion: s points at the first byte
// after %; returns the last byte taken, or null when it is no format.
const char* format(const char* s, Stack* stack, std::string* out) {
  char conversion[32] = {'%'};
  size_t n = 1;
  const bool colon = *s == ':';
  if (colon) ++s;
  while (std::strchr(colon ? "-+# " : "# ", *s) && *s && n < 8) conversion[n++] = *s++;
  while (*s >= '0' && *s <= '9' && n < 16) conversion[n++] = *s++;
  if (*s == '.') {
    conversion[n++] = *s++;
    while (*s >= '0' && *s <= '9' && n < 24) conversion[n++] = *s++;
  }
  if (!*s || !std::strchr("doxXs", *s)) return nullptr;
  const int v = stack->pop();
  if (*s == 's') return s;  // no string parameters are passed
  conversion[n++] = *s;
  conversion[n] = 0;
  char buf[64];
  // conversion holds only the flag, digit and conversion bytes taken above.
  const int len = std::snprintf(buf, sizeof buf, conversion, v);
  if (len > 0) out->append(buf, static_cast<size_t>(len) < sizeof buf ? static_cast<size_t>(len) : sizeof buf - 1);
  return s;
}

}  // namespace

void tinfo_expand(std::string* out, const char* cap, const int params[9], int statics[26]) {
  int p[9];
  std::memcpy(p, params, sizeof p);
  int vars[26] = {};
  Stack stack;
  // A string that names no parameter (written for termcap) takes the first
  // two from the stack in their order, and %i then adds one to both there.
  const bool termcap = !std::strstr(cap, "%p");
  if (termcap) {
    stack.push(p[1]);
    stack.push(p[0]);
  }
  for (const char* s = cap; *s; ++s) {
    if (*s != '%') {
      out->push_back(*s);
      continue;
    }
    const char c = *++s;
    if (!c) break;
    switch (c) {
      case '%': out->push_back('%'); break;
      case 'c': {
        const int v = stack.pop();
        out->push_back(v == 0 ? '\x80' : static_cast<char>(v));  // a NUL would end the string
        break;
      }
      case 'p':
        if (s[1] >= '1' && s[1] <= '9') stack.push(p[*++s - '1']);
        break;
      case 'P':
      case 'g':
        if (s[1] >= 'a' && s[1] <= 'z') {
          int& var = vars[*++s - 'a'];
          if (c == 'P') var = stack.pop();
          else stack.push(var);
        } else if (s[1] >= 'A' && s[1] <= 'Z') {
          int& var = statics[*++s - 'A'];
          if (c == 'P') var = stack.pop();
          else stack.push(var);
        }
        break;
      case '\'':
        if (s[1]) {
          stack.push(static_cast<unsigned char>(*++s));
          if (s[1] == '\'') ++s;
        }
        break;
      case '{': {
        int v = 0;
        while (s[1] >= '0' && s[1] <= '9') v = v * 10 + (*++s - '0');
        if (s[1] == '}') ++s;
        stack.push(v);
        break;
      }
      case 'l': stack.pop(); stack.push(0); break;
      case '!': stack.push(!stack.pop()); break;
      case '~': stack.push(~stack.pop()); break;
      case 'i':
        ++p[0];
        ++p[1];
        if (termcap) {
          stack.v[0] = p[0];
          stack.v[1] = p[1];
        }
        break;
      case '?': case ';': break;
      case 't':
        if (!stack.pop()) s = skip_part(s + 1, true);
        break;
      case 'e': s = skip_part(s + 1, false); break;
      default:
        if (std::strchr("+-*/m&|^=<>AO", c)) {
          const int b = stack.pop(), a = stack.pop();
          stack.push(arithmetic(c, a, b));
        } else if (const char* end = format(s, &stack, out)) {
          s = end;
        }
        break;
    }
  }
}

// ---------------------------------------------------------------- padding

TinfoPadding tinfo_padding(const TinfoEntry& e, long baud) {
  const char* pad = tinfo_entry_str(e, "pad");
  return {tinfo_entry_flag(e, "npc"), pad ? pad[0] : '\0', baud};
}

void tinfo_pad(std::string* out, const char* cap, const TinfoPadding& padding) {
  for (const char* s = cap; *s; ++s) {
    if (s[0] != '$' || s[1] != '<') {
      out->push_back(*s);
      // A $ before anything but < goes with the byte after it.
      if (s[0] == '$' && s[1]) out->push_back(*++s);
      continue;
    }
    // $<digits[.digit]{*|/}> ; anything else is sent as it stands.
    if (!((s[2] >= '0' && s[2] <= '9') || s[2] == '.') || !std::strchr(s + 2, '>')) {
      out->append("$<");
      ++s;
      continue;
    }
    s += 2;
    long long tenths = 0;
    for (; *s >= '0' && *s <= '9'; ++s)
      if (tenths <= INT_MAX) tenths = tenths * 10 + (*s - '0');
    tenths *= 10;
    if (*s == '.') {
      ++s;
      if (*s >= '0' && *s <= '9') tenths += *s++ - '0';
      while (*s >= '0' && *s <= '9') ++s;
    }
    while (*s == '*' || *s == '/') ++s;  // one line affected: * changes nothing; / is delayed anyway
    const long long ms = tenths / 10;
    if (ms > 0 && ms <= INT_MAX / 10 && !padding.no_pad_char && padding.baud > 0)
      out->append(static_cast<size_t>(ms * padding.baud / 9000), padding.pad);
    if (!*s) break;  // the byte after the delay (its >) is taken with it
  }
}

long tinfo_baud(unsigned code) {
  static constexpr struct {
    speed_t code;
    long baud;
  } SPEEDS[] = {
    {B0, 0},         {B50, 50},         {B75, 75},         {B110, 110},       {B134, 134},
    {B150, 150},     {B200, 200},       {B300, 300},       {B600, 600},       {B1200, 1200},
    {B1800, 1800},   {B2400, 2400},     {B4800, 4800},     {B9600, 9600},     {B19200, 19200},
    {B38400, 38400}, {B57600, 57600},   {B115200, 115200}, {B230400, 230400}, {B460800, 460800},
    {B500000, 500000}, {B576000, 576000}, {B921600, 921600}, {B1000000, 1000000}, {B1152000, 1152000},
    {B1500000, 1500000}, {B2000000, 2000000}, {B2500000, 2500000}, {B3000000, 3000000},
    {B3500000, 3500000}, {B4000000, 4000000},
  };
  for (const auto& s : SPEEDS)
    if (s.code == code) return s.baud;
  return 0;
}
