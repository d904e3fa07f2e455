#!/usr/bin/env bash
# The benchmark in its short form: a subset of the Free Pascal tree, few runs, a small
# generated file and a short microbenchmark. It keeps the benchmark working; CI machines
# are noisy, so no ratio can fail this stage, only a command that breaks.
set -euo pipefail
ensure_packages cmake g++ python3 ripgrep fpc-source libbenchmark-dev libcli11-dev time

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQUARRIN_BUILD_TESTS=OFF -DQUARRIN_BUILD_BENCH=ON
cmake --build build-bench -j "$(nproc)"
python3 bench/run.py --quarrin build-bench/quarrin --subset 200 --runs 3 --big-mb 20 \
  --micro build-bench/bench/quarrin_scanner_bench --export build-bench/export/quarrin-export \
  --threads 1,2,all
