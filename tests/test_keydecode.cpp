// Terminal input to BIOS key codes: every key of the common terminals, read
// under the terminfo entries of xterm, tmux, screen, the Linux console and
// rxvt as installed, and the rules for input that could mean more than one
// thing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/headless.h"
#include "platform/keydecode.h"
// Last: the terminfo header defines capability names as macros.
#include <term.h>

namespace {

const char* terminfo_lookup(const char* cap) {
  const char* s = tigetstr(cap);
  return (s == nullptr || s == reinterpret_cast<const char*>(-1)) ? nullptr : s;
}

// Runs fn while the installed entry of a terminal type is the current one.
template <typename Fn>
void with_entry(const char* term, Fn fn) {
  int err = 0;
  TERMINAL* before = cur_term;
  if (setupterm(term, STDOUT_FILENO, &err) != 0) {
    ADD_FAILURE() << "no terminfo entry for " << term;
    return;
  }
  fn();
  del_curterm(cur_term);
  set_curterm(before);
}

// The decoder built from the installed entry of a terminal type, as the
// program builds it at start-up.
KeyDecoder decoder_for(const char* term) {
  KeyDecoder d{};
  with_entry(term, [&] { kd_init(&d, terminfo_lookup, true); });
  return d;
}

const uint8_t* bytes_of(std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Everything the bytes decode to when they all arrive at once and nothing
// follows them: keys as their codes, mouse reports as 0xFFFF.
std::vector<uint16_t> decode(const KeyDecoder& d, std::string_view s) {
  std::vector<uint16_t> out;
  size_t at = 0;
  while (at < s.size()) {
    KeyDecodeResult r = kd_decode(d, bytes_of(s) + at, s.size() - at, false);
    if (r.kind == KD_MORE) r = kd_decode(d, bytes_of(s) + at, s.size() - at, true);
    if (r.used == 0 || r.kind == KD_MORE) {
      ADD_FAILURE() << "decoder stuck at byte " << at;
      break;
    }
    if (r.kind == KD_KEY) out.push_back(r.key);
    if (r.kind == KD_MOUSE) out.push_back(0xFFFF);
    at += r.used;
  }
  return out;
}

using Keys = std::vector<uint16_t>;

// The special keys: what xterm, tmux, screen, the Linux console and rxvt
// send for each (nullptr where that terminal has no bytes of its own for the
// key, or sends another key's bytes).
struct KeyRow {
  uint16_t key;
  const char* name;
  const char* xterm;
  const char* tmux;
  const char* screen;
  const char* linux_console;
  const char* rxvt;
};
constexpr KeyRow kKeys[] = {
  {0x1C0D, "Enter", "\r", "\r", "\r", "\r", "\r"},
  {0x1C0D, "Keypad Enter", "\x1BOM", "\x1BOM", "\x1BOM", nullptr, "\x1BOM"},
  {0x011B, "Esc", "\x1B", "\x1B", "\x1B", "\x1B", "\x1B"},
  {0x0F09, "Tab", "\t", "\t", "\t", "\t", "\t"},
  {0x0F00, "Shift-Tab", "\x1B[Z", "\x1B[Z", "\x1B[Z", "\x1B\t", "\x1B[Z"},
  {0x0E08, "BackSpace", "\x7F", "\x7F", "\x7F", "\x7F", "\x7F"},
  {0x0E7F, "Ctrl-BackSpace", "\x08", "\x08", "\x08", "\x08", "\x08"},
  {0x4800, "Up", "\x1BOA", "\x1BOA", "\x1BOA", "\x1B[A", "\x1B[A"},
  {0x5000, "Down", "\x1BOB", "\x1BOB", "\x1BOB", "\x1B[B", "\x1B[B"},
  {0x4B00, "Left", "\x1BOD", "\x1BOD", "\x1BOD", "\x1B[D", "\x1B[D"},
  {0x4D00, "Right", "\x1BOC", "\x1BOC", "\x1BOC", "\x1B[C", "\x1B[C"},
  {0x7300, "Ctrl-Left", "\x1B[1;5D", "\x1B[1;5D", "\x1B[1;5D", nullptr, "\x1BOd"},
  {0x7400, "Ctrl-Right", "\x1B[1;5C", "\x1B[1;5C", "\x1B[1;5C", nullptr, "\x1BOc"},
  {0x4700, "Home", "\x1BOH", "\x1B[1~", "\x1B[1~", "\x1B[1~", "\x1B[7~"},
  {0x4F00, "End", "\x1BOF", "\x1B[4~", "\x1B[4~", "\x1B[4~", "\x1B[8~"},
  {0x7700, "Ctrl-Home", "\x1B[1;5H", "\x1B[1;5H", "\x1B[1;5H", nullptr, "\x1B[7^"},
  {0x7500, "Ctrl-End", "\x1B[1;5F", "\x1B[1;5F", "\x1B[1;5F", nullptr, "\x1B[8^"},
  {0x4900, "PgUp", "\x1B[5~", "\x1B[5~", "\x1B[5~", "\x1B[5~", "\x1B[5~"},
  {0x5100, "PgDn", "\x1B[6~", "\x1B[6~", "\x1B[6~", "\x1B[6~", "\x1B[6~"},
  {0x8400, "Ctrl-PgUp", "\x1B[5;5~", "\x1B[5;5~", "\x1B[5;5~", nullptr, "\x1B[5^"},
  {0x7600, "Ctrl-PgDn", "\x1B[6;5~", "\x1B[6;5~", "\x1B[6;5~", nullptr, "\x1B[6^"},
  {0x5200, "Ins", "\x1B[2~", "\x1B[2~", "\x1B[2~", "\x1B[2~", "\x1B[2~"},
  {0x5300, "Del", "\x1B[3~", "\x1B[3~", "\x1B[3~", "\x1B[3~", "\x1B[3~"},
  {0x3B00, "F1", "\x1BOP", "\x1BOP", "\x1BOP", "\x1B[[A", "\x1B[11~"},
  {0x3C00, "F2", "\x1BOQ", "\x1BOQ", "\x1BOQ", "\x1B[[B", "\x1B[12~"},
  {0x3D00, "F3", "\x1BOR", "\x1BOR", "\x1BOR", "\x1B[[C", "\x1B[13~"},
  {0x3E00, "F4", "\x1BOS", "\x1BOS", "\x1BOS", "\x1B[[D", "\x1B[14~"},
  {0x3F00, "F5", "\x1B[15~", "\x1B[15~", "\x1B[15~", "\x1B[[E", "\x1B[15~"},
  {0x4000, "F6", "\x1B[17~", "\x1B[17~", "\x1B[17~", "\x1B[17~", "\x1B[17~"},
  {0x4100, "F7", "\x1B[18~", "\x1B[18~", "\x1B[18~", "\x1B[18~", "\x1B[18~"},
  {0x4200, "F8", "\x1B[19~", "\x1B[19~", "\x1B[19~", "\x1B[19~", "\x1B[19~"},
  {0x4300, "F9", "\x1B[20~", "\x1B[20~", "\x1B[20~", "\x1B[20~", "\x1B[20~"},
  {0x4400, "F10", "\x1B[21~", "\x1B[21~", "\x1B[21~", "\x1B[21~", "\x1B[21~"},
  {0x8500, "F11", "\x1B[23~", "\x1B[23~", "\x1B[23~", "\x1B[23~", "\x1B[23~"},
  {0x8600, "F12", "\x1B[24~", "\x1B[24~", "\x1B[24~", "\x1B[24~", "\x1B[24~"},
  // Forms sent outside keypad mode, by xterm's keypad with NumLock off, and
  // with extended keys on.
  {0x4800, "Up (normal mode)", "\x1B[A", "\x1B[A", "\x1B[A", nullptr, "\x1BOA"},
  {0x4700, "Home (normal mode)", "\x1B[H", nullptr, nullptr, nullptr, nullptr},
  {0x4F00, "End (normal mode)", "\x1B[F", nullptr, nullptr, nullptr, nullptr},
  {0x0D2B, "Keypad +", "\x1BOk", "\x1BOk", nullptr, nullptr, "\x1BOk"},
  {0x0C2D, "Keypad -", "\x1BOm", "\x1BOm", nullptr, nullptr, "\x1BOm"},
  {0x092A, "Keypad *", "\x1BOj", "\x1BOj", nullptr, nullptr, "\x1BOj"},
  {0x352F, "Keypad /", "\x1BOo", "\x1BOo", nullptr, nullptr, "\x1BOo"},
  {0x5200, "Keypad Ins", nullptr, "\x1BOp", nullptr, nullptr, "\x1BOp"},
  {0x4F00, "Keypad End", nullptr, "\x1BOq", nullptr, nullptr, "\x1BOq"},
  {0x5000, "Keypad Down", nullptr, "\x1BOr", nullptr, nullptr, "\x1BOr"},
  {0x5100, "Keypad PgDn", nullptr, "\x1BOs", nullptr, nullptr, "\x1BOs"},
  {0x4B00, "Keypad Left", nullptr, "\x1BOt", nullptr, nullptr, "\x1BOt"},
  {0x4D00, "Keypad Right", nullptr, "\x1BOv", nullptr, nullptr, "\x1BOv"},
  {0x4700, "Keypad Home", nullptr, "\x1BOw", nullptr, nullptr, "\x1BOw"},
  {0x4800, "Keypad Up", nullptr, "\x1BOx", nullptr, nullptr, "\x1BOx"},
  {0x4900, "Keypad PgUp", nullptr, "\x1BOy", nullptr, nullptr, "\x1BOy"},
  {0x5300, "Keypad Del", nullptr, "\x1BOn", nullptr, nullptr, "\x1BOn"},
  {0x332C, "Keypad ,", "\x1BOl", nullptr, nullptr, nullptr, nullptr},
  {0x0D3D, "Keypad =", "\x1BOX", nullptr, nullptr, nullptr, nullptr},
  {0x1C0A, "Ctrl-Enter (extended)", "\x1B[27;5;13~", "\x1B[13;5u", nullptr, nullptr, nullptr},
  {0x0E7F, "Ctrl-BackSpace (extended)", nullptr, "\x1B[127;5u", nullptr, nullptr, nullptr},
  {0x0F00, "Shift-Tab (extended)", nullptr, "\x1B[9;2u", nullptr, nullptr, nullptr},
};

constexpr const char* kTerms[] = {"xterm", "xterm-256color", "tmux-256color", "screen", "linux",
                                  "rxvt-unicode"};

}  // namespace

// Every terminal's bytes for every key decode to it under every entry: a
// program in tmux gets the outer terminal's forms passed through, screen
// passes them on unchanged, and TERM is often not the terminal that types.
TEST(KeyDecode, EveryTerminalsKeysUnderEveryEntry) {
  for (const char* term : kTerms) {
    KeyDecoder d = decoder_for(term);
    for (const KeyRow& row : kKeys)
      for (const char* bytes : {row.xterm, row.tmux, row.screen, row.linux_console, row.rxvt}) {
        if (bytes) {
          EXPECT_EQ(decode(d, bytes), Keys{row.key}) << term << ": " << row.name;
        }
      }
  }
}

// What the loader takes from each installed entry: every key string it has
// decodes to that key, and BackSpace follows the entry's kbs.
TEST(KeyDecode, EntryStringsAreTheirKeys) {
  for (const char* term : {"xterm", "tmux-256color", "linux", "rxvt-unicode", "vt220", "vt100"}) {
    with_entry(term, [&] {
      KeyDecoder d{};
      kd_init(&d, terminfo_lookup, true);
      for (size_t i = 0; i < kd_key_cap_count; ++i) {
        const char* s = terminfo_lookup(kd_key_caps[i].name);
        if (s && s[0] == '\x1B') {
          EXPECT_EQ(decode(d, s), Keys{kd_key_caps[i].key}) << term << " " << kd_key_caps[i].name;
        }
      }
      const char* kbs = terminfo_lookup("kbs");
      const char* other = (kbs && kbs[0] == '\x08') ? "\x7F" : "\x08";
      EXPECT_EQ(decode(d, kbs ? kbs : "\x7F"), Keys{0x0E08}) << term;
      EXPECT_EQ(decode(d, other), Keys{0x0E7F}) << term;
    });
  }
}

// An entry's own strings win, even where they are nobody else's; strings of
// a single control byte are not taken, so the control keys keep their rules.
TEST(KeyDecode, EntryStringsNotInTheFixedForms) {
  static constexpr std::pair<const char*, const char*> kEntry[] = {
    {"kf1", "\x1B[99~"}, {"kcuu1", "\x1B" "A"}, {"kcub1", "\x08"}, {"kbs", "\x08"}, {"kend", "\x1B[1;1~"},
  };
  KeyDecoder d{};
  kd_init(&d, [](const char* cap) -> const char* {
    for (auto [name, s] : kEntry)
      if (std::string_view(name) == cap) return s;
    return nullptr;
  }, true);
  EXPECT_EQ(decode(d, "\x1B[99~"), Keys{0x3B00});
  EXPECT_EQ(decode(d, "\x1B" "A"), Keys{0x4800});   // not Alt-A here
  EXPECT_EQ(decode(d, "\x1B" "a"), Keys{0x1E00});
  EXPECT_EQ(decode(d, "\x1B[1;1~"), Keys{0x4F00});
  EXPECT_EQ(decode(d, "\x08"), Keys{0x0E08});       // BackSpace by kbs, not Left
  EXPECT_EQ(decode(d, "\x7F"), Keys{0x0E7F});
  EXPECT_EQ(decode(d, "\x1BOP"), Keys{0x3B00});     // the fixed forms still hold
}

// While a key's bytes are still arriving nothing is decided: no prefix of
// any key's bytes is taken for a key or dropped.
TEST(KeyDecode, PrefixesWaitForTheRest) {
  KeyDecoder d = decoder_for("xterm");
  for (const KeyRow& row : kKeys)
    for (const char* bytes : {row.xterm, row.tmux, row.screen, row.linux_console, row.rxvt}) {
      if (!bytes) continue;
      std::string_view s(bytes);
      for (size_t n = 1; n < s.size(); ++n)
        EXPECT_EQ(kd_decode(d, bytes_of(s), n, false).kind, KD_MORE) << row.name << " cut at " << n;
    }
  EXPECT_EQ(kd_decode(d, bytes_of("\xE2\x94"), 2, false).kind, KD_MORE);  // half of U+2500
  EXPECT_EQ(kd_decode(d, bytes_of("\x1B[<0;1"), 6, false).kind, KD_MORE);  // half a mouse report
}

TEST(KeyDecode, ControlBytes) {
  KeyDecoder d = decoder_for("xterm");
  static constexpr std::pair<char, uint16_t> kControl[] = {
    {'\x00', 0x0300}, {'\x01', 0x1E01}, {'\x02', 0x3002}, {'\x03', 0x2E03}, {'\x04', 0x2004},
    {'\x05', 0x1205}, {'\x06', 0x2106}, {'\x07', 0x2207}, {'\x0B', 0x250B}, {'\x0C', 0x260C},
    {'\x0E', 0x310E}, {'\x0F', 0x180F}, {'\x10', 0x1910}, {'\x11', 0x1011}, {'\x12', 0x1312},
    {'\x13', 0x1F13}, {'\x14', 0x1414}, {'\x15', 0x1615}, {'\x16', 0x2F16}, {'\x17', 0x1117},
    {'\x18', 0x2D18}, {'\x19', 0x1519}, {'\x1A', 0x2C1A}, {'\x1C', 0x2B1C}, {'\x1D', 0x1B1D},
    {'\x1E', 0x071E}, {'\x1F', 0x0C1F},
    // the bytes of other keys: Ctrl-I is Tab, Ctrl-J Ctrl-Enter, Ctrl-M Enter
    {'\x09', 0x0F09}, {'\x0A', 0x1C0A}, {'\x0D', 0x1C0D},
  };
  for (auto [byte, code] : kControl)
    EXPECT_EQ(decode(d, std::string_view(&byte, 1)), Keys{code}) << int(byte);
}

// Printable ASCII carries its US-keyboard scan code; the headless platform
// keeps its own table of the same keyboard, so the two check each other.
TEST(KeyDecode, PrintableAscii) {
  KeyDecoder d = decoder_for("xterm");
  for (int c = 0x20; c <= 0x7E; ++c) {
    char ch = static_cast<char>(c);
    uint16_t want = static_cast<uint16_t>(headless_scan_code(ch) << 8 | c);
    EXPECT_EQ(decode(d, std::string_view(&ch, 1)), Keys{want}) << ch;
  }
  EXPECT_EQ(decode(d, " Az~"), (Keys{0x3920, 0x1E41, 0x2C7A, 0x297E}));
}

TEST(KeyDecode, EscapePrefixRules) {
  KeyDecoder d = decoder_for("tmux-256color");
  struct Case {
    const char* what;
    std::string_view bytes;
    Keys keys;
  };
  const Case cases[] = {
    {"lone ESC", "\x1B", {0x011B}},
    {"ESC ESC: the second starts anew", "\x1B\x1B", {0x011B, 0x011B}},
    {"ESC then a key", "\x1B\x1B[A", {0x011B, 0x4800}},
    {"Alt-letters", "\x1B" "a" "\x1B" "Z" "\x1B" "q", {0x1E00, 0x2C00, 0x1000}},
    {"Alt-Shift-O alone", "\x1BO", {0x1800}},
    {"ESC with a digit", "\x1B" "1", {}},
    {"ESC with CR", "\x1B\r", {}},
    {"ESC with a UTF-8 character", "\x1B\xC3\xA9" "a", {0x1E61}},
    {"lone CSI", "\x1B[", {}},
    {"unknown CSI dropped whole", "\x1B[99;9z" "a", {0x1E61}},
    {"unknown CSI with intermediates", "\x1B[1 q" "b", {0x3062}},
    {"unknown SS3", "\x1BOu" "\x1BOE" "c", {0x2E63}},
    {"rxvt Shift form", "\x1B[2$" "d", {0x2064}},
    {"Linux console unknown", "\x1B[[Z" "e", {0x1265}},
    {"xterm Ctrl-Up is no key here", "\x1B[1;5A", {}},
    {"CSI cut by a control byte", "\x1B[12\r", {0x1C0D}},
    {"CSI cut by ESC", "\x1B[12\x1B[B", {0x5000}},
    {"overlong sequence", "\x1B[" "123456789012345678901234567890z", {0x2C7A}},
  };
  for (const Case& c : cases) EXPECT_EQ(decode(d, c.bytes), c.keys) << c.what;
}

// Characters with a code page 437 glyph are typed as that byte (scan code
// 0); everything else, and broken UTF-8, is dropped whole.
TEST(KeyDecode, Utf8Characters) {
  KeyDecoder d = decoder_for("xterm");
  struct Case {
    std::string_view bytes;
    Keys keys;
  };
  const Case cases[] = {
    {"\xC3\xA9", {0x0082}},              // e acute
    {"\xE2\x94\x80", {0x00C4}},          // box horizontal
    {"\xE2\x98\xBA", {0x0001}},          // smiling face
    {"\xC2\xA0", {0x00FF}},              // no-break space
    {"\xC3\xA1", {0x00A0}},              // a acute: also xterm's Alt-a
    {"\xE2\x82\xAC", {}},                // euro sign: no glyph
    {"\xF0\x9F\x98\x80" "a", {0x1E61}},  // four-byte character, then a
    {"\xE9" "a", {0x1E61}},              // Latin-1 byte
    {"\xC0\xAF" "a", {0x1E61}},          // overlong form
    {"\xED\xA0\x80" "a", {0x1E61}},      // surrogate
    {"\xE2\x94" "a", {0x1E61}},          // cut short
    {"\x80\xBF", {}},                    // stray continuation bytes
  };
  for (const Case& c : cases) EXPECT_EQ(decode(d, c.bytes), c.keys) << testing::PrintToString(std::string(c.bytes));

  KeyDecoder latin{};
  kd_init(&latin, nullptr, false);
  EXPECT_EQ(decode(latin, "\xC3\xA9" "a"), Keys{0x1E61});  // outside UTF-8: high bytes dropped
}

TEST(KeyDecode, MouseReports) {
  KeyDecoder d = decoder_for("xterm");
  struct Case {
    std::string_view bytes;
    int button, col, row;
    bool release;
  };
  const Case cases[] = {
    {"\x1B[<0;10;5M", 0, 10, 5, false},  {"\x1B[<0;10;5m", 0, 10, 5, true},
    {"\x1B[<2;1;25M", 2, 1, 25, false},  {"\x1B[<32;11;5M", 32, 11, 5, false},
    {"\x1B[<35;13;7M", 35, 13, 7, false}, {"\x1B[<64;10;5M", 64, 10, 5, false},
    {"\x1B[<16;80;24M", 16, 80, 24, false},
    {"\x1B[M !!", 0, 1, 1, false},  // the old form: 32 + value
    {"\x1B[M#p9", 3, 80, 25, true},
  };
  for (const Case& c : cases) {
    KeyDecodeResult r = kd_decode(d, bytes_of(c.bytes), c.bytes.size(), false);
    ASSERT_EQ(r.kind, KD_MOUSE) << c.bytes.substr(1);
    EXPECT_EQ(r.used, c.bytes.size());
    EXPECT_EQ(r.mouse.button, c.button);
    EXPECT_EQ(r.mouse.col, c.col);
    EXPECT_EQ(r.mouse.row, c.row);
    EXPECT_EQ(r.mouse.release, c.release);
  }
  // A report with a number missing is dropped whole, never typed.
  EXPECT_EQ(decode(d, "\x1B[<0;10M" "a"), Keys{0x1E61});
}
