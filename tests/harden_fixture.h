// What the hardening tests share: address records made to order, a look at
// a whole directory, and removing the scratch directories afterwards.
#pragma once
#include <dirent.h>
#include <ftw.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "app/app.h"

// A record as the program writes it: each field blank-padded to its width,
// then its NUL and a NUL spare byte.
inline std::string make_record(const char* first, const char* last, const char* company,
                               int16_t active = 1, int16_t print_run = 2) {
  AddressRecord r;
  std::memset(&r, ' ', sizeof r);
  auto put = [](char* field, int width, const char* text) {
    std::memcpy(field, text, std::min(std::strlen(text), static_cast<size_t>(width)));
    field[width] = '\0';
    field[width + 1] = '\0';
  };
  put(r.salutation, SALUTATION_LEN, "Mr");
  put(r.first_name, FIRST_NAME_LEN, first);
  put(r.last_name, LAST_NAME_LEN, last);
  put(r.job_title, JOB_TITLE_LEN, "Clerk");
  put(r.company, COMPANY_LEN, company);
  put(r.street, STREET_LEN, "1 Main Street");
  put(r.city, CITY_LEN, "Middletown");
  put(r.state, STATE_LEN, "AB");
  put(r.zip, ZIP_LEN, "01234");
  put(r.phone, PHONE_LEN, "5551234567");
  put(r.notes, NOTES_LEN, "");
  r.filler = 0;
  r.active = active;
  r.print_run = print_run;
  return std::string(reinterpret_cast<const char*>(&r), sizeof r);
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

inline void remove_tree(const std::string& dir) {
  if (dir.empty()) return;
  nftw(dir.c_str(), [](const char* path, const struct stat*, int, FTW*) { return ::remove(path); }, 16,
       FTW_DEPTH | FTW_PHYS);
}
