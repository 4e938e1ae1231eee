#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds a fuzz target with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, then fuzzes it for a bounded time.
#   fuzz/run.sh [seconds] [target]   (defaults: 60, fuzz_abi)
# Targets: fuzz_abi (the C ABI's value codec and entry points, seeded from
# fuzz/seeds) and fuzz_session (whole sessions, seeded from
# fuzz/seeds_session). The corpus grows in build/fuzz/corpus (fuzz_abi) or
# build/fuzz/corpus_<target>; crashes are written to build/fuzz/artifacts.
# Exit status is libFuzzer's (0: nothing found).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
target=${2:-fuzz_abi}
dir=build/fuzz

case "$target" in
  fuzz_abi) corpus=$dir/corpus; seeds=fuzz/seeds; max_len=8192 ;;
  fuzz_session) corpus=$dir/corpus_session; seeds=fuzz/seeds_session; max_len=4096 ;;
  *) echo "unknown fuzz target: $target" >&2; exit 2 ;;
esac

CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVANE_FUZZ=ON -DORVANE_FFI=ON -DORVANE_TESTS=OFF -DORVANE_BENCH=OFF -DORVANE_PYTHON=OFF \
  -DORVANE_SANITIZE=address,undefined \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build "$dir" --target "$target"

mkdir -p "$corpus" "$dir/artifacts"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  "$dir/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 -max_len="$max_len" \
  -artifact_prefix="$dir/artifacts/" "$corpus" "$seeds"
