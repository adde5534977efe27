// The disambiguated keyboard protocols: the kitty form \E[key;mods u and
// xterm's modifyOtherKeys form \E[27;mods;key ~ of every PC key that has a
// modifier, and the terminal's answers to the start-up queries, which are
// replies and never keys.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/keydecode.h"

namespace {

// The decoder of an entry whose kbs is ^? (xterm, tmux and most others).
KeyDecoder decoder() {
  KeyDecoder d{};
  kd_init(&d, [](const char* cap) -> const char* { return std::string_view(cap) == "kbs" ? "\x7F" : nullptr; },
          true);
  return d;
}

const uint8_t* bytes_of(std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// What all of s decodes to, arriving at once: keys as codes, a reply as
// 0xEE00 + its kind.
std::vector<uint16_t> decode(std::string_view s) {
  static const KeyDecoder d = decoder();
  std::vector<uint16_t> out;
  for (size_t at = 0; at < s.size();) {
    KeyDecodeResult r = kd_decode(d, bytes_of(s) + at, s.size() - at, false);
    if (r.kind == KD_MORE) r = kd_decode(d, bytes_of(s) + at, s.size() - at, true);
    if (r.used == 0) {
      ADD_FAILURE() << "stuck at " << at;
      break;
    }
    if (r.kind == KD_KEY) out.push_back(r.key);
    if (r.kind == KD_REPLY) out.push_back(static_cast<uint16_t>(0xEE00 + r.reply));
    at += r.used;
  }
  return out;
}

std::string kitty(int code, int mods) {
  return "\x1B[" + std::to_string(code) + (mods > 1 ? ";" + std::to_string(mods) : "") + "u";
}
std::string modify_other(int code, int mods) {
  return "\x1B[27;" + std::to_string(mods) + ";" + std::to_string(code) + "~";
}

constexpr int SHIFT = 2, ALT = 3, CTRL = 5;

// The PC codes of Ctrl-A..Z and Alt-A..Z.  Ctrl-H, -I, -J and -M read as the
// keys whose bytes they send (Ctrl-BackSpace, Tab, Ctrl-Enter, Enter).
constexpr uint16_t kCtrlLetters[26] = {
    0x1E01, 0x3002, 0x2E03, 0x2004, 0x1205, 0x2106, 0x2207, 0x0E7F, 0x0F09, 0x1C0A, 0x250B, 0x260C, 0x1C0D,
    0x310E, 0x180F, 0x1910, 0x1011, 0x1312, 0x1F13, 0x1414, 0x1615, 0x2F16, 0x1117, 0x2D18, 0x1519, 0x2C1A};
constexpr uint16_t kAltLetters[26] = {
    0x1E00, 0x3000, 0x2E00, 0x2000, 0x1200, 0x2100, 0x2200, 0x2300, 0x1700, 0x2400, 0x2500, 0x2600, 0x3200,
    0x3100, 0x1800, 0x1900, 0x1000, 0x1300, 0x1F00, 0x1400, 0x1600, 0x2F00, 0x1100, 0x2D00, 0x1500, 0x2C00};

struct Modified {
  const char* name;
  int code, mods;
  uint16_t key;
};

TEST(KeyProtocols, EveryModifiedKeyInBothForms) {
  std::vector<Modified> keys = {
      {"Ctrl-Enter", 13, CTRL, 0x1C0A},     {"Shift-Enter", 13, SHIFT, 0x1C0D},
      {"Ctrl-BackSpace", 127, CTRL, 0x0E7F}, {"Ctrl-BackSpace as 8", 8, CTRL, 0x0E7F},
      {"Shift-Tab", 9, SHIFT, 0x0F00},      {"Ctrl-Tab", 9, CTRL, 0x0F09},
      {"Esc", 27, 1, 0x011B},               {"Ctrl-@", '@', CTRL, 0x0300},
      {"Ctrl-Space", ' ', CTRL, 0x0300},    {"Ctrl-2", '2', CTRL, 0x0300},
      {"Ctrl-[", '[', CTRL, 0x011B},        {"Ctrl-\\", '\\', CTRL, 0x2B1C},
      {"Ctrl-]", ']', CTRL, 0x1B1D},        {"Ctrl-^", '^', CTRL, 0x071E},
      {"Ctrl-6", '6', CTRL, 0x071E},        {"Ctrl-_", '_', CTRL, 0x0C1F},
      {"Ctrl-/", '/', CTRL, 0x0C1F},        {"Ctrl-1 types 1", '1', CTRL, 0x0231},
      {"Shift-a", 'a', SHIFT, 0x1E41},      {"Alt-1: no PC key here", '1', ALT, 0},
      {"Ctrl-Alt-a: ignored", 'a', 7, 0},   {"Super-a: ignored", 'a', 9, 0},
      {"e acute", 0xE9, 1, 0x0082},         {"Ctrl-e acute: ignored", 0xE9, CTRL, 0},
      {"Ctrl-a with Caps Lock", 'a', CTRL + 64, 0x1E01}, {"Ctrl-a with Num Lock", 'a', CTRL + 128, 0x1E01},
  };
  for (int i = 0; i < 26; ++i) {
    keys.push_back({"Ctrl-letter", 'a' + i, CTRL, kCtrlLetters[i]});
    keys.push_back({"Ctrl-Shift-letter", 'A' + i, CTRL + 1, kCtrlLetters[i]});
    keys.push_back({"Alt-letter", 'a' + i, ALT, kAltLetters[i]});
    keys.push_back({"Alt-Shift-letter", 'A' + i, ALT + 1, kAltLetters[i]});
  }
  for (const Modified& k : keys) {
    const std::vector<uint16_t> want = k.key ? std::vector<uint16_t>{k.key} : std::vector<uint16_t>{};
    EXPECT_EQ(decode(kitty(k.code, k.mods)), want) << k.name << " " << k.code;
    EXPECT_EQ(decode(modify_other(k.code, k.mods)), want) << k.name << " " << k.code;
  }
  // The keys with modifiers that kept their old forms under both protocols.
  EXPECT_EQ(decode("\x1B[1;5D\x1B[1;5C\x1B[1;5H\x1B[1;5F\x1B[5;5~\x1B[6;5~\x1B[Z"),
            (std::vector<uint16_t>{0x7300, 0x7400, 0x7700, 0x7500, 0x8400, 0x7600, 0x0F00}));
}

TEST(KeyProtocols, KittyDetails) {
  struct Case {
    const char* bytes;
    std::vector<uint16_t> keys;
  } cases[] = {
      {"\x1B[27u", {0x011B}},                   // Esc, whole at once: no waiting
      {"\x1B[27u\x1B[27u", {0x011B, 0x011B}},
      {"\x1B[97;5:1u", {0x1E01}},               // a press, event type given
      {"\x1B[97;5:2u", {0x1E01}},               // a repeat
      {"\x1B[97;5:3u", {}},                     // a release is no key
      {"\x1B[97:65;6u", {0x1E01}},              // with its shifted key
      {"\x1B[57399u", {}},                      // a key the PC has no code for
      {"\x1B[13;5uX", {0x1C0A, 0x2D58}},
      {"\x1B[9;2u", {0x0F00}},                  // tmux's send-keys S-Tab
      {"\x1B[99999999999u", {}},                // too long: dropped whole
      {"\x1B[P\x1B[Q\x1B[13~\x1B[S", {0x3B00, 0x3C00, 0x3D00, 0x3E00}},  // F1-F4
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.bytes + 1;

  // An unfinished one waits, and is dropped whole once the delay is over.
  const KeyDecoder d = decoder();
  EXPECT_EQ(kd_decode(d, bytes_of("\x1B[13;5"), 6, false).kind, KD_MORE);
  const KeyDecodeResult late = kd_decode(d, bytes_of("\x1B[13;5"), 6, true);
  EXPECT_EQ(late.kind, KD_IGNORE);
  EXPECT_EQ(late.used, 6u);
}

TEST(KeyProtocols, AnswersToTheQueriesAreReplies) {
  struct Case {
    const char* bytes;
    KeyDecodeReply reply;
    int32_t value;
  } cases[] = {
      {"\x1B[?1u", KR_KITTY, 1},
      {"\x1B[?0u", KR_KITTY, 0},
      {"\x1B[?u", KR_KITTY, -1},
      {"\x1B[>4;2m", KR_MODKEYS, 2},
      {"\x1B[>4;0m", KR_MODKEYS, 0},
      {"\x1B[>4m", KR_MODKEYS, -1},
      {"\x1B[>84;0;0c", KR_DA2, 84},        // tmux
      {"\x1B[>41;379;0c", KR_DA2, 41},      // xterm
      {"\x1B[?1;2c", KR_DA1, 1},            // tmux
      {"\x1B[?64;1;2;6;9;15;16;17;18;21;22;28c", KR_DA1, 64},
      {"\x1B[?6c", KR_DA1, 6},              // the Linux console
  };
  const KeyDecoder d = decoder();
  for (const Case& c : cases) {
    const std::string_view s = c.bytes;
    const KeyDecodeResult r = kd_decode(d, bytes_of(s), s.size(), false);
    EXPECT_EQ(r.kind, KD_REPLY) << c.bytes + 1;
    EXPECT_EQ(r.reply, c.reply) << c.bytes + 1;
    EXPECT_EQ(r.value, c.value) << c.bytes + 1;
    EXPECT_EQ(r.used, s.size()) << c.bytes + 1;
  }
  // Between typed keys, the answers of a terminal that speaks neither
  // protocol (tmux: only the device attributes) and of one that speaks
  // kitty's: only the typed keys are keys.
  EXPECT_EQ(decode("a\x1B[>84;0;0c\x1B[?1;2cb"), (std::vector<uint16_t>{0x1E61, 0xEE00 + KR_DA2, 0xEE00 + KR_DA1,
                                                                        0x3062}));
  EXPECT_EQ(decode("\x1B[?0u\x1B[?62;22c\x1B[27u"),
            (std::vector<uint16_t>{0xEE00 + KR_KITTY, 0xEE00 + KR_DA1, 0x011B}));
  // Other private sequences stay ignored.
  EXPECT_EQ(decode("\x1B[?1;2x\x1B[>1u"), std::vector<uint16_t>{});
}

}  // namespace
