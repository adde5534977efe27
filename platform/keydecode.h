// Terminal input to BIOS key codes (scan code * 256 + character).  A pure
// function over the bytes read so far: it answers with one key, a mouse
// report, "ignore these bytes", or "need more bytes", so it is tested from
// literal byte strings without a terminal.  The terminal's own key strings
// come from its terminfo entry (looked up by capability name); the forms
// every common terminal sends are recognised whatever the entry says.
#pragma once
#include <cstddef>
#include <cstdint>

enum KeyDecodeKind : uint8_t {
  KD_KEY,     // key holds the code
  KD_MOUSE,   // mouse holds the report
  KD_IGNORE,  // the bytes are dropped whole (unknown sequence, stray byte)
  KD_MORE,    // the bytes so far begin something longer: wait for more
  KD_REPLY,   // the terminal's answer to a query (reply, value): never a key
};

// The answers to the keyboard-protocol queries sent at start-up.
enum KeyDecodeReply : uint8_t {
  KR_NONE,
  KR_KITTY,     // \E[?flags u: the kitty keyboard protocol is spoken (value: flags)
  KR_MODKEYS,   // \E[>4;v m: xterm's modifyOtherKeys is spoken (value: v, -1 unset)
  KR_DA2,       // \E[>t;...c: secondary device attributes (value: t, 84 is tmux)
  KR_DA1,       // \E[?...c: primary device attributes, answered after the others
};

// One mouse report as the terminal sent it (SGR 1006, or the older X10 form).
struct MouseReport {
  int button;    // 0 left, 1 middle, 2 right, 3 none; +4 Shift, +8 Alt,
                 // +16 Ctrl, +32 motion; 64/65 wheel
  int col, row;  // 1-based cell
  bool release;
};

struct KeyDecodeResult {
  KeyDecodeKind kind;
  uint16_t key;
  size_t used;  // bytes taken (0 for KD_MORE)
  MouseReport mouse;
  KeyDecodeReply reply = KR_NONE;
  int32_t value = 0;
};

// Longest key string taken from a terminfo entry; longer ones are left out.
constexpr size_t KD_MAX_CAP_LEN = 15;
// An escape sequence still unfinished after this many bytes is dropped.
constexpr size_t KD_MAX_SEQUENCE = 32;
// The terminal's answers (\E[? and \E[> sequences) may be longer: xterm's
// device attributes take 35 bytes.
constexpr size_t KD_MAX_REPLY = 128;
// Milliseconds a started escape sequence may wait for its next byte; a lone
// ESC is the Esc key once this has passed.  Less than the 25 ms in which Esc
// must answer, since the wait's own wake-up and the redraw come on top.
constexpr int KD_ESC_DELAY_MS = 20;

struct KeyDecoder {
  struct Entry {
    char bytes[KD_MAX_CAP_LEN];
    uint8_t len;
    uint16_t key;
  };
  Entry caps[48];      // the terminal's own strings, taken before the fixed forms
  int cap_count;
  uint8_t backspace;   // the terminal's kbs byte (7Fh or 08h)
  bool utf8;           // input characters are UTF-8 (else bytes 80h-FFh are ignored)
};

// Capability names of the key strings taken from the terminfo entry, with
// the key each stands for.
struct KeyCap {
  const char* name;
  uint16_t key;
};
extern const KeyCap kd_key_caps[];
extern const size_t kd_key_cap_count;

// Builds the decoder.  lookup(name) gives the entry's string for a
// capability, or null when it has none (the terminal passes tigetstr with
// its "absent" answers turned into null).
void kd_init(KeyDecoder* d, const char* (*lookup)(const char* cap), bool utf8);

// Decodes the front of buf[0..n).  final = no more bytes are coming for now
// (the escape delay has passed): then a lone ESC is Esc and an unfinished
// sequence is dropped instead of answering KD_MORE.  n must be at least 1.
KeyDecodeResult kd_decode(const KeyDecoder& d, const uint8_t* buf, size_t n, bool final);

// The US-keyboard code of a printable ASCII character (20h-7Eh), else 0.
uint16_t kd_ascii_key(uint8_t ch);
