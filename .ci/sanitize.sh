#!/usr/bin/env bash
# The sanitizer build: AddressSanitizer and UndefinedBehaviorSanitizer, stopping at the first
# report, under the unit tests and every end-to-end suite, then over the whole Free
# Pascal source tree with -R for .pas, .pp and .inc, and with quarrin-export for all of them. Any report fails the stage, also one
# from a run that exits 0.
set -euo pipefail
ensure_packages cmake clang libclang-rt-14-dev libgtest-dev libcli11-dev python3
# The export's gettext templates are checked on the host with GNU gettext and polib.
ensure_packages gettext python3-polib
fpcsrc=/usr/share/fpcsrc
[ -d "$fpcsrc" ] || ensure_packages fpc-source

# The codeset suite runs in locales whose codeset is not UTF-8, one single-byte and one
# multi-byte; its cases for them skip where the locale is missing.
ensure_packages locales
locale -a | grep -x 'en_US.iso88591' >/dev/null || localedef -i en_US -f ISO-8859-1 en_US.ISO-8859-1
locale -a | grep -x 'ja_JP.eucjp' >/dev/null || localedef -i ja_JP -f EUC-JP ja_JP.EUC-JP

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

CXX=clang++ cmake -S . -B build-sanitize -DQUARRIN_SANITIZE=ON -DQUARRIN_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-sanitize -j "$(nproc)"
ctest --test-dir build-sanitize --output-on-failure -j "$(nproc)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs a command with its output in $work/out; says what it did ($1) and stops the stage when
# it fails or writes anything on standard error.
run_clean() {
  local what=$1 status=0
  shift
  "$@" >"$work/out" 2>"$work/err" || status=$?
  if [ "$status" -ne 0 ] || [ -s "$work/err" ]; then
    echo "$what: exit status $status, standard error:"
    head -c 20000 "$work/err"
    exit 1
  fi
}

for ext in pas pp inc; do
  run_clean "scanning $fpcsrc for .$ext" build-sanitize/quarrin "$fpcsrc/" "$ext" -R
  echo "scanned $fpcsrc for .$ext: $(grep -c '^\*  *[0-9]*: *[0-9]* - ' "$work/out") literals, no report"
done

run_clean "exporting $fpcsrc" build-sanitize/export/quarrin-export -e pas,pp,inc "$fpcsrc"
echo "exported $fpcsrc: $(wc -l <"$work/out") records, no report"

# ThreadSanitizer, in a build of its own (it cannot share a process with AddressSanitizer):
# the export's unit tests and its end-to-end suite, then the export over the whole tree with
# its default threads. halt_on_error stops at the first report with a failing status.
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
CXX=clang++ cmake -S . -B build-tsan -DQUARRIN_SANITIZE_THREAD=ON -DQUARRIN_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-tsan -j "$(nproc)" --target quarrin quarrin-export quarrin_export_tests
build-tsan/tests/quarrin_export_tests
ctest --test-dir build-tsan -R '^export$' --output-on-failure

run_clean "exporting $fpcsrc under ThreadSanitizer" build-tsan/export/quarrin-export -e pas,pp,inc "$fpcsrc"
echo "exported $fpcsrc under ThreadSanitizer: $(wc -l <"$work/out") records, no report"
