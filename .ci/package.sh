#!/usr/bin/env bash
# The release packages. The Debian package of the native build: lintian finds no error in
# it; installed, its quarrin gives the README's sample on examples/, its quarrin-export gives
# records, and both manual pages render; removed, it leaves nothing behind. The zip of the
# Windows build: it holds both programs and their documents, and the quarrin.exe unpacked
# from it gives the sample under Wine, its quarrin-export.exe records.
set -euo pipefail
ensure_packages cmake g++ libcli11-dev python3 lintian dpkg-dev file man-db groff-base unzip g++-mingw-w64-x86-64-posix \
  wine wine64

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S . -B build
cmake --build build -j "$(nproc)"
cmake --build build --target package
deb=build/quarrin_1.0_amd64.deb
lintian --fail-on error --info "$deb"

dpkg -i "$deb"
dpkg -L quarrin >"$work/files"
test "$(command -v quarrin)" = /usr/bin/quarrin
quarrin examples/ -R | python3 .ci/sample.py README.md
MANPAGER=cat man quarrin >"$work/man.txt"
grep -q "quarrin  *-  *list the string literals" "$work/man.txt"
test "$(command -v quarrin-export)" = /usr/bin/quarrin-export
quarrin-export examples/ | python3 -c 'import json, sys; assert [json.loads(l) for l in sys.stdin]'
MANPAGER=cat man quarrin-export >"$work/man.txt"
grep -q "quarrin-export  *-  *write the string literals" "$work/man.txt"  # man justifies the line
dpkg -r quarrin
left=0
while read -r path; do
  # Directories such as /usr/bin belong to other packages too; the package's own go with it.
  if [ -e "$path" ] && { [ ! -d "$path" ] || [[ "$path" == /usr/share/doc/quarrin* ]]; }; then
    echo "left behind after dpkg -r: $path" >&2
    left=1
  fi
done <"$work/files"
if dpkg-query -W -f='${Status}\n' quarrin 2>/dev/null | grep -q installed; then
  echo "quarrin is still installed after dpkg -r" >&2
  left=1
fi
[ "$left" -eq 0 ]
echo "the package installs, runs, shows its manual page and is removed without a trace"

cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
cmake --build build-win -j "$(nproc)"
cmake --build build-win --target package
zip=build-win/quarrin-1.0-win64.zip
unzip -q "$zip" -d "$work/zip"
(cd "$work/zip" && find . -type f | sort) >"$work/zipped"
printf '%s\n' ./quarrin-1.0-win64/README.md ./quarrin-1.0-win64/quarrin-export.exe \
  ./quarrin-1.0-win64/quarrin-export.txt ./quarrin-1.0-win64/quarrin.exe \
  ./quarrin-1.0-win64/quarrin.txt | diff - "$work/zipped"
export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot -i >/dev/null 2>&1
wine "$work/zip/quarrin-1.0-win64/quarrin.exe" 'examples\' -R </dev/null |
  python3 .ci/sample.py README.md --windows
wine "$work/zip/quarrin-1.0-win64/quarrin-export.exe" 'examples\' </dev/null |
  python3 -c 'import json, sys; assert [json.loads(l) for l in sys.stdin]'
wineserver -k || true
