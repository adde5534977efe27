// kolven's command line: --help, --version, and the one address file to
// open after the notice.  Everything here happens before the screen is
// touched, so its messages go to the standard streams.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/shell/shell.h"

#ifndef KOLVEN_VERSION
#error "KOLVEN_VERSION comes from the build (the project's version)"
#endif

namespace {

// Turns the arguments into either an exit status or the name of the file to open. app_command_line
// walks them once from left to right; print and usage_error write the answer and hand back the
// status, which it returns unchanged. A result of 0 or more ends the program in main, and -1 lets
// it start.
constexpr char HELP_TEXT[] =
    "Usage: kolven [FILE.KLV]\n"
    "       kolven --help | --version\n"
    "\n"
    "An address book and mailing-label program for the 80x25 text screen. It keeps\n"
    "names and addresses in address files (.KLV) and prints labels, a phone list\n"
    "and a summary report from them. With FILE.KLV the program opens that file once\n"
    "its opening notice is passed, as File/Open would; without it, File/Open lists\n"
    "the address files of the current directory.\n"
    "\n"
    "Options:\n"
    "  -h, --help       show this text and exit\n"
    "  -V, --version    show the version and exit\n"
    "  --               the next argument is the file, even if it starts with -\n"
    "\n"
    "Environment:\n"
    "  KOLVEN_PRINTER   a file or device to append printed output to (code page 437\n"
    "                   text; a PDF for sheet labels); unset, printing goes to the\n"
    "                   system spooler\n"
    "  LPDEST, PRINTER  the spooler's destination (otherwise its default)\n"
    "  XDG_CONFIG_HOME  where the configuration file is looked for (~/.config)\n"
    "\n"
    "Configuration file:\n"
    "  $XDG_CONFIG_HOME/kolven/kolven.conf, for instance\n"
    "      [labels]\n"
    "      sheet = letter-3x10\n"
    "  prints labels on sheets (letter-3x10, a4-3x7, a4-3x8 or one described\n"
    "  there); without it labels are printed as text.\n"
    "\n"
    "Exit status: 0 after Quit or Ctrl-C, 1 after a fatal error, 2 for a command\n"
    "line error.  See kolven(1) for the menus and keys, klvtool(1) to turn CSV\n"
    "and vCards into address files and back.\n";

// The three literals are joined at compile time, so KOLVEN_VERSION must be defined as a quoted
// string, not a bare number.
constexpr char VERSION_TEXT[] = "kolven " KOLVEN_VERSION "\n";
constexpr int STATUS_USAGE = 2;

// An argument as it may be shown on one line of the error stream: control
// characters as "?", cut to a length that fits a line.
std::string arg_for_message(const char* arg) {
  constexpr size_t MOST = 60;
  std::string s;
  for (const char* p = arg; *p && s.size() < MOST; ++p) {
    // Unsigned, or bytes from 0x80 up could count as negative where char is signed and turn into
    // "?", spoiling accented file names.
    auto c = static_cast<unsigned char>(*p);
    s += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
  }
  // Each byte read adds one to s, so an argument of 60 bytes is shown whole, and one of 61 as its
  // first 60 and the dots, 63 in all.
  if (std::strlen(arg) > MOST) s += "...";
  return s;
}

int usage_error(const std::string& message) {
  std::fprintf(stderr, "kolven: %s (kolven --help lists the options)\n", message.c_str());
  return STATUS_USAGE;
}

int print(const char* text) {
  // The flush brings out a write error, such as a full disk, while the status can still report it;
  // fputs alone may only fill the buffer.
  if (std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0) {
    std::fputs("kolven: standard output: write error\n", stderr);
    return STATUS_USAGE;
  }
  return 0;
}

}  // namespace

int app_command_line(int argc, char** argv, const char** start_file) {
  *start_file = nullptr;
  bool options = true;
  for (int i = 1; i < argc && argv[i]; ++i) {
    const char* arg = argv[i];
    // A lone "-" is taken as a file name, and so is anything after "--", even a second "--".
    if (options && arg[0] == '-' && arg[1] != '\0') {
      if (std::strcmp(arg, "--") == 0) {
        options = false;
      } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
        // Answers at once, so later arguments are not checked; a mistake before it is reported
        // instead.
        return print(HELP_TEXT);
      } else if (std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-V") == 0) {
        return print(VERSION_TEXT);
      } else {
        return usage_error("unknown option '" + arg_for_message(arg) + "'");
      }
      continue;
    }
    if (*start_file)
      return usage_error("one address file at a time: '" + arg_for_message(*start_file) + "' and '" +
                         arg_for_message(arg) + "'");
    if (arg[0] == '\0') return usage_error("the file name is empty");
    // The limit leaves room for the closing NUL: the longest name accepted has FILE_NAME_SIZE - 1
    // bytes.
    if (std::strlen(arg) >= FILE_NAME_SIZE)
      return usage_error("the file name is longer than " + std::to_string(FILE_NAME_SIZE - 1) +
                         " bytes");
    *start_file = arg;
  }
  // *start_file points into argv, not to a copy.
  return -1;
}
