// The command lines people type, on the real binaries: what each answers on
// its standard streams and with its exit status, and for kolven FILE, what
// the terminal shows once the notice is passed.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/scratch_dir.h"
#include "tests/records.h"
#include "tests/store_fixture.h"
#include "tests/tmux_fixture.h"

namespace {

struct Ran {
  int status = -1;
  std::string out, err;
};

// The program with these arguments, no shell between, its streams caught
// in files of a scratch directory and its input empty (not a terminal: a
// run that got as far as the screen would say so and end with 1).
Ran run_binary(const std::string& binary, const std::vector<std::string>& args) {
  ScratchDir dir("kolven-cmdline");
  const std::string out = dir / "out", err = dir / "err";
  pid_t pid = fork();
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(126);
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  Ran r;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
  r.out = read_file(out);
  r.err = read_file(err);
  return r;
}

int shell_status(const std::string& command) {
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int line_count(const std::string& s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

struct CommandCase {
  const char* label;
  bool klvtool;  // else kolven
  std::vector<std::string> args;
  int status;
  const char* out_has;  // nullptr: standard output stays empty
  const char* err_has;  // nullptr: standard error stays empty
  bool err_one_line;    // the error is told in a single line
};

const std::string kLongName = std::string(300, 'a') + ".KLV";

const CommandCase kCommandCases[] = {
    {"help", false, {"--help"}, 0, "Usage: kolven [FILE.KLV]", nullptr, false},
    {"help_short", false, {"-h"}, 0, "Usage: kolven [FILE.KLV]", nullptr, false},
    {"version", false, {"--version"}, 0, "kolven " KOLVEN_VERSION "\n", nullptr, false},
    {"version_short", false, {"-V"}, 0, "kolven " KOLVEN_VERSION "\n", nullptr, false},
    {"help_before_file", false, {"--help", "BOOK.KLV"}, 0, "Usage: kolven", nullptr, false},
    {"unknown_option", false, {"--colour"}, 2, nullptr, "kolven: unknown option '--colour'", true},
    {"unknown_before_help", false, {"-x", "--help"}, 2, nullptr, "unknown option '-x'", true},
    {"option_with_value", false, {"--version=2"}, 2, nullptr, "unknown option '--version=2'", true},
    {"control_bytes_shown", false, {"--\x1b[2J"}, 2, nullptr, "unknown option '--?[2J'", true},
    {"two_files", false, {"A.KLV", "B.KLV"}, 2, nullptr, "one address file at a time", true},
    {"empty_name", false, {""}, 2, nullptr, "the file name is empty", true},
    {"name_too_long", false, {kLongName}, 2, nullptr, "longer than 255 bytes", true},
    {"klvtool_version", true, {"--version"}, 0, "klvtool " KOLVEN_VERSION "\n", nullptr, false},
    {"klvtool_help", true, {"--help"}, 0, "klvtool --version", nullptr, false},
    {"klvtool_nothing", true, {}, 2, nullptr, "usage: klvtool export", false},
    {"klvtool_unknown_command", true, {"merge"}, 2, nullptr, "klvtool: unknown command merge", false},
    {"klvtool_unknown_option", true, {"export", "--zip", "A.KLV"}, 2, nullptr, "unknown option --zip", false},
    {"klvtool_missing_file", true, {"import", "a.csv"}, 2, nullptr, "import: wrong number of files", false},
    {"klvtool_option_of_other_command", true, {"import", "--vcard", "a.csv", "A.KLV"}, 2, nullptr,
     "unknown option --vcard", false},
};

class CommandLine : public testing::TestWithParam<CommandCase> {};

TEST_P(CommandLine, AnswersOnItsStreamsWithItsStatus) {
  const CommandCase& c = GetParam();
#ifndef KLVTOOL_BINARY
  if (c.klvtool) GTEST_SKIP() << "klvtool is not built here";
  const std::string binary = KOLVEN_BINARY;
#else
  const std::string binary = c.klvtool ? KLVTOOL_BINARY : KOLVEN_BINARY;
#endif
  const Ran r = run_binary(binary, c.args);
  EXPECT_EQ(r.status, c.status) << r.err;
  if (c.out_has) {
    EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
  } else {
    EXPECT_EQ(r.out, "");
  }
  if (c.err_has) {
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
  } else {
    EXPECT_EQ(r.err, "");
  }
  if (c.err_one_line) {
    EXPECT_EQ(line_count(r.err), 1) << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLine, testing::ValuesIn(kCommandCases),
                         [](const testing::TestParamInfo<CommandCase>& i) { return std::string(i.param.label); });

TEST(CommandLineText, HelpFitsTheScreenAndNamesWhatItReads) {
  const Ran r = run_binary(KOLVEN_BINARY, {"--help"});
  ASSERT_EQ(r.status, 0);
  for (const char* name : {"KOLVEN_PRINTER", "LPDEST", "PRINTER", "XDG_CONFIG_HOME", "kolven/kolven.conf"})
    EXPECT_NE(r.out.find(name), std::string::npos) << name;
  size_t start = 0;
  for (size_t nl; (nl = r.out.find('\n', start)) != std::string::npos; start = nl + 1)
    EXPECT_LE(nl - start, 79u) << r.out.substr(start, nl - start);
}

// The version is written once, in CMakeLists.txt; the package's changelog
// must name the same one.
TEST(CommandLineText, ChangelogNamesTheProgramsVersion) {
  std::ifstream changelog(std::string(KOLVEN_SOURCE_DIR) + "/debian/changelog");
  std::string first;
  ASSERT_TRUE(std::getline(changelog, first));
  EXPECT_EQ(first.substr(0, first.find(')') + 1), "kolven (" KOLVEN_VERSION ")") << first;
}

// A help or version that cannot be written is not a success.
TEST(CommandLineText, AFullStandardOutputIsAFailure) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  pid_t pid = fork();
  if (pid == 0) {
    int full = open("/dev/full", O_WRONLY);
    int null = open("/dev/null", O_WRONLY);
    if (full < 0 || null < 0 || dup2(full, 1) < 0 || dup2(null, 2) < 0) _exit(126);
    execl(KOLVEN_BINARY, KOLVEN_BINARY, "--help", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

// ================================================================ kolven FILE in a terminal

using namespace tmux_e2e;

struct StartFileCase {
  const char* label;
  const char* argument;
  // What the screen shows after the notice: the panel of the opened file,
  // or the first and second line of the window that says why not (the
  // program then goes on with no file).
  const char* shows;
  const char* reason;
};

const StartFileCase kStartFileCases[] = {
    {"book", "BOOK.KLV", "File: BOOK.KLV  Record 1 of 3", nullptr},
    // A name with folders is shown by its last component.
    {"book_elsewhere", "sub/OTHER.klv", "File: OTHER.klv  Record 1 of 3", nullptr},
    // That component is cut to the panel's 12 places with "~".
    {"long_name_elsewhere", "./sub/CUSTOMERS-2026.KLV", "File: CUSTOMERS-2~  Record 1 of 3", nullptr},
    {"option_like_name", "-- -DASH.KLV", "File: -DASH.KLV  Record 1 of 3", nullptr},
    {"missing", "NOPE.KLV", "NOPE.KLV cannot be opened:", "No such file or directory."},
    {"directory", "DIR.KLV", "DIR.KLV is not an address file:", "it is a directory."},
    {"fifo", "PIPE.KLV", "PIPE.KLV is not an address file:", "it is not an ordinary file."},
    {"not_klv", "people.csv", "people.csv is not an address file:", "its name does not end in .KLV."},
    {"too_many_records", "BIG.KLV", "BIG.KLV is not an address file:", "it holds more than 500 records."},
};

class StartFile : public testing::TestWithParam<StartFileCase> {};

TEST_P(StartFile, OpensAfterTheNoticeOrSaysWhyNot) {
  if (!have_program()) GTEST_SKIP() << "no terminal build of the program or no tmux";
  const StartFileCase& c = GetParam();
  Terminal t("startfile");
  const std::string book = file_of(numbered_records(3));
  write_file(t.dir() + "/BOOK.KLV", book);
  write_file(t.dir() + "/-DASH.KLV", book);
  ASSERT_EQ(mkdir((t.dir() + "/sub").c_str(), 0700), 0);
  write_file(t.dir() + "/sub/OTHER.klv", book);
  write_file(t.dir() + "/sub/CUSTOMERS-2026.KLV", book);
  ASSERT_EQ(mkdir((t.dir() + "/DIR.KLV").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo((t.dir() + "/PIPE.KLV").c_str(), 0600), 0);
  write_file(t.dir() + "/people.csv", "First Name,Last Name\nAnn,Lee\n");
  write_file(t.dir() + "/BIG.KLV", file_of(numbered_records(501)));

  t.type(std::string(KOLVEN_BINARY) + " " + c.argument + "; echo kolven-status=$?");
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for("Hit any key to continue...")) << t.text();
  // The notice comes first, with no window over it.
  EXPECT_EQ(t.text().find(c.shows), std::string::npos) << t.text();
  t.keys("Enter");
  ASSERT_TRUE(t.wait_for(c.shows)) << t.text();
  if (c.reason) {
    EXPECT_TRUE(t.wait_for(c.reason)) << t.text();
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for("No file currently open")) << t.text();
  } else {
    EXPECT_TRUE(t.wait_for("First000 Last000")) << t.text();
  }
  // The program goes on either way, and Open lists the current directory
  // (BIG.KLV is shown nowhere else by then).
  t.type("fo");
  ASSERT_TRUE(t.wait_for("BIG.KLV")) << t.text();
  t.keys("Escape");
  ASSERT_TRUE(t.wait_for("BIG.KLV", false)) << t.text();
  ASSERT_TRUE(t.quit_program()) << t.text();
  EXPECT_EQ(read_file(t.dir() + "/BOOK.KLV"), book);
}

INSTANTIATE_TEST_SUITE_P(Cases, StartFile, testing::ValuesIn(kStartFileCases),
                         [](const testing::TestParamInfo<StartFileCase>& i) { return std::string(i.param.label); });

}  // namespace

// ================================================================ klvtool's bash completion

namespace {

struct CompletionCase {
  const char* words;  // the command line up to the cursor, the word being typed last
  const char* offered;  // what is offered, sorted, separated by blanks
};

const CompletionCase kCompletionCases[] = {
    {"klvtool ''", "--help --version export import labels sheets"},
    {"klvtool sheets --", "--help --verbose"},
    {"klvtool labels --sheet env-", "env-10 env-c5 env-dl env-monarch"},
    {"klvtool labels --sheet testa", "Testa-5160 Testa-L\\(7160\\)"},
    {"klvtool im", "import"},
    {"klvtool export --", "--active --help --layout --vcard"},
    {"klvtool export --layout ''", "google outlook"},
    {"klvtool export ''", "BOOK.KLV dir/ lower.klv"},
    {"klvtool import ''", "cards.VCF dir/ people.csv"},
    {"klvtool import --verbose people.csv ''", "BOOK.KLV dir/ lower.klv"},
    {"klvtool import people.csv BOOK.KLV ''", ""},
    {"klvtool labels --sheet a4", "a4-3x7 a4-3x8"},
    {"klvtool labels --start 2 BOOK.KLV ''", "dir/ out.pdf"},
};

TEST(KlvtoolCompletion, OffersTheCommandsOptionsAndFilesThatFit) {
  if (shell_status("command -v bash") != 0) GTEST_SKIP() << "no bash";
  ScratchDir dir("kolven-completion");
  for (const char* name : {"BOOK.KLV", "lower.klv", "people.csv", "cards.VCF", "out.pdf", "notes.txt"})
    write_file(dir / name, "");
  ASSERT_EQ(mkdir((dir / "dir").c_str(), 0700), 0);
  // The sheets' names come from the klvtool being completed, here the one
  // built beside the suite with a template folder of the test's own.
  ScratchDir other("kolven-completion-templates");
  write_file(other / "t.xml",
             "<Glabels-templates><Template brand='Testa' part='5160' size='Other' width='4in' height='2in'>"
             "<Label-rectangle id='0' width='4in' height='2in'><Layout nx='1' ny='1'/></Label-rectangle>"
             "</Template><Template brand='Testa' part='L(7160)' equiv='5160'/></Glabels-templates>");
  std::string env = "XDG_CONFIG_HOME=" + tmux_e2e::quote(other.path()) +
                    " KOLVEN_TEMPLATE_PATH=" + tmux_e2e::quote(other.path()) + " ";
#ifdef KLVTOOL_BINARY
  const std::string tool = KLVTOOL_BINARY;
  env += "PATH=" + tmux_e2e::quote(tool.substr(0, tool.rfind('/'))) + ":\"$PATH\" ";
#endif
  const std::string script = std::string(KOLVEN_SOURCE_DIR) + "/klvtool/klvtool.bash-completion";
  for (const CompletionCase& c : kCompletionCases) {
    const std::string command =
        "cd " + tmux_e2e::quote(dir.path()) + " && " + env + "bash --norc --noprofile -c " +
        tmux_e2e::quote("source " + tmux_e2e::quote(script) + " && COMP_WORDS=(" + c.words +
                        ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && _klvtool && "
                        "printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort | paste -sd ' '");
    std::string offered = tmux_e2e::run(command);
    while (!offered.empty() && offered.back() == '\n') offered.pop_back();
    EXPECT_EQ(offered, c.offered) << c.words << "\n" << command;
  }
}

}  // namespace
