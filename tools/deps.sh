#!/usr/bin/env bash
# Makes sure the Debian packages the build and the tests need are present.
# As root it installs what is missing; otherwise it names the command to run.
set -eu
missing=()
need() { # package, test command
  local pkg=$1; shift
  if ! "$@" >/dev/null 2>&1; then missing+=("$pkg"); fi
}
need cmake        command -v cmake
need g++          command -v g++
need make         command -v make
need pkg-config   command -v pkg-config
need libncurses-dev pkg-config --exists ncursesw
need libgtest-dev test -f /usr/include/gtest/gtest.h
need libgmock-dev test -f /usr/include/gmock/gmock.h
need tmux         command -v tmux
need libcsv-dev   test -f /usr/include/csv.h
need libicu-dev   pkg-config --exists icu-uc icu-i18n
# The fuzz target (make fuzz, and make test's fuzz run) builds with clang's
# libFuzzer.
need clang        command -v clang++
need libclang-rt-14-dev compgen -G '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a'
# Printing goes through the system spooler's lp; the spooler test starts a
# scheduler of its own (cupsd, lpadmin) on a private port.
need cups-client  command -v lp
need cups-daemon  command -v cupsd
need cups         test -x /usr/lib/cups/backend/ipp
need cups-bsd     command -v lpr
# The spooler is spoken to through libcups; sheet labels are PDF laid out
# with cairo in DejaVu Sans Mono (through fontconfig), and the tests read
# them back with poppler.  The settings file is read with inih.
need libcups2-dev test -f /usr/include/cups/cups.h
need libcairo2-dev pkg-config --exists cairo cairo-pdf
need libfontconfig-dev pkg-config --exists fontconfig
need fonts-dejavu-core test -f /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf
need libinih-dev  pkg-config --exists inih
# The label-template database (glabels-data's XML, optional: without it
# the built-in sheets and envelopes still print) is read with libxml2.
need libxml2-dev  pkg-config --exists libxml-2.0
need libpoppler-cpp-dev pkg-config --exists poppler-cpp
need poppler-utils command -v pdftotext
# Purge keeps a book's extended attributes and ACLs (libattr); the tests
# set ACLs with setfacl.
need libattr1-dev test -f /usr/include/attr/libattr.h
need libacl1-dev  test -f /usr/include/sys/acl.h
need acl          command -v setfacl
# make deb builds the Debian package, and its test runs lintian on it.
need debhelper    command -v dh
need lintian      command -v lintian
need dpkg-dev     command -v dpkg-buildpackage
# Optional: installed as root where missing, never required.  The
# label-template database, for the test that reads the installed one (it
# is skipped without it).
optional=()
want() { # package, test command
  local pkg=$1; shift
  if ! "$@" >/dev/null 2>&1; then optional+=("$pkg"); fi
}
want glabels-data test -d /usr/share/libglabels-3.0/templates
if [ ${#optional[@]} -gt 0 ] && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
  echo "Installing (optional): ${optional[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${optional[@]}" >/dev/null 2>&1 ||
    echo "Not installed (optional, the suite skips what needs it): ${optional[*]}"
fi
# make bench also runs its peers: a terminal address book and a dialog
# box beside kolven's start-up, a Python vCard library beside klvtool's
# reader, a label program beside klvtool's sheets; it counts system calls
# with strace and instructions with valgrind.
if [ "${1:-}" = bench ]; then
  need abook command -v abook
  need whiptail command -v whiptail
  need python3-vobject /usr/bin/python3 -c 'import vobject'
  need glabels command -v glabels-3-batch
  need strace command -v strace
  need time test -x /usr/bin/time
  need valgrind command -v callgrind_control
fi
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
else
  echo "Missing packages. Run:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
