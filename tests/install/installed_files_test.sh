#!/usr/bin/env bash
# The install prefix holds exactly the listed files and empty folders (a folder ends in /),
# each icon a PNG file of its size.
#   installed_files_test.sh PREFIX LIST
set -euo pipefail
prefix=$1
list=$2

actual=$(cd "$prefix" && { find . -type f -o -type l; find . -type d -empty -printf '%p/\n'; } | sed 's|^\./||' | LC_ALL=C sort)
expected=$(LC_ALL=C sort "$list")
if [ "$actual" != "$expected" ]; then
  echo "the installed files differ from $list (- expected, + installed):" >&2
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  exit 1
fi

for icon in "$prefix"/share/icons/hicolor/*x*/apps/*.png; do
  size=$(basename "$(dirname "$(dirname "$icon")")")
  file -b "$icon" | grep -q "^PNG image data, ${size/x/ x }," || { echo "$icon is not a $size PNG: $(file -b "$icon")" >&2; exit 1; }
done
