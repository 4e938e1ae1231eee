#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Session.process in the WebAssembly module under Node against the native
# library, in one run: the one-second stream of the bundled recording (481
# calls) and one Global call over all of it, each side timed around the C
# entry point alone. Two rounds, native then wasm, so that a change in the
# machine's load shows as disagreeing rounds. Needs build/wasm (scripts/
# wasm.sh) and the native library (default build/release, as test_wasm.sh
# builds it).
#
# Usage: scripts/bench_wasm.sh [--native-lib PATH]
set -euo pipefail
cd "$(dirname "$0")/.."
lib=build/release/src/ffi/liborvane_core.so
if [ "${1:-}" = "--native-lib" ]; then lib=$2; fi
mkdir -p build/js
for round in 1 2; do
  echo "round $round"
  ORVANE_CORE_LIB=$lib python3 bindings/js/test/native_results.py build/js/bench_results.bin --time
  node bindings/js/bench/process_time.mjs build/js/bench_results.bin
done
