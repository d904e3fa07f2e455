#!/usr/bin/env bash
# Fuzzing: every libFuzzer target in fuzz/ runs for a minute (QUARRIN_FUZZ_SECONDS), all at
# once, starting from its seed corpus, which holds the inputs of earlier findings too. A
# finding (a broken invariant, a sanitizer report, a hang, a leak, running out of memory)
# fails the stage; the log shows it and the input that caused it.
set -euo pipefail
ensure_packages cmake clang libclang-rt-14-dev

CXX=clang++ cmake -S . -B build-fuzz -DQUARRIN_FUZZ=ON -DQUARRIN_BUILD_TESTS=OFF -DQUARRIN_BUILD_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-fuzz -j "$(nproc)"

seconds=${QUARRIN_FUZZ_SECONDS:-60}
targets=(Utf8 Para Scanner SourceEncoding Constants)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pids=()
for target in "${targets[@]}"; do
  # New inputs go to a scratch corpus; the seeds in the repository stay as they are.
  mkdir "$work/$target"
  dict=()
  [ -f "fuzz/$target.dict" ] && dict=(-dict="fuzz/$target.dict")
  "build-fuzz/fuzz/${target}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/$target-" "${dict[@]}" \
    "$work/$target" "fuzz/corpus/$target" >"$work/$target.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "$target: $(grep -E '^Done [0-9]+ runs' "$work/$target.log"), no finding"
  else
    failed=1
    echo "$target: FINDING"
    tail -n 80 "$work/$target.log"
    for input in "$work/$target"-*; do
      [ -e "$input" ] || continue
      echo "input $(basename "$input"):"
      od -A x -t x1z "$input" | head -n 64
    done
  fi
done
exit "$failed"
