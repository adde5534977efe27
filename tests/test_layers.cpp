// app/'s layers call only downwards: the include check passes on the tree
// as it is, and fails, naming the include, on a copy where a unit reaches
// up a layer or a unit under the kit reaches for the screen.  Comments name
// only what exists: that check passes on the tree, and fails, naming the
// file, line and name, on a copy where a comment names a function the code
// does not have.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/scratch_dir.h"

namespace {

struct CheckRun {
  int status;
  std::string output;
};

// One of the tree's checks (tools/check_layers.sh by default) on a tree.
CheckRun run_check(const std::string& tree, const char* script = "check_layers.sh") {
  const std::string command =
      std::string("bash '" KOLVEN_SOURCE_DIR "/tools/") + script + "' '" + tree + "' 2>&1";
  CheckRun r{-1, {}};
  FILE* p = popen(command.c_str(), "r");
  if (!p) return r;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// A copy of store/, app/ and klvtool/ with one line added at the top of file.
std::string tree_with(const ScratchDir& dir, const std::string& file, const std::string& line) {
  namespace fs = std::filesystem;
  const fs::path src(KOLVEN_SOURCE_DIR);
  fs::copy(src / "store", dir / "store");
  fs::copy(src / "app", dir / "app", fs::copy_options::recursive);
  fs::copy(src / "klvtool", dir / "klvtool");
  std::ifstream in(dir / file);
  std::string body((std::istreambuf_iterator<char>(in)), {});
  in.close();
  std::ofstream(dir / file) << line << "\n" << body;
  return dir.path();
}

}  // namespace

TEST(LayersTest, TheTreePasses) {
  CheckRun r = run_check(KOLVEN_SOURCE_DIR);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "");
}

TEST(LayersTest, AnIncludeThatReachesUpFails) {
  struct Case {
    const char* file;
    const char* line;
    const char* told;
  };
  constexpr Case CASES[] = {
      {"store/record_file.cpp", "#include \"app/views/views.h\"", "store/record_file.cpp (store) includes app/views/views.h"},
      {"app/views/panel.cpp", "#include \"app/commands/commands.h\"", "app/views/panel.cpp (views) includes app/commands/commands.h"},
      {"app/commands/help.cpp", "#include \"app/menu/main_menu.h\"", "app/commands/help.cpp (commands) includes app/menu/main_menu.h"},
      {"app/kit/dialogs.cpp", "#include \"app/app.h\"", "app/kit/dialogs.cpp (kit) includes app/app.h"},
      {"store/sheet_labels.h", "#include \"winlib/winlib.h\"", "never see the screen"},
      {"klvtool/klvtool.h", "#include \"app/kit/kit.h\"", "klvtool/klvtool.h (klvtool) includes app/kit/kit.h"},
  };
  for (const Case& c : CASES) {
    ScratchDir dir;
    CheckRun r = run_check(tree_with(dir, c.file, c.line));
    EXPECT_EQ(r.status, 1) << c.file;
    EXPECT_NE(r.output.find(c.told), std::string::npos) << r.output;
  }
}

TEST(LayersTest, AUnitInNoLayerFails) {
  ScratchDir dir;
  CheckRun r = run_check(tree_with(dir, "app/commands/search.cpp", ""));
  ASSERT_EQ(r.status, 0) << r.output;
  std::ofstream(dir / "app/stray.cpp") << "#include \"store/store.h\"\n";
  r = run_check(dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("app/stray.cpp is in no layer"), std::string::npos) << r.output;
}

TEST(CommentNamesTest, TheTreePasses) {
  const CheckRun r = run_check(KOLVEN_SOURCE_DIR, "check_comment_names.sh");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "");
}

TEST(CommentNamesTest, ACommentNamingWhatIsNotThereFails) {
  struct Case {
    const char* comment;
    const char* told;  // "" when the comment is sound
  } cases[] = {
      {"// the panel, drawn by rec_show", ""},
      {"// a call of helper_that_is_gone() first", "app/views/panel.cpp:1: the comment names helper_that_is_gone,"},
      {"// as rec_show_everything does", "app/views/panel.cpp:1: the comment names rec_show_everything,"},
      {"// not a name of ours: plain_words and more", ""},
  };
  namespace fs = std::filesystem;
  for (const Case& c : cases) {
    ScratchDir dir;
    const fs::path src(KOLVEN_SOURCE_DIR);
    // The program's sources: what the comments of app/ name is defined there.
    for (const char* folder : {"app", "store", "winlib", "platform"})
      fs::copy(src / folder, dir / folder, fs::copy_options::recursive);
    std::ifstream in(dir / "app/views/panel.cpp");
    const std::string body((std::istreambuf_iterator<char>(in)), {});
    in.close();
    std::ofstream(dir / "app/views/panel.cpp") << c.comment << "\n" << body;
    const CheckRun r = run_check(dir.path(), "check_comment_names.sh");
    if (*c.told) {
      EXPECT_EQ(r.status, 1) << c.comment;
      EXPECT_NE(r.output.find(c.told), std::string::npos) << r.output;
    } else {
      EXPECT_EQ(r.status, 0) << c.comment << "\n" << r.output;
    }
  }
}
