#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Line coverage of the library code reached by a fuzz target's corpus, with
# clang's source-based coverage: builds the target instrumented for coverage
# (no sanitizers), replays every corpus input once and prints the per-file
# line coverage of src/ (the corpus is what fuzz/run.sh left behind).
#   fuzz/coverage.sh [target]   (default fuzz_session)
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:-fuzz_session}
dir=build/fuzz-coverage

case "$target" in
  fuzz_abi) corpus=build/fuzz/corpus; seeds=fuzz/seeds ;;
  fuzz_session) corpus=build/fuzz/corpus_session; seeds=fuzz/seeds_session ;;
  *) echo "unknown fuzz target: $target" >&2; exit 2 ;;
esac

flags="-fprofile-instr-generate -fcoverage-mapping"
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVANE_FUZZ=ON -DORVANE_FFI=ON -DORVANE_TESTS=OFF -DORVANE_BENCH=OFF -DORVANE_PYTHON=OFF \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate" >/dev/null
cmake --build "$dir" --target "$target"

mkdir -p "$corpus"
rm -f "$dir"/*.profraw
# -runs=0 executes every input of the given directories once and stops.
LLVM_PROFILE_FILE="$dir/$target-%p.profraw" \
  "$dir/fuzz/$target" -runs=0 "$corpus" "$seeds" >/dev/null 2>&1
llvm-profdata merge -sparse "$dir"/"$target"-*.profraw -o "$dir/$target.profdata"
llvm-cov report "$dir/fuzz/$target" -instr-profile="$dir/$target.profdata" \
  "$(pwd)/src" | sed "s|$(pwd)/||"
