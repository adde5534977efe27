// What the hardening tests share: address records made to order, a look at
// a whole directory, and (from support/term_picture.h) the program's screen
// read off a terminal's bytes.
#pragma once
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "support/pty_session.h"
#include "support/term_picture.h"
#include "tests/records.h"

// The bytes of a record with every field but the notes filled, the names
// and company as given.
inline std::string filled_record(const char* first, const char* last, const char* company,
                                 int16_t active = 1, int16_t print_run = 2) {
  return bytes_of(typed_record({.salutation = "Mr", .first_name = first, .last_name = last, .job_title = "Clerk",
                                .company = company, .street = "1 Main Street", .city = "Middletown",
                                .state = "AB", .zip = "01234", .phone = "5551234567",
                                .print_run = print_run, .active = active}));
}

// Every file of a directory (not below it) with its bytes.
inline std::map<std::string, std::string> directory_files(const std::string& dir) {
  std::map<std::string, std::string> files;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      std::ifstream in(dir + "/" + e->d_name, std::ios::binary);
      std::ostringstream s;
      s << in.rdbuf();
      files[e->d_name] = s.str();
    }
    closedir(d);
  }
  return files;
}

inline bool screen_shows(const std::string& out, const std::string& text) {
  for (const std::string& r : render_screen(out))
    if (r.find(text) != std::string::npos) return true;
  return false;
}

// Reads the program's output until the terminal's picture shows text.
inline bool wait_screen(PtySession& pty, const std::string& text, int limit_ms = 5000) {
  const double start = now_ms();
  for (;;) {
    if (screen_shows(pty.output, text)) return true;
    if (now_ms() - start > limit_ms) return false;
    pty.read_quiet(2, 20);
  }
}
