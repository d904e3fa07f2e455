#!/usr/bin/env bash
# The native build: every unit and command-line test, then an install into a scratch prefix.
set -euo pipefail
ensure_packages cmake g++ libgtest-dev libcli11-dev python3 clang-format strace mandoc
# The export's gettext templates are checked on the host with GNU gettext and polib.
ensure_packages gettext python3-polib
# Lazarus' sources ship the gettext templates of its own units, which the export's catalogue
# is held to (the tests skip where they are missing).
ensure_packages lazarus-src-2.2

# The codeset suite, and the unit tests that decode through iconv, run in locales whose
# codeset is not UTF-8, one single-byte and one multi-byte; their cases for them skip where
# the locale is missing.
ensure_packages locales
locale -a | grep -x 'en_US.iso88591' >/dev/null || localedef -i en_US -f ISO-8859-1 en_US.ISO-8859-1
locale -a | grep -x 'ja_JP.eucjp' >/dev/null || localedef -i ja_JP -f EUC-JP ja_JP.EUC-JP

# The code follows the checked-in .clang-format.
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

# The README's test command, as it stands there.
cmake -S . -B build -DQUARRIN_BUILD_TESTS=ON && cmake --build build -j && ctest --test-dir build --output-on-failure
grep -qx 'QUARRIN_BUILD_EXPORT:BOOL=ON' build/CMakeCache.txt

prefix=$(mktemp -d)
cmake --install build --prefix "$prefix"
test -x "$prefix/bin/quarrin"
test -f "$prefix/share/man/man1/quarrin.1.gz"
test -x "$prefix/bin/quarrin-export"
test -f "$prefix/share/man/man1/quarrin-export.1.gz"
rm -rf "$prefix"

# Without GoogleTest the tool still builds, with no tests, and asking for the tests stops at
# configure with what to install.
tool=$(mktemp -d)
cmake -S . -B "$tool/build" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
cmake --build "$tool/build" -j "$(nproc)"
"$tool/build/quarrin" examples/ -R >/dev/null
grep -qx 'QUARRIN_BUILD_TESTS:BOOL=OFF' "$tool/build/CMakeCache.txt"
if cmake -S . -B "$tool/asked" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DQUARRIN_BUILD_TESTS=ON \
  >"$tool/log" 2>&1; then
  echo "configure passed with the tests asked for and GoogleTest hidden" >&2
  exit 1
fi
grep 'apt-get install libgtest-dev' "$tool/log"

# Without CLI11 quarrin still builds and the export is left out with a note at configure;
# asking for the export then stops at configure with the package to install.
cmake -S . -B "$tool/nocli" -DCMAKE_DISABLE_FIND_PACKAGE_CLI11=ON -DQUARRIN_BUILD_TESTS=OFF \
  >"$tool/log" 2>&1
grep 'quarrin-export is not built.*libcli11-dev' "$tool/log"
cmake --build "$tool/nocli" -j "$(nproc)"
"$tool/nocli/quarrin" examples/ -R >/dev/null
test ! -e "$tool/nocli/export/quarrin-export"
if cmake -S . -B "$tool/askedcli" -DCMAKE_DISABLE_FIND_PACKAGE_CLI11=ON -DQUARRIN_BUILD_EXPORT=ON \
  >"$tool/log" 2>&1; then
  echo "configure passed with the export asked for and CLI11 hidden" >&2
  exit 1
fi
grep 'apt-get install libcli11-dev' "$tool/log"
rm -rf "$tool"
