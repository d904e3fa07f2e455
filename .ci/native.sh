#!/usr/bin/env bash
# The native build: every unit and command-line test, then an install into a scratch prefix.
set -euo pipefail
ensure_packages cmake g++ libgtest-dev python3 clang-format

# A locale whose codeset is not UTF-8, for the test that decodes files through iconv.
ensure_packages locales
locale -a | grep -qix 'ja_JP.eucjp' || localedef -i ja_JP -f EUC-JP ja_JP.EUC-JP

# The code follows the checked-in .clang-format.
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

cmake -S . -B build
cmake --build build -j "$(nproc)"
ctest --test-dir build --output-on-failure

prefix=$(mktemp -d)
cmake --install build --prefix "$prefix"
test -x "$prefix/bin/quarrin"
test -f "$prefix/share/man/man1/quarrin.1"
rm -rf "$prefix"
