#!/usr/bin/env bash
# Builds the Debian package from a copy of the source tree, so that the
# tree is left as it was and nothing lands beside it, then checks it with
# lintian.
#   tools/make_deb.sh [SOURCE_DIR [OUT_DIR]]
# OUT_DIR (default SOURCE_DIR/deb) receives the .deb files, the .buildinfo
# and the .changes; lintian's verdict is shown and a lintian error or
# warning fails the run.
set -eu
src=$(cd "${1:-.}" && pwd)
out=${2:-$src/deb}
mkdir -p "$out"
out=$(cd "$out" && pwd)

version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
project=$(sed -n 's/^project(kolven VERSION \([^ )]*\).*/\1/p' "$src/CMakeLists.txt")
if [ "$version" != "$project" ]; then
  echo "make_deb: debian/changelog says $version, CMakeLists.txt says $project" >&2
  exit 1
fi

work=$(mktemp -d "$out/.work.XXXXXX")
trap 'rm -rf "$work"' EXIT
# What the build and lintian keep while they run (lintian's ELF tables among
# it) stays in the scratch folder and goes with it.
mkdir "$work/tmp"
export TMPDIR=$work/tmp
tree=$work/kolven-$version
mkdir "$tree"
# The files of the source: in a git tree the tracked and the new ones (not
# the ignored build folders), elsewhere everything but the build output.
if git -C "$src" rev-parse --show-toplevel >/dev/null 2>&1; then
  (cd "$src" && git ls-files -z -co --exclude-standard |
     while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
     tar --null -T - -cf -) | tar -C "$tree" -xf -
else
  (cd "$src" && tar --exclude='./build' --exclude='./build-*' --exclude='./deb' -cf - .) |
    tar -C "$tree" -xf -
fi

# The source package is made too (before the build adds to the copy), only
# so that lintian checks debian/ itself: the copyright file's format, the
# control fields; it is not kept.
(cd "$work" && dpkg-source -b "kolven-$version" >/dev/null)

export DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS:-parallel=$(nproc 2>/dev/null || echo 2)}
(cd "$tree" && dpkg-buildpackage -us -uc -b)
for f in "$work"/*.deb "$work"/*.buildinfo "$work"/*.changes; do
  mv -f "$f" "$out/"
done
arch=$(dpkg --print-architecture)
changes=$out/kolven_${version}_${arch}.changes
echo "lintian --display-info --pedantic $(basename "$changes") kolven_$version.dsc:"
lintian --display-info --pedantic --fail-on error,warning "$changes" "$work/kolven_$version.dsc"
echo "make_deb: the package is in $out"
ls -1 "$out"/*.deb
