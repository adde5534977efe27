#!/bin/bash
# The layers of store/ and app/ and what may include what: every unit and
# header of store/, app/ (and klvtool/) may include the headers of its own layer and the layers
# below, never one above.  Exits 1, naming the include, when one reaches up.
#   tools/check_layers.sh [SOURCE_DIR]          the check
#   tools/check_layers.sh --graph [SOURCE_DIR]  the layers and who includes whom
set -u
graph=0
if [ "${1:-}" = "--graph" ]; then graph=1; shift; fi
src=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$src" || exit 2

# From the bottom up.  record: the layout and its text, which klvtool
# shares; store: files, records, index, settings, sheet labels, envelopes
# and the label-template database (no screen); kit: exits, look, dialogs and messages; views: panel, printer;
# commands; the main menu; the shell.
LAYERS=(record store kit views commands menu shell "app.h (all)")
# Each layer is a folder: store/ holds the two lowest (the record layout
# and its text by name, the rest of the store), app/ one sub-folder a layer.
layer_of() {
  case "$1" in
    store/record_layout.h|store/record_text.h|store/record_text.cpp) echo 0 ;;
    store/*) echo 1 ;;
    app/kit/*) echo 2 ;;
    app/views/*) echo 3 ;;
    app/commands/*) echo 4 ;;
    app/menu/*) echo 5 ;;
    app/shell/*) echo 6 ;;
    app/app.h) echo 7 ;;  # everything, for the tests and tools outside app/
    *) echo -1 ;;
  esac
}
# The library lies under the kit: the layers below it must not see it.
WINLIB_FLOOR=2

fail=0
declare -A edges
for f in store/*.h store/*.cpp app/*.h app/*.cpp app/*/*.h app/*/*.cpp klvtool/*.h klvtool/*.cpp; do
  [ -e "$f" ] || continue
  case $f in
    klvtool/*) mine=1; name="klvtool" ;;  # klvtool stands on the store alone
    *) mine=$(layer_of "$f"); name=${LAYERS[$mine]:-?} ;;
  esac
  if [ "$mine" -lt 0 ]; then
    echo "check_layers: $f is in no layer: add it to tools/check_layers.sh" >&2
    fail=1
    continue
  fi
  while read -r inc; do
    case $inc in
      winlib/*)
        if [ "$mine" -lt "$WINLIB_FLOOR" ]; then
          echo "check_layers: $f ($name) includes $inc: the layers below the kit never see the screen" >&2
          fail=1
        fi ;;
      app/*|store/*)
        theirs=$(layer_of "$inc")
        if [ "$theirs" -lt 0 ]; then
          echo "check_layers: $f includes $inc, which is in no layer" >&2; fail=1
        elif [ "$theirs" -gt "$mine" ]; then
          echo "check_layers: $f (${name}) includes $inc (${LAYERS[$theirs]:-app.h}), a layer above it" >&2
          fail=1
        elif [ "$theirs" -lt "$mine" ] || [ "$f" != "${f#klvtool/}" ]; then
          edges["$name ${LAYERS[$theirs]}"]+=" ${f##*/}>${inc#app/}"
        fi ;;
    esac
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$f")
done

if [ "$graph" = 1 ]; then
  echo "store/ and app/ from the top down (a layer includes only those below it):"
  for ((i = ${#LAYERS[@]} - 1; i >= 0; --i)); do
    units=""
    for f in store/*.h store/*.cpp app/*.h app/*/*.h app/*/*.cpp; do [ "$(layer_of "$f")" = "$i" ] && units+=" $f"; done
    echo "  ${LAYERS[$i]}:$units"
  done
  echo "includes across layers:"
  for k in "${!edges[@]}"; do echo "  ${k% *} -> ${k#* }:${edges[$k]}"; done | sort
fi
exit $fail
