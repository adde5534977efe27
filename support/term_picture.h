// What a terminal shows after a program's bytes, for the tests and the
// benchmarks that compare pictures rather than bytes.
#pragma once
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

// What an 80x25 terminal would show after the bytes out: enough of a
// terminal for the program's own output (cursor moves, clears, repeats,
// UTF-8 text), rows returned as UTF-8 text.  Pictures are compared on this
// and not on the raw bytes, which send only the cells that changed.
inline std::vector<std::string> render_screen(const std::string& out) {
  std::vector<std::vector<std::string>> cells(25, std::vector<std::string>(80, " "));
  int row = 0, col = 0, saved_row = 0, saved_col = 0;
  std::string last = " ";
  auto put = [&](const std::string& ch) {
    if (row >= 0 && row < 25 && col >= 0 && col < 80) cells[row][col] = ch;
    last = ch;
    if (col < 79) ++col;
  };
  for (size_t i = 0; i < out.size();) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (c == 0x1B && i + 1 < out.size()) {
      char k = out[i + 1];
      if (k == '[') {
        size_t j = i + 2;
        std::string params;
        while (j < out.size() && out[j] >= 0x20 && out[j] <= 0x3F) params += out[j++];
        if (j >= out.size()) break;
        char f = out[j];
        i = j + 1;
        if (!params.empty() && params[0] == '?') continue;
        std::vector<int> p;
        for (size_t a = 0; a <= params.size();) {
          size_t b = params.find(';', a);
          if (b == std::string::npos) b = params.size();
          p.push_back(b > a ? std::atoi(params.substr(a, b - a).c_str()) : 0);
          a = b + 1;
        }
        auto arg = [&](size_t n, int dflt) { return n < p.size() && p[n] > 0 ? p[n] : dflt; };
        switch (f) {
          case 'H': case 'f': row = arg(0, 1) - 1; col = arg(1, 1) - 1; break;
          case 'A': row -= arg(0, 1); break;
          case 'B': row += arg(0, 1); break;
          case 'C': col += arg(0, 1); break;
          case 'D': col -= arg(0, 1); break;
          case 'G': col = arg(0, 1) - 1; break;
          case 'd': row = arg(0, 1) - 1; break;
          case 'J':
            if (p[0] == 2)
              for (auto& r : cells)
                for (auto& c : r) c.assign(1, ' ');
            break;
          case 'K':
            if (row >= 0 && row < 25)
              for (int x = std::max(col, 0); x < 80; ++x) cells[row][x] = " ";
            break;
          case 'X':
            if (row >= 0 && row < 25)
              for (int x = std::max(col, 0); x < std::min(80, col + arg(0, 1)); ++x) cells[row][x] = " ";
            break;
          case 'b':
            for (int n = arg(0, 1); n > 0; --n) put(last);
            break;
        }
        row = std::clamp(row, 0, 24);
        col = std::clamp(col, 0, 79);
        continue;
      }
      if (k == '(' || k == ')') i += 3;
      else if (k == '7') { saved_row = row; saved_col = col; i += 2; }
      else if (k == '8') { row = saved_row; col = saved_col; i += 2; }
      else i += 2;
      continue;
    }
    if (c == '\r') col = 0;
    else if (c == '\n') row = std::min(row + 1, 24);
    else if (c == '\b') col = std::max(col - 1, 0);
    if (c < 0x20 || c == 0x7F) {
      ++i;
      continue;
    }
    size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    put(out.substr(i, n));
    i += n;
  }
  std::vector<std::string> rows;
  for (const auto& r : cells) {
    std::string s;
    for (const std::string& ch : r) s += ch;
    rows.push_back(s);
  }
  return rows;
}
