// The Debian package as make deb builds it: dpkg-buildpackage on a copy of
// the tree inside a scratch directory, lintian's verdict, and what the
// package holds.  Skipped where the Debian tools or the build's libraries
// are missing.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>

#include "support/scratch_dir.h"

namespace {

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A shell command's standard output and error together, and its status.
struct Shell {
  int status = -1;
  std::string out;
};

Shell shell(const std::string& command) {
  Shell r;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  const int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

bool has_line_starting(const std::string& text, const std::string& start) {
  for (size_t at = 0; at < text.size();) {
    if (text.compare(at, start.size(), start) == 0) return true;
    const size_t nl = text.find('\n', at);
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return false;
}

TEST(DebianPackage, BuildsPassesLintianAndHoldsWhatItShould) {
  for (const char* tool : {"dh", "dpkg-buildpackage", "dpkg-checkbuilddeps", "lintian", "readelf"})
    if (shell(std::string("command -v ") + tool).status != 0)
      GTEST_SKIP() << tool << " is not installed (tools/deps.sh installs the Debian tools)";
  const std::string source = KOLVEN_SOURCE_DIR;
  const Shell deps = shell("cd " + quote(source) + " && dpkg-checkbuilddeps");
  if (deps.status != 0) GTEST_SKIP() << "the package's build dependencies are missing: " << deps.out;

  // Everything the build and lintian write stays in the scratch directory:
  // the copy of the tree, the results, and their home and temporary files.
  ScratchDir scratch("kolven-deb");
  const std::string out = scratch / "deb", home = scratch / "home", tmp = scratch / "tmp";
  ASSERT_EQ(shell("mkdir " + quote(home) + " " + quote(tmp)).status, 0);
  const auto started = std::chrono::steady_clock::now();
  const Shell build = shell("env HOME=" + quote(home) + " XDG_CACHE_HOME=" + quote(home + "/.cache") +
                            " TMPDIR=" + quote(tmp) + " bash " + quote(source + "/tools/make_deb.sh") + " " +
                            quote(source) + " " + quote(out));
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
  ASSERT_EQ(build.status, 0) << build.out;
  RecordProperty("build_seconds", static_cast<int>(seconds));
  const size_t verdict = build.out.find("lintian --display-info --pedantic");
  ASSERT_NE(verdict, std::string::npos) << build.out;
  const std::string lintian = build.out.substr(verdict);
  EXPECT_FALSE(has_line_starting(lintian, "E: ")) << lintian;
  EXPECT_FALSE(has_line_starting(lintian, "W: ")) << lintian;

  const std::string arch = [] {
    std::string a = shell("dpkg --print-architecture").out;
    while (!a.empty() && a.back() == '\n') a.pop_back();
    return a;
  }();
  const std::string deb = out + "/kolven_" KOLVEN_VERSION "_" + arch + ".deb";
  const std::string dbgsym = out + "/kolven-dbgsym_" KOLVEN_VERSION "_" + arch + ".deb";
  const Shell contents = shell("dpkg-deb -c " + quote(deb));
  ASSERT_EQ(contents.status, 0) << contents.out;
  for (const char* path : {"./usr/bin/kolven", "./usr/bin/klvtool", "./usr/share/man/man1/kolven.1.gz",
                           "./usr/share/man/man1/klvtool.1.gz", "./usr/share/bash-completion/completions/klvtool",
                           "./usr/share/doc/kolven/copyright", "./usr/share/doc/kolven/changelog.gz"})
    EXPECT_NE(contents.out.find(std::string(path) + "\n"), std::string::npos) << path << "\n" << contents.out;

  // The programs are stripped; their symbols and debug information are in
  // the -dbgsym package.
  const std::string root = scratch / "root";
  ASSERT_EQ(shell("dpkg-deb -x " + quote(deb) + " " + quote(root)).status, 0);
  for (const char* program : {"kolven", "klvtool"}) {
    const Shell sections = shell("readelf -S " + quote(root + "/usr/bin/" + program));
    ASSERT_EQ(sections.status, 0) << sections.out;
    EXPECT_EQ(sections.out.find(".symtab"), std::string::npos) << program;
    EXPECT_EQ(sections.out.find(".debug_info"), std::string::npos) << program;
  }
  const Shell debug = shell("dpkg-deb -c " + quote(dbgsym));
  ASSERT_EQ(debug.status, 0) << debug.out;
  EXPECT_NE(debug.out.find("./usr/lib/debug/.build-id/"), std::string::npos) << debug.out;

  // The installed programs answer as the tree's do.
  EXPECT_EQ(shell(quote(root + "/usr/bin/kolven") + " --version").out, "kolven " KOLVEN_VERSION "\n");
  const Shell depends = shell("dpkg-deb -f " + quote(deb) + " Depends");
  // cairo and libcups are loaded when printing first needs them, so the
  // package names them itself: no linked library brings them in.  libcsv
  // and inih are linked in from their archives.
  for (const char* library : {"libicu", "libcairo2", "libcups2"})
    EXPECT_NE(depends.out.find(library), std::string::npos) << library << ": " << depends.out;
  for (const char* library : {"libcsv", "libinih"})
    EXPECT_EQ(depends.out.find(library), std::string::npos) << library << ": " << depends.out;
}

// Start-up maps no shared library the opening screen does not need: kolven
// names the C library alone (cairo and libcups it loads itself when it
// needs them, the terminfo entry it reads from its file; inih and libattr
// are linked in).  A library added to its link line shows here first.
TEST(StartUp, KolvenNamesNoSharedLibraryButTheCLibrary) {
  if (shell("command -v readelf").status != 0) GTEST_SKIP() << "readelf (binutils) is not installed";
  const Shell dynamic = shell("readelf -d " + quote(KOLVEN_BINARY));
  ASSERT_EQ(dynamic.status, 0) << dynamic.out;
  if (dynamic.out.find("libasan") != std::string::npos)
    GTEST_SKIP() << "the sanitizer build links the sanitizers' runtime and the shared C++ library";
  std::string named;
  for (size_t at = dynamic.out.find("Shared library: ["); at != std::string::npos;
       at = dynamic.out.find("Shared library: [", at + 1)) {
    const size_t from = at + 17, to = dynamic.out.find(']', from);
    const std::string lib = dynamic.out.substr(from, to - from);
    if (lib.rfind("ld-linux", 0) != 0) named += (named.empty() ? "" : " ") + lib;
  }
  EXPECT_EQ(named, "libc.so.6");
}

}  // namespace
