// Terminal input to BIOS key codes.
//
// Keys a terminal cannot tell apart, and what we make of them:
// - Enter and Ctrl-Enter (and Ctrl-M) all send CR: CR is Enter 1C0D.  LF,
//   which every terminal sends for Ctrl-J, is Ctrl-Enter 1C0A, and so are the
//   extended forms \E[27;5;13~ (xterm modifyOtherKeys) and \E[13;5u (tmux
//   extended keys).
// - Tab, Ctrl-I and (on the Linux console) Shift-Tab send TAB: Tab 0F09.
// - BackSpace and Ctrl-BackSpace (Ctrl-H) send 7Fh and 08h: the byte equal to
//   the entry's kbs is BackSpace 0E08, the other one Ctrl-BackSpace 0E7F.
// - Esc, Ctrl-[ and the start of every sequence send ESC: an ESC with
//   nothing after it for KD_ESC_DELAY_MS is Esc 011B; ESC then a letter
//   within that time is the Alt-letter (so Esc typed quickly before a
//   letter reads as Alt); ESC ESC is Esc and the second ESC starts anew.
// - Alt-Shift-O sends \EO, the start of the keypad and F1-F4 forms: \EO
//   alone, once the delay has passed, is Alt-O.
// - On the Linux console Ctrl with the cursor and editing keys sends the
//   plain key's bytes, and Shift-F1/F2 send F11/F12: they read as those.
// - xterm's default Alt sends the character plus 80h, as UTF-8: Alt-a reads
//   as a typed "a acute" (00A0); the terminal layer asks xterm for the ESC
//   prefix instead.
// - Where the terminal speaks a disambiguated keyboard protocol (the terminal
//   layer asks at start-up and turns it on), the keys above arrive apart:
//
//     key              kitty flag 1 (\E[>1u)   modifyOtherKeys 2 (\E[>4;2m)   tmux 3.3a, extended-keys on
//     Ctrl-Enter 1C0A  \E[13;5u               \E[27;5;13~                    \E[13;5u
//     Ctrl-BkSp 0E7F   \E[127;5u              \E[27;5;127~ (or 8)            \E[127;5u
//     Esc 011B         \E[27u, no delay       \E (the delay stays)           \E (the delay stays)
//     Shift-Tab 0F00   \E[9;2u                \E[Z                           \E[Z (\E[9;2u from send-keys S-Tab)
//     Ctrl-A 1E01      \E[97;5u               \E[27;5;97~                    ^A
//     Alt-A 1E00       \E[97;3u               \E[27;3;97~                    \Ea
//     Ctrl-Left 7300   \E[1;5D (as before)    \E[1;5D                        \E[1;5D
//     F1 3B00          \E[P (F2 \E[Q, F4 \E[S) \EOP                           \EOP
//
//   Both forms (\E[key;mods u and \E[27;mods;key ~; mods = 1 + 1 Shift, 2
//   Alt, 4 Ctrl, lock bits ignored) are decoded whatever was turned on, so
//   also from a tmux with extended-keys always.  A key that Super, Hyper or
//   Meta modify has no PC code and is ignored.  Ctrl-H, Ctrl-I, Ctrl-J and
//   Ctrl-M read as the keys their bytes are (Ctrl-BackSpace or BackSpace,
//   Tab, Ctrl-Enter, Enter), as everywhere else, so Ctrl-J still completes a
//   form.  The answers to the start-up queries (\E[?flags u, \E[>4;v m and
//   the device attributes \E[?...c, \E[>...c) are replies, never keys.
// - Keypad Enter is Enter; the keypad with NumLock off gives the editing
//   keys, keypad 5 nothing.
// Single-byte strings of a terminfo entry (some old entries say kcub1=^H)
// are not taken: control bytes always follow the fixed rules below.
#include "platform/keydecode.h"

#include <cstring>

#include "platform/cp437.h"
#include "platform/keycodes.h"
#include "platform/utf8.h"

namespace {

constexpr uint8_t ESC = 0x1B;

// Scan codes of printable ASCII 20h-7Eh on a US keyboard.
constexpr uint8_t ASCII_SCAN[95] = {
  0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // 2_
  0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 3_
  0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // 4_
  0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // 5_
  0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // 6_
  0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // 7_
};

// Control bytes 00h-1Fh.  08h (BackSpace) and 1Bh (ESC) are decided
// elsewhere; 09h, 0Ah and 0Dh are the keys that send them.
constexpr uint16_t CONTROL_KEYS[32] = {
  0x0300, 0x1E01, 0x3002, 0x2E03, 0x2004, 0x1205, 0x2106, 0x2207,  // ^@ ^A-^G
  0x0000, KEY_TAB,  KEY_CTRL_ENTER, 0x250B, 0x260C, KEY_ENTER, 0x310E, 0x180F,  // ^H-^O
  0x1910, 0x1011, 0x1312, 0x1F13, 0x1414, 0x1615, 0x2F16, 0x1117,  // ^P-^W
  0x2D18, 0x1519, 0x2C1A, KEY_ESC,  0x2B1C, 0x1B1D, 0x071E, 0x0C1F,  // ^X-^Z ^[ ^\ ^] ^^ ^_
};

struct Form {
  const char* bytes;
  uint16_t key;
};

// Every form the common terminals send (xterm, tmux, screen, the Linux
// console, rxvt, with and without keypad mode), recognised whatever TERM
// says.  None is a prefix of another.
constexpr Form FIXED_FORMS[] = {
  // cursor keys: keypad mode, then normal mode and the Linux console
  {"\x1BOA", 0x4800}, {"\x1BOB", 0x5000}, {"\x1BOD", 0x4B00}, {"\x1BOC", 0x4D00},
  {"\x1B[A", 0x4800}, {"\x1B[B", 0x5000}, {"\x1B[D", 0x4B00}, {"\x1B[C", 0x4D00},
  {"\x1B[1;5D", 0x7300}, {"\x1B[1;5C", 0x7400}, {"\x1BOd", 0x7300}, {"\x1BOc", 0x7400},
  // Home, End and their Ctrl forms
  {"\x1BOH", 0x4700}, {"\x1BOF", 0x4F00}, {"\x1B[H", 0x4700}, {"\x1B[F", 0x4F00},
  {"\x1B[1~", 0x4700}, {"\x1B[4~", 0x4F00}, {"\x1B[7~", 0x4700}, {"\x1B[8~", 0x4F00},
  {"\x1B[1;5H", 0x7700}, {"\x1B[1;5F", 0x7500}, {"\x1B[7^", 0x7700}, {"\x1B[8^", 0x7500},
  // PgUp, PgDn, Ins, Del
  {"\x1B[5~", 0x4900}, {"\x1B[6~", 0x5100}, {"\x1B[5;5~", 0x8400}, {"\x1B[6;5~", 0x7600},
  {"\x1B[5^", 0x8400}, {"\x1B[6^", 0x7600}, {"\x1B[2~", 0x5200}, {"\x1B[3~", 0x5300},
  // function keys: xterm, rxvt F1-F4, the Linux console F1-F5
  {"\x1BOP", 0x3B00}, {"\x1BOQ", 0x3C00}, {"\x1BOR", 0x3D00}, {"\x1BOS", 0x3E00},
  {"\x1B[11~", 0x3B00}, {"\x1B[12~", 0x3C00}, {"\x1B[13~", 0x3D00}, {"\x1B[14~", 0x3E00},
  {"\x1B[[A", 0x3B00}, {"\x1B[[B", 0x3C00}, {"\x1B[[C", 0x3D00}, {"\x1B[[D", 0x3E00},
  {"\x1B[[E", 0x3F00}, {"\x1B[15~", 0x3F00}, {"\x1B[17~", 0x4000}, {"\x1B[18~", 0x4100},
  {"\x1B[19~", 0x4200}, {"\x1B[20~", 0x4300}, {"\x1B[21~", 0x4400}, {"\x1B[23~", 0x8500},
  {"\x1B[24~", 0x8600},
  // kitty's F1, F2 and F4 once its protocol is on (its F3 is \E[13~)
  {"\x1B[P", 0x3B00}, {"\x1B[Q", 0x3C00}, {"\x1B[S", 0x3E00},
  // Shift-Tab (its extended forms, like Ctrl-Enter's, are read by extended_key)
  {"\x1B[Z", KEY_SHIFT_TAB}, {"\x1B\t", KEY_SHIFT_TAB},
  // the keypad with NumLock off
  {"\x1BOM", KEY_ENTER}, {"\x1BOk", 0x0D2B}, {"\x1BOm", 0x0C2D}, {"\x1BOj", 0x092A},
  {"\x1BOo", 0x352F}, {"\x1BOl", 0x332C}, {"\x1BOX", 0x0D3D}, {"\x1BOp", 0x5200},
  {"\x1BOq", 0x4F00}, {"\x1BOr", 0x5000}, {"\x1BOs", 0x5100}, {"\x1BOt", 0x4B00},
  {"\x1BOv", 0x4D00}, {"\x1BOw", 0x4700}, {"\x1BOx", 0x4800}, {"\x1BOy", 0x4900},
  {"\x1BOn", 0x5300},
};

KeyDecodeResult key(uint16_t code, size_t used) { return {KD_KEY, code, used, {}}; }
KeyDecodeResult ignore(size_t used) { return {KD_IGNORE, 0, used, {}}; }
constexpr KeyDecodeResult NEED_MORE{KD_MORE, 0, 0, {}};

// How a table string stands against the front of the input.
enum Match { NONE, PARTIAL, FULL };
Match match(const char* s, size_t len, const uint8_t* buf, size_t n) {
  size_t k = n < len ? n : len;
  if (std::memcmp(s, buf, k) != 0) return NONE;
  return n >= len ? FULL : PARTIAL;
}

// The UTF-8 character at buf: KD_KEY with its code point in *cp and its
// length in *used, KD_IGNORE with *used = the broken bytes, or KD_MORE.
// A character cut short by the end of the input is waited for, or, when
// the input is final, dropped whole.
KeyDecodeKind utf8_char(const uint8_t* buf, size_t n, bool final, char32_t* cp, size_t* used) {
  const Utf8Char c = utf8_decode(buf, n);
  *used = c.used;
  if (c.status == UTF8_TRUNCATED) return final ? KD_IGNORE : KD_MORE;
  if (c.status == UTF8_MALFORMED) return KD_IGNORE;
  *cp = c.cp;
  return KD_KEY;
}

// A single byte other than ESC, as the rules for control bytes read it.
uint16_t byte_key(const KeyDecoder& d, uint8_t c) {
  if (c == d.backspace) return KEY_BACKSPACE;
  if (c == 0x08 || c == 0x7F) return KEY_CTRL_BACKSPACE;
  if (c < 0x20) return CONTROL_KEYS[c];
  return kd_ascii_key(c);
}

// The control byte Ctrl gives with a printable key, 0xFF for none (the key
// then reads as itself, as the terminals send it without a protocol).
uint8_t ctrl_byte(char32_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 1);
  if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(c - 'A' + 1);
  switch (c) {
    case '@': case ' ': case '2': return 0x00;
    case '[': return ESC;
    case '\\': return 0x1C;
    case ']': return 0x1D;
    case '^': case '6': return 0x1E;
    case '_': case '/': return 0x1F;
    default: return 0xFF;
  }
}

// A key of a disambiguated protocol: its Unicode code (kitty's key code, or
// modifyOtherKeys' character) and the modifiers as sent (1 + bits).  0 when
// the key has no PC code.
uint16_t extended_key(const KeyDecoder& d, char32_t code, uint32_t mods) {
  const uint32_t m = (mods ? mods - 1 : 0) & ~(64u | 128u);  // Caps Lock, Num Lock
  if (m & ~7u) return 0;                                      // Super, Hyper, Meta
  const bool shift = m & 1, alt = m & 2, ctrl = m & 4;
  switch (code) {
    case 13: return ctrl ? KEY_CTRL_ENTER : KEY_ENTER;
    case 9: return shift ? KEY_SHIFT_TAB : KEY_TAB;
    case 8: case 127: return ctrl ? KEY_CTRL_BACKSPACE : KEY_BACKSPACE;
    case 27: return KEY_ESC;
    default: break;
  }
  if (ctrl && alt) return 0;  // as ESC and a control byte: ignored
  const bool letter = (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z');
  if (alt) return letter ? static_cast<uint16_t>(kd_ascii_key(static_cast<uint8_t>(code)) & 0xFF00) : 0;
  if (ctrl && code < 0x7F) {
    const uint8_t b = ctrl_byte(code);
    if (b != 0xFF) return byte_key(d, b);
  }
  if (code >= 0x20 && code < 0x7F) {
    uint8_t c = static_cast<uint8_t>(code);
    if (shift && c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
    return kd_ascii_key(c);
  }
  if (code < 0x20 || ctrl) return 0;
  const int b = cp437_from_unicode(code);
  return b > 0 ? static_cast<uint16_t>(b) : 0;
}

// The numbers of a control sequence's parameters: fields split by ";", each
// the first of its ":" parts (empty: -1); the first four are kept, *count
// tells how many there were.  False when a field holds anything else or a
// number is too long.
bool csi_numbers(const uint8_t* p, size_t n, int32_t v[4], int* count) {
  int k = 0;
  int32_t cur = -1;
  bool sub = false;
  for (size_t i = 0; i <= n; ++i) {
    const uint8_t c = i < n ? p[i] : ';';
    if (c == ';') {
      if (k < 4) v[k] = cur;
      ++k;
      cur = -1;
      sub = false;
    } else if (c == ':') {
      sub = true;
    } else if (c >= '0' && c <= '9') {
      if (sub) continue;
      if (cur > 99999999) return false;
      cur = (cur < 0 ? 0 : cur * 10) + (c - '0');
    } else {
      return false;
    }
  }
  for (int j = k; j < 4; ++j) v[j] = -1;
  *count = k;
  return true;
}

// A finished control sequence \E[ p final that is a key of a disambiguated
// protocol or the answer to a query: fills r and says so.
bool csi_special(const KeyDecoder& d, const uint8_t* p, size_t n, uint8_t final_byte, KeyDecodeResult* r) {
  const uint8_t marker = n && (p[0] == '?' || p[0] == '>') ? p[0] : 0;
  int32_t v[4];
  int count = 0;
  if (!csi_numbers(p + (marker ? 1 : 0), n - (marker ? 1 : 0), v, &count)) return false;
  auto reply = [r](KeyDecodeReply what, int32_t value) {
    r->kind = KD_REPLY;
    r->reply = what;
    r->value = value;
    return true;
  };
  if (marker == '?' && final_byte == 'u') return reply(KR_KITTY, v[0]);
  if (marker == '?' && final_byte == 'c') return reply(KR_DA1, v[0]);
  if (marker == '>' && final_byte == 'c') return reply(KR_DA2, v[0]);
  if (marker == '>' && final_byte == 'm' && v[0] == 4) return reply(KR_MODKEYS, count > 1 ? v[1] : -1);
  if (marker) return false;
  int32_t code, mods;
  if (final_byte == 'u' && count <= 3 && v[0] >= 0) {
    code = v[0];
    mods = count > 1 ? v[1] : 1;
    // kitty's event type (press 1, repeat 2, release 3) rides on the
    // modifiers; only presses and repeats are keys.
    for (size_t i = 0, field = 0; i < n; ++i) {
      if (p[i] == ';') ++field;
      if (field == 1 && p[i] == ':' && i + 1 < n && p[i + 1] == '3') {
        r->kind = KD_IGNORE;
        return true;
      }
    }
  } else if (final_byte == '~' && count == 3 && v[0] == 27 && v[2] >= 0) {
    code = v[2];
    mods = v[1];
  } else {
    return false;
  }
  const uint16_t k = extended_key(d, static_cast<char32_t>(code), static_cast<uint32_t>(mods < 0 ? 1 : mods));
  r->kind = k ? KD_KEY : KD_IGNORE;
  r->key = k;
  return true;
}

// A whole mouse report's numbers: "b;x;y" between "\E[<" and M/m.
bool sgr_mouse(const uint8_t* p, size_t n, MouseReport* m) {
  int v[3] = {0, 0, 0}, k = 0;
  bool digit = false;
  for (size_t i = 0; i < n; ++i) {
    if (p[i] >= '0' && p[i] <= '9') {
      if (v[k] > 9999) return false;
      v[k] = v[k] * 10 + (p[i] - '0');
      digit = true;
    } else if (p[i] == ';' && digit && k < 2) {
      ++k;
      digit = false;
    } else {
      return false;
    }
  }
  if (k != 2 || !digit) return false;
  m->button = v[0];
  m->col = v[1];
  m->row = v[2];
  return true;
}

// Everything after "\E[": a control sequence to skip, a mouse report, or
// the Linux console's "\E[[" + one byte.
KeyDecodeResult csi(const KeyDecoder& d, const uint8_t* buf, size_t n, bool final) {
  if (n < 3) return final ? ignore(n) : NEED_MORE;
  if (buf[2] == '[') {  // Linux console function key forms
    if (n < 4) return final ? ignore(n) : NEED_MORE;
    return ignore(4);
  }
  if (buf[2] == 'M') {  // X10 mouse report: three bytes of 32 + value
    if (n < 6) return final ? ignore(n) : NEED_MORE;
    KeyDecodeResult r{KD_MOUSE, 0, 6, {}};
    int b = buf[3] - 32;
    r.mouse.button = b;
    r.mouse.col = buf[4] - 32;
    r.mouse.row = buf[5] - 32;
    // The old form tells a release only as "button 3", whichever it was.
    r.mouse.release = (b & 0x23) == 3;
    return r;
  }
  bool digits_only = true;
  const size_t limit = buf[2] == '?' || buf[2] == '>' ? KD_MAX_REPLY : KD_MAX_SEQUENCE;
  for (size_t i = 2; i < n; ++i) {
    uint8_t c = buf[i];
    if (i >= limit) return ignore(i);
    if (c == '$' && digits_only && i > 2) return ignore(i + 1);  // rxvt Shift forms
    if (c >= 0x30 && c <= 0x3F) {
      digits_only = digits_only && c <= '9';
      continue;
    }
    if (c >= 0x20 && c <= 0x2F) {
      digits_only = false;
      continue;
    }
    if (c >= 0x40 && c <= 0x7E) {
      KeyDecodeResult r = ignore(i + 1);
      if (buf[2] == '<' && (c == 'M' || c == 'm') && sgr_mouse(buf + 3, i - 3, &r.mouse)) {
        r.kind = KD_MOUSE;
        r.mouse.release = c == 'm';
      } else {
        csi_special(d, buf + 2, i - 2, c, &r);
      }
      return r;
    }
    // Not part of any sequence: drop what came before, let it start anew.
    return ignore(i);
  }
  if (n >= limit) return ignore(n);
  return final ? ignore(n) : NEED_MORE;
}

KeyDecodeResult escape(const KeyDecoder& d, const uint8_t* buf, size_t n, bool final) {
  if (n == 1) return final ? key(KEY_ESC, 1) : NEED_MORE;
  if (buf[1] == ESC) return key(KEY_ESC, 1);

  bool partial = false;
  for (int i = 0; i < d.cap_count; ++i) {
    Match m = match(d.caps[i].bytes, d.caps[i].len, buf, n);
    if (m == FULL) return key(d.caps[i].key, d.caps[i].len);
    partial = partial || m == PARTIAL;
  }
  for (const Form& f : FIXED_FORMS) {
    size_t len = std::strlen(f.bytes);
    Match m = match(f.bytes, len, buf, n);
    if (m == FULL) return key(f.key, len);
    partial = partial || m == PARTIAL;
  }
  if (partial && !final) return NEED_MORE;

  uint8_t b = buf[1];
  if (b == '[') return csi(d, buf, n, final);
  if (b == 'O') {
    if (n < 3) return final ? key(kd_ascii_key('o') & 0xFF00, 2) : NEED_MORE;
    if (buf[2] == ESC) return key(kd_ascii_key('o') & 0xFF00, 2);
    return ignore(3);
  }
  if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'))
    return key(static_cast<uint16_t>(kd_ascii_key(b) & 0xFF00), 2);
  if (b >= 0x80 && d.utf8) {
    // ESC and a whole character are dropped together.
    char32_t cp;
    size_t used;
    KeyDecodeKind k = utf8_char(buf + 1, n - 1, final, &cp, &used);
    if (k == KD_MORE) return NEED_MORE;
    return ignore(1 + used);
  }
  return ignore(2);
}

}  // namespace

const KeyCap kd_key_caps[] = {
  {"kcuu1", 0x4800}, {"kcud1", 0x5000}, {"kcub1", 0x4B00}, {"kcuf1", 0x4D00},
  {"kLFT5", 0x7300}, {"kRIT5", 0x7400}, {"khome", 0x4700}, {"kend", 0x4F00},
  {"kHOM5", 0x7700}, {"kEND5", 0x7500}, {"kpp", 0x4900},   {"knp", 0x5100},
  {"kPRV5", 0x8400}, {"kNXT5", 0x7600}, {"kich1", 0x5200}, {"kdch1", 0x5300},
  {"kf1", 0x3B00},   {"kf2", 0x3C00},   {"kf3", 0x3D00},   {"kf4", 0x3E00},
  {"kf5", 0x3F00},   {"kf6", 0x4000},   {"kf7", 0x4100},   {"kf8", 0x4200},
  {"kf9", 0x4300},   {"kf10", 0x4400},  {"kf11", 0x8500},  {"kf12", 0x8600},
  {"kcbt", KEY_SHIFT_TAB}, {"kent", KEY_ENTER},
};
const size_t kd_key_cap_count = sizeof kd_key_caps / sizeof kd_key_caps[0];
static_assert(sizeof kd_key_caps / sizeof kd_key_caps[0] <= sizeof(KeyDecoder::caps) / sizeof(KeyDecoder::Entry));

void kd_init(KeyDecoder* d, const char* (*lookup)(const char* cap), bool utf8) {
  d->cap_count = 0;
  d->utf8 = utf8;
  d->backspace = 0x7F;
  if (const char* kbs = lookup ? lookup("kbs") : nullptr; kbs && kbs[0] == 0x08 && !kbs[1])
    d->backspace = 0x08;
  for (const KeyCap& c : kd_key_caps) {
    const char* s = lookup ? lookup(c.name) : nullptr;
    if (!s) continue;
    size_t len = std::strlen(s);
    if (len < 2 || len > KD_MAX_CAP_LEN || s[0] != ESC) continue;
    KeyDecoder::Entry& e = d->caps[d->cap_count++];
    std::memcpy(e.bytes, s, len);
    e.len = static_cast<uint8_t>(len);
    e.key = c.key;
  }
}

uint16_t kd_ascii_key(uint8_t ch) {
  if (ch < 0x20 || ch > 0x7E) return 0;
  return static_cast<uint16_t>(ASCII_SCAN[ch - 0x20] << 8 | ch);
}

KeyDecodeResult kd_decode(const KeyDecoder& d, const uint8_t* buf, size_t n, bool final) {
  if (n == 0) return NEED_MORE;
  uint8_t c = buf[0];
  if (c == ESC) return escape(d, buf, n, final);
  if (c < 0x80) return key(byte_key(d, c), 1);
  if (!d.utf8) return ignore(1);
  char32_t cp;
  size_t used;
  KeyDecodeKind k = utf8_char(buf, n, final, &cp, &used);
  if (k != KD_KEY) return k == KD_MORE ? NEED_MORE : ignore(used);
  int b = cp437_from_unicode(cp);
  return b > 0 ? key(static_cast<uint16_t>(b), used) : ignore(used);
}
