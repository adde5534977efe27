// For the printing tests: addresses with every field filled, the files they
// make, printed lines spelt out, and a check of the print dialogs as the user
// sees them.
#pragma once
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/app.h"
#include "tests/records.h"
#include "tests/scenario.h"

// The printing tests' addresses.  Their records carry notes, which nothing
// prints: a test that leaves the notes blank gets "not printed" there.
using TestAddress = RecordText;

// The record with every field filled.
inline TestAddress full_address() {
  TestAddress a;
  a.salutation = "Mr";
  a.first_name = "John";
  a.last_name = "Doe";
  a.job_title = "Manager";
  a.company = "ABC Inc";
  a.street = "1 Main Street";
  a.city = "Middletown";
  a.state = "AB";
  a.zip = "01234";
  a.phone = "5551234567";
  return a;
}

inline AddressRecord stored_record(TestAddress a) {
  if (!*a.notes) a.notes = "not printed";
  return typed_record(a);
}

// A whole .KLV file of these records, in order.
inline std::string klv_file(const std::vector<TestAddress>& addresses) {
  std::string bytes;
  for (const TestAddress& a : addresses) bytes += bytes_of(stored_record(a));
  return bytes;
}

// The printer's form of some lines: each ends with CR LF.
inline std::string crlf_lines(std::initializer_list<const char*> lines) {
  std::string s;
  for (const char* l : lines) s += std::string(l) + "\r\n";
  return s;
}

inline std::string repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// Inside the child: the record panel the commands redraw at their end, and a
// field attribute of our own so the fields can be told from the window.
constexpr uint8_t TEST_FIELD_ATTR = 0x70;
// Opens an address file as the File menu's Open does: the name first, then
// the file.  Returns the record count.
inline int open_klv(const char* name) {
  std::snprintf(the_book.file_name, sizeof the_book.file_name, "%s", name);
  return file_open(name);
}
inline void open_panel() {
  app_panel_window = win_open(6, 20, 21, 60, 1, 0x4E, 0x4F);
  app_field_attr = TEST_FIELD_ATTR;
}

struct DialogRect {
  int top, left, bottom, right;
};
struct DialogText {
  int row, col;
  const char* text;
};

// Checks, inside the child, a dialog as the user sees it: shadow, frame,
// prompts in 4Eh and fields in the field attribute, the cursor shown.
inline void expect_dialog(DialogRect main, std::initializer_list<DialogText> prompts,
                          std::initializer_list<DialogText> fields) {
  auto at = [](int r, int c) { return headless_cell(r, c); };
  SCENARIO_EXPECT_EQ(at(main.bottom + 1, main.left - 2), uint16_t(0x0F20));
  SCENARIO_EXPECT_EQ(at(main.bottom + 1, main.right - 2), uint16_t(0x0F20));
  SCENARIO_EXPECT_EQ(at(main.top + 1, main.left - 1), uint16_t(0x0F20));
  SCENARIO_EXPECT_EQ(at(main.top, main.left), uint16_t(0x4EC9));
  SCENARIO_EXPECT_EQ(at(main.bottom, main.right), uint16_t(0x4EBC));
  SCENARIO_EXPECT_EQ(at(main.top, main.right), uint16_t(0x4EBB));
  SCENARIO_EXPECT_EQ(at(main.bottom - 1, main.right - 1), uint16_t(0x4F20));
  for (const DialogText& p : prompts) {
    const int r = main.top + 1 + p.row, c = main.left + 1 + p.col;
    const int n = static_cast<int>(std::strlen(p.text));
    SCENARIO_EXPECT_EQ(headless_text(r, c, n), std::string(p.text));
    for (int i = 0; i < n; ++i) SCENARIO_EXPECT_EQ(headless_attr(r, c + i), 0x4E);
  }
  for (const DialogText& f : fields) {
    const int r = main.top + 1 + f.row, c = main.left + 1 + f.col;
    const int n = static_cast<int>(std::strlen(f.text));
    SCENARIO_EXPECT_EQ(headless_text(r, c, n), std::string(f.text));
    for (int i = 0; i < n; ++i) SCENARIO_EXPECT_EQ(headless_attr(r, c + i), TEST_FIELD_ATTR);
    SCENARIO_EXPECT_EQ(headless_cell(r, c + n), uint16_t(0x4F20));
  }
  int start, end;
  headless_cursor_shape(&start, &end);
  SCENARIO_EXPECT_EQ(start, 5);
  SCENARIO_EXPECT_EQ(end, 7);
}

inline void expect_cursor_hidden() {
  int start, end;
  headless_cursor_shape(&start, &end);
  SCENARIO_EXPECT_EQ(start, 32);
  SCENARIO_EXPECT_EQ(end, 0);
}


// A record another program wrote, full to the brim: every text field full
// to its width with a letter of its own (the phone with digits), and every
// byte this program keeps 0 (the NUL and spare byte after each field, the
// filler, the numbers' high bytes) a '#', so no byte of it is a NUL.  Its
// active flag and print run are 2323h.
inline AddressRecord brimful_record() {
  AddressRecord r;
  std::memset(&r, '#', sizeof r);
  const struct {
    char* field;
    int width;
    char letter;
  } fields[] = {{r.salutation, SALUTATION_LEN, 's'}, {r.first_name, FIRST_NAME_LEN, 'f'},
                {r.last_name, LAST_NAME_LEN, 'l'},   {r.job_title, JOB_TITLE_LEN, 'j'},
                {r.company, COMPANY_LEN, 'c'},       {r.street, STREET_LEN, 'r'},
                {r.city, CITY_LEN, 't'},             {r.state, STATE_LEN, 'e'},
                {r.zip, ZIP_LEN, 'z'},               {r.notes, NOTES_LEN, 'n'}};
  for (const auto& f : fields) std::memset(f.field, f.letter, static_cast<size_t>(f.width));
  std::memcpy(r.phone, "5551234567", PHONE_LEN);
  return r;
}
// Its label's lines with the phone, each field at its width, as a text
// label prints them (the name line ends in a blank).
inline std::vector<std::string> brimful_label_lines() {
  return {std::string(FIRST_NAME_LEN, 'f') + " " + std::string(LAST_NAME_LEN, 'l') + " ",
          std::string(JOB_TITLE_LEN, 'j'),
          std::string(COMPANY_LEN, 'c'),
          std::string(STREET_LEN, 'r'),
          std::string(CITY_LEN, 't') + " " + std::string(STATE_LEN, 'e') + " " + std::string(ZIP_LEN, 'z'),
          "Phone: (555) 123-4567"};
}
// The same as a reader of a PDF finds its words: joined by single blanks.
inline std::string brimful_label_words() {
  std::string words;
  for (const std::string& line : brimful_label_lines()) {
    size_t end = line.find_last_not_of(' ') + 1;
    words += (words.empty() ? "" : " ") + line.substr(0, end);
  }
  return words;
}
