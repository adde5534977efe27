// The tests' own support: scratch directories that go with their owner,
// whatever was made in them, and checks inside a child that show what they
// found.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/scratch_dir.h"
#include "tests/scenario.h"

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

TEST(ScratchDir, GoesWithItsWholeTreeAndLeavesWhatLinksPointAt) {
  const ScratchDir outside;
  write_file(outside / "keep", "kept");
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  std::string path;
  {
    const ScratchDir d;
    path = d.path();
    ASSERT_TRUE(exists(path));
    // Deeper than PATH_MAX, a directory without rights, a link out.
    std::string deep = path;
    for (int i = 0; i < 24; ++i) {
      deep += "/" + std::string(200, static_cast<char>('a' + i));
      ASSERT_EQ(mkdir(deep.c_str(), 0755), 0) << i;
      ASSERT_EQ(chdir(deep.c_str()), 0);
      deep = ".";
      write_file("f", "x");
    }
    ASSERT_EQ(chdir(here), 0);
    ASSERT_EQ(mkdir((d / "locked").c_str(), 0755), 0);
    write_file(d / "locked/f", "x");
    ASSERT_EQ(chmod((d / "locked").c_str(), 0), 0);
    ASSERT_EQ(symlink(outside.path().c_str(), (d / "link").c_str()), 0);
  }
  EXPECT_FALSE(exists(path));
  EXPECT_EQ(read_file(outside / "keep"), "kept");
}

TEST(ScratchDir, AForkedChildLeavesItsParentsDirectoryAlone) {
  ScratchDir d;
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    { ScratchDir unwound = std::move(d); }  // as a child unwinding its copy of the stack would
    d.remove();
    _exit(0);
  }
  ASSERT_GT(pid, 0);
  waitpid(pid, nullptr, 0);
  EXPECT_TRUE(exists(d.path()));
}

TEST(Scenario, TheScratchDirectoryGoesWithTheResult) {
  std::string dir;
  {
    ScenarioResult r = run_scenario([] { write_file("BOOK.KLV", "bytes"); });
    dir = r.dir;
    EXPECT_EQ(read_file(dir + "/BOOK.KLV"), "bytes");
    ScenarioResult moved = std::move(r);
    EXPECT_TRUE(exists(dir));
  }
  EXPECT_FALSE(exists(dir));
}

// A failed equality check inside the child names both values.
TEST(Scenario, AFailedEqualityShowsBothValues) {
  EXPECT_NONFATAL_FAILURE(run_scenario([] { SCENARIO_EXPECT_EQ(headless_cell(0, 0), uint16_t(0x4F20)); }),
                          "uint16_t(0x4F20) is 20256 (0x4F20)");
  EXPECT_NONFATAL_FAILURE(run_scenario([] { SCENARIO_EXPECT_EQ(std::string("Smith"), std::string("Smyth")); }),
                          "std::string(\"Smith\") is \"Smith\"\n  std::string(\"Smyth\") is \"Smyth\"");
}

}  // namespace
