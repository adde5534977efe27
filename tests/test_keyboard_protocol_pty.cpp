// The real program in a pseudo-terminal that plays the terminal: it asks
// about the keyboard protocols at start-up, turns on the one the answers
// name (and none when they name neither, or never come), decodes the keys
// of that protocol, and turns it off again on the way out.  The answers
// themselves are never keys.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/pty_session.h"
#include "support/scratch_dir.h"

namespace {

constexpr char kQuery[] = "\x1B[?u\x1B[?4m\x1B[>c\x1B[c";
constexpr char kNotice[] = "KOLVEN stores names";

struct Terminal {
  const char* what;
  const char* answers;  // what the terminal answers to the query
  const char* on;       // what the program then sends ("" none)
  const char* off;      // and sends on its way out
  const char* ctrl_c;   // Ctrl-C as this terminal then sends it
  const char* esc;      // Esc likewise
};

const Terminal kTerminals[] = {
    {"kitty", "\x1B[?0u\x1B[?62;22c", "\x1B[>1u", "\x1B[<u", "\x1B[99;5u", "\x1B[27u"},
    {"xterm with modifyOtherKeys", "\x1B[>4;0m\x1B[>41;379;0c\x1B[?64;1;2;6;9;15;16;17;18;21;22;28c",
     "\x1B[>4;2m", "\x1B[>4m", "\x1B[27;5;99~", "\x1B"},
    {"tmux", "\x1B[>84;0;0c\x1B[?1;2c", "\x1B[>4;2m", "\x1B[>4m", "\x1B[27;5;99~", "\x1B"},
    {"neither", "\x1B[>0;95;0c\x1B[?1;2c", "", "", "\x03", "\x1B"},
    {"no answer", "", "", "", "\x03", "\x1B"},
};

TEST(KeyboardProtocol, AskedAtStartTurnedOnAsAnsweredAndOffAtTheEnd) {
  if (access(KOLVEN_BINARY, X_OK) != 0) GTEST_SKIP() << "no program";
  for (const Terminal& t : kTerminals) {
    SCOPED_TRACE(t.what);
    const ScratchDir scratch;
    const std::string& dir = scratch.path();
    PtySession s;
    ASSERT_TRUE(s.start({KOLVEN_BINARY}, {"TERM=xterm-256color", "LC_ALL=C.UTF-8"}, dir));
    ASSERT_TRUE(s.wait_for(kNotice, 5000));
    EXPECT_NE(s.output.find(kQuery), std::string::npos) << "the terminal was not asked";
    s.read_quiet(50, 500);
    const size_t before = s.output.size();
    s.send(t.answers);
    s.read_quiet(150, 1000);
    const std::string after = s.output.substr(before);
    if (*t.on) {
      EXPECT_NE(after.find(t.on), std::string::npos) << "not turned on";
    }
    // The answers were no key: the notice, which any key passes, still waits.
    EXPECT_EQ(after.find("Open"), std::string::npos) << "an answer was read as a key";
    if (!*t.on) {
      EXPECT_EQ(after.find("\x1B[>1u"), std::string::npos);
      EXPECT_EQ(after.find("\x1B[>4;"), std::string::npos);
    }

    // Esc in this terminal's form passes the notice; the time it took.
    const double sent = now_ms();
    s.send(t.esc);
    const PtySession::Burst b = s.read_quiet(100, 2000);
    EXPECT_NE(b.bytes.find("File Routines"), std::string::npos) << "Esc did not pass the notice";
    std::printf("[ measured ] %s: Esc answered after %.1f ms\n", t.what, b.first - sent);

    // Ctrl-C in this terminal's form ends the program, which turns the
    // protocol off on its way out.
    const size_t at_end = s.output.size();
    s.send(t.ctrl_c);
    s.read_quiet(300, 3000);
    const std::string last = s.output.substr(at_end);
    if (*t.off) {
      EXPECT_NE(last.find(t.off), std::string::npos) << "not turned off at the end";
    }
    EXPECT_NE(last.find("\x1B[?1049l"), std::string::npos) << "the program did not end";
    s.stop();
  }
}

// A stop request gives the terminal back with the protocol off, and the
// return to the program turns it on again.
TEST(KeyboardProtocol, OffWhileSuspendedOnAgainAfter) {
  if (access(KOLVEN_BINARY, X_OK) != 0) GTEST_SKIP() << "no program";
  const ScratchDir scratch;
  const std::string& dir = scratch.path();
  PtySession s;
  ASSERT_TRUE(s.start({KOLVEN_BINARY}, {"TERM=xterm-256color", "LC_ALL=C.UTF-8"}, dir));
  ASSERT_TRUE(s.wait_for(kNotice, 5000));
  s.send("\x1B[?1u\x1B[?62c");
  ASSERT_TRUE(s.wait_for("\x1B[>1u", 2000));
  size_t at = s.output.size();
  kill(s.pid, SIGTSTP);
  s.read_quiet(200, 2000);
  EXPECT_NE(s.output.find("\x1B[<u", at), std::string::npos) << "still on while stopped";
  at = s.output.size();
  kill(s.pid, SIGCONT);
  s.read_quiet(200, 2000);
  EXPECT_NE(s.output.find("\x1B[>1u", at), std::string::npos) << "not on again after the return";
  s.send("\x1B[99;5u");
  s.read_quiet(300, 3000);
  s.stop();
}

}  // namespace
