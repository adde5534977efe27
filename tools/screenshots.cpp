// Renders real screens of the program as SVG pictures for the README: each
// picture is the headless platform's 80x25 cells after a key script, drawn
// with their code page 437 glyphs and PC colours.  make screenshots writes
// them into docs/.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "platform/cp437.h"
#include "platform/headless.h"
#include "support/headless_run.h"
#include "support/scratch_dir.h"

namespace {

// The sixteen PC colours as a VGA shows them.
constexpr const char* kPalette[16] = {"#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa",
                                      "#aa5500", "#aaaaaa", "#555555", "#5555ff", "#55ff55", "#55ffff",
                                      "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};
// In SVG units, so the 80 by 25 screen comes out 720 wide and 450 high.
constexpr int kCellW = 9, kCellH = 18;

// Makes text fit for the inside of an SVG element. Quotes pass unchanged, so the result does not
// suit an attribute value. The bytes of a multi-byte UTF-8 glyph all take the default branch and
// stay together. Blanks become no-break spaces, which a viewer does not collapse.
std::string escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case ' ': out += "&#160;"; break;
      default: out += c;
    }
  }
  return out;
}

// Needs at least 2000 cells, row after row from the top left, with the attribute in the high byte
// and the character in the low one; the size is not checked here, so main turns away an empty
// vector first.
std::string svg_of(const std::vector<uint16_t>& cells) {
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(80 * kCellW) +
                    "\" height=\"" + std::to_string(25 * kCellH) +
                    "\" font-family=\"DejaVu Sans Mono, monospace\" font-size=\"15\">\n";
  for (int r = 0; r < 25; ++r) {
    // Backgrounds and texts in runs of one attribute.
    for (int c = 0; c < 80;) {
      const uint8_t attr = cells[static_cast<size_t>(r * 80 + c)] >> 8;
      int end = c;
      while (end < 80 && (cells[static_cast<size_t>(r * 80 + end)] >> 8) == attr) ++end;
      // Only attribute bits 4 to 6 pick the background, so 1Fh and 9Fh both give colour 1, while
      // the low four bits pick one of all sixteen text colours, here 15. The rectangle goes out
      // before the text because SVG paints later elements on top.
      svg += "<rect x=\"" + std::to_string(c * kCellW) + "\" y=\"" + std::to_string(r * kCellH) + "\" width=\"" +
             std::to_string((end - c) * kCellW) + "\" height=\"" + std::to_string(kCellH) + "\" fill=\"" +
             kPalette[(attr >> 4) & 7] + "\"/>\n";
      std::string text;
      for (int i = c; i < end; ++i) text += cp437_utf8(cells[static_cast<size_t>(r * 80 + i)] & 0xFF);
      // The y of a text is its baseline, set 14 units down the 18 of the row. textLength holds the
      // run to its cells whatever font the viewer has: 10 cells always take 90 units.
      svg += "<text x=\"" + std::to_string(c * kCellW) + "\" y=\"" + std::to_string(r * kCellH + 14) +
             "\" fill=\"" + kPalette[attr & 15] + "\" textLength=\"" + std::to_string((end - c) * kCellW) +
             "\" lengthAdjust=\"spacingAndGlyphs\" xml:space=\"preserve\">" + escape(text) + "</text>\n";
      c = end;
    }
  }
  return svg + "</svg>\n";
}

// Writes width + 1 bytes, so the field must have room for the NUL after its width characters.
// Shorter text is padded with blanks, an empty one gives a field of blanks, and longer text is
// cut.
void put_field(char* field, int width, const char* text) {
  std::memset(field, ' ', static_cast<size_t>(width));
  std::memcpy(field, text, std::min(std::strlen(text), static_cast<size_t>(width)));
  field[width] = '\0';
}

std::string sample_file() {
  struct Sample {
    const char *sal, *first, *last, *job, *company, *street, *city, *state, *zip, *phone, *notes;
    int16_t run;
  } samples[] = {
      {"Ms", "Ada", "Lovelace", "Analyst", "Engine Works Ltd", "12 St James Square", "London", "LN", "01234",
       "2025550143", "Prefers mail to e-mail", 2},
      {"Mr", "John", "Doe", "Manager", "ABC Inc", "1 Main Street", "Middletown", "AB", "01234", "5551234567",
       "", 5},
      {"Dr", "Grace", "Hopper", "Rear Admiral", "Navy Yard", "300 Harbour Road", "Arlington", "VA", "22202",
       "7035550199", "Send two labels", 1},
  };
  std::string bytes;
  for (const Sample& s : samples) {
    // Zeroed first, so that any byte not set below is the same in every run.
    AddressRecord r{};
    put_field(r.salutation, SALUTATION_LEN, s.sal);
    put_field(r.first_name, FIRST_NAME_LEN, s.first);
    put_field(r.last_name, LAST_NAME_LEN, s.last);
    put_field(r.job_title, JOB_TITLE_LEN, s.job);
    put_field(r.company, COMPANY_LEN, s.company);
    put_field(r.street, STREET_LEN, s.street);
    put_field(r.city, CITY_LEN, s.city);
    put_field(r.state, STATE_LEN, s.state);
    put_field(r.zip, ZIP_LEN, s.zip);
    put_field(r.phone, PHONE_LEN, s.phone);
    put_field(r.notes, NOTES_LEN, s.notes);
    r.active = 1;
    r.print_run = s.run;
    // The file is the records' memory images end to end, with no header, so it follows the layout
    // AddressRecord has in this build.
    bytes.append(reinterpret_cast<const char*>(&r), sizeof r);
  }
  return bytes;
}

// Scan code in the high byte, character in the low one. The cast to uint8_t keeps a negative char
// from spreading its sign bits over the scan code.
uint16_t key_of(char c) { return static_cast<uint16_t>(headless_scan_code(c) << 8 | static_cast<uint8_t>(c)); }

// Runs the program in a child on the headless screen with the keys, and
// returns the cells at the point where the keys run out.
std::vector<uint16_t> screen_after(const std::string& dir, const std::vector<uint16_t>& keys) {
  HeadlessRun run = headless_run(dir, [&keys] {
    // A fixed clock keeps the date and time on the pictures the same from run to run.
    headless_set_clock(2026, 12, 22, 10, 30, 0, 0);
    // The notice drops keys typed before it waits: let it start waiting.
    headless_idle(1);
    for (uint16_t k : keys) headless_key(k);
    // Comes after the last key, so the screen sent shows the effect of the whole script. _exit
    // then ends the child at once, without returning into app_main.
    headless_call([] {
      headless_run_send_screen('s');
      _exit(0);
    });
    headless_idle(1);
    app_main();
  });
  for (const HeadlessSent& s : run.sent)
    if (s.tag == 's') return headless_run_cells(s.data);
  // Empty when the child ended without sending a screen; main counts that as a failure.
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  const std::string out_dir = argc > 1 ? argv[1] : "docs";
  const ScratchDir scratch("kolven-shots");
  const std::string& dir = scratch.path();
  // The temporary stream is closed at the end of this statement, so the file is complete before a
  // child opens it.
  std::ofstream(dir + "/ADDRESS.KLV", std::ios::binary) << sample_file();
  // Any key on the notice, then File, Open, Enter on the only file.
  const std::vector<uint16_t> open = {key_of(' '), key_of('F'), key_of('O'), KEY_ENTER};
  struct Shot {
    const char* name;
    std::vector<uint16_t> keys;
  } shots[] = {
      {"screen-main", {KEY_PGDN}},
      {"screen-pulldown", {KEY_RIGHT, KEY_RIGHT, KEY_ENTER}},
      {"screen-form", {key_of('R'), key_of('E')}},
  };
  int failures = 0;
  for (const Shot& s : shots) {
    // Each shot runs in its own child and so repeats the opening keys: screen-main gets blank, F,
    // O, Enter, PgDn.
    std::vector<uint16_t> keys = open;
    keys.insert(keys.end(), s.keys.begin(), s.keys.end());
    std::vector<uint16_t> cells = screen_after(dir, keys);
    if (cells.empty()) {
      std::fprintf(stderr, "%s: the program ended before the picture\n", s.name);
      ++failures;
      // A failed shot does not stop the others, but makes the exit status 1.
      continue;
    }
    std::ofstream(out_dir + "/" + s.name + ".svg") << svg_of(cells);
    std::printf("wrote %s/%s.svg\n", out_dir.c_str(), s.name);
  }
  return failures ? 1 : 0;
}
