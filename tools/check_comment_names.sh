#!/bin/bash
# Comments name only what exists: every function-like name a // comment of
# the sources mentions (any name written "name()", and any name of the
# program's own prefixes: app_, win_, rec_, plat_...) must stand somewhere
# in the code itself, outside comments.  Exits 1, naming the file, line and
# name of each that does not.
#   tools/check_comment_names.sh [SOURCE_DIR]
set -u
src=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$src" || exit 2

PREFIXES='app|win|scr|form|rec|idx|prn|plat|headless|label|sheet|kbd|menu|txt|af|klv|term|cups|settings|file|envelope|date|hotkey|cp437|kd|posix|pic|tinfo'
mapfile -t files < <(find app store klvtool winlib platform support tools tests bench -type f \
  \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) 2>/dev/null | sort)
[ "${#files[@]}" -gt 0 ] || { echo "check_comment_names: no sources under $src" >&2; exit 2; }

# Two passes over the sources: the first takes every identifier of the
# code (outside comments; string literals count as code), the second checks
# each comment's names against them.
awk -v prefixes="$PREFIXES" '
  # Where the line'"'"'s // comment starts (0: none), string and character
  # literals stepped over.
  function comment_at(s,    i, c, quote) {
    quote = ""
    for (i = 1; i < length(s); ++i) {
      c = substr(s, i, 1)
      if (quote != "") {
        if (c == "\\") ++i
        else if (c == quote) quote = ""
      } else if (c == "\"" || c == "'"'"'") {
        quote = c
      } else if (c == "/" && substr(s, i + 1, 1) == "/") {
        return i
      }
    }
    return 0
  }
  FNR == 1 { if (FILENAME == first) ++pass }
  {
    at = comment_at($0)
    if (pass == 1) {
      code = at ? substr($0, 1, at - 1) : $0
      while (match(code, /[A-Za-z_][A-Za-z0-9_]*/)) {
        known[substr(code, RSTART, RLENGTH)] = 1
        code = substr(code, RSTART + RLENGTH)
      }
      next
    }
    if (at == 0) next
    comment = substr($0, at + 2)
    while (match(comment, /[A-Za-z_][A-Za-z0-9_]*(\(\))?/)) {
      word = substr(comment, RSTART, RLENGTH)
      before = RSTART > 1 ? substr(comment, RSTART - 1, 1) : " "
      comment = substr(comment, RSTART + RLENGTH)
      if (before ~ /[A-Za-z0-9_]/) continue
      called = sub(/\(\)$/, "", word)
      if (!called && word !~ ("^(" prefixes ")_[a-z0-9_]*[a-z0-9]$")) continue
      if (!(word in known) && !((FILENAME, FNR, word) in told)) {
        told[FILENAME, FNR, word] = 1
        printf "%s:%d: the comment names %s, which the code does not have\n", FILENAME, FNR, word
        bad = 1
      }
    }
  }
  END { exit bad }' first="${files[0]}" "${files[@]}" "${files[@]}"
