// One whole working session through the real program in a real terminal:
// create a file, add two records, sort, search, delete one, purge, quit, and
// then the bytes the file holds.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "tests/commands_fixture.h"
#include "tests/tmux_fixture.h"

namespace {

using namespace tmux_e2e;

// Fills the form field by field once it is on the screen: Tab moves on from
// a field typed short (a full one moves on by itself), and C-j, which
// arrives as Ctrl-Enter, completes the form.
void add_record(Terminal& t, const std::vector<std::string>& fields) {
  constexpr size_t kWidths[] = {4, 20, 20, 30, 30, 30, 20, 2, 5, 10, 3, 30};
  t.type("ra");
  ASSERT_TRUE(t.wait_for("[ Record Entry Window ]"));
  for (size_t i = 0; i < fields.size() && i < std::size(kWidths); ++i) {
    if (!fields[i].empty()) t.type(fields[i]);
    if (fields[i].size() < kWidths[i]) t.keys("Tab");
  }
  t.keys("C-j");
  ASSERT_TRUE(t.wait_for("[ Record Entry Window ]", false));
}

TEST(SessionEndToEnd, CreateAddSortSearchDeletePurgeQuit) {
  if (!have_program()) GTEST_SKIP() << "no terminal build of the program";
  Terminal t("session");
  t.start_program();
  ASSERT_TRUE(t.wait_for("Hit any key to continue..."));
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("No file currently open"));

  t.type("fc");
  ASSERT_TRUE(t.wait_for("[ Create new file ]"));
  t.type("book");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("File: book.klv  Record 0 of 0"));

  // Smith first in the file, Adams second.
  add_record(t, {"mr", "john", "smith", "", "zeta corp", "", "", "", "", "", "2"});
  ASSERT_TRUE(t.wait_for("Record 1 of 1"));
  add_record(t, {"ms", "ann", "adams", "clerk", "alpha inc", "1 main st", "springfield", "il", "62701",
                 "2175550123", "", "call after 5"});
  ASSERT_TRUE(t.wait_for("Record 2 of 2"));
  ASSERT_TRUE(t.wait_for("Ann Adams"));

  t.type("sn");  // by name: Adams, then Smith
  ASSERT_TRUE(t.wait_for("Record 1 of 2"));
  ASSERT_TRUE(t.wait_for("Ann Adams"));

  t.type("rs");
  ASSERT_TRUE(t.wait_for("Enter Last Name of record you wish to find"));
  t.type("sm");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Record 2 of 2"));
  ASSERT_TRUE(t.wait_for("John Smith"));

  t.type("rd");
  ASSERT_TRUE(t.wait_for("***INACTIVE***"));

  t.type("fp");
  ASSERT_TRUE(t.wait_for("Record 1 of 1"));
  ASSERT_TRUE(t.wait_for("Ann Adams"));

  t.type("q");
  ASSERT_TRUE(t.wait_for("Sure?"));
  t.type("y");
  ASSERT_TRUE(t.wait_for("kolven-status=0"));

  // Only Adams is left, stored as typed; the purge left nothing else behind.
  const AddressRecord adams =
      typed_record({"Ms", "Ann", "Adams", "Clerk", "Alpha inc", "1 Main St", "Springfield", "IL", "62701",
                    "2175550123", "call after 5", 0});
  EXPECT_EQ(read_file(t.dir() + "/book.klv"), bytes_of(adams));
  EXPECT_EQ(dir_names(t.dir()), (std::vector<std::string>{"book.klv", "tmux.conf"}));
}

}  // namespace
