#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Tests the WebAssembly module with its JavaScript host under Node (20 or
# newer): builds build/wasm/orvane_core.wasm (scripts/wasm.sh) and the native
# C library, runs the bundled recording through the native library
# (bindings/js/test/native_results.py), then `node --test`, which holds the
# module to those bytes and checks the call protocol.
#
# Usage: scripts/test_wasm.sh [--native-lib PATH]
#   --native-lib  an already built liborvane_core.so (default: build it in
#                 build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

lib=""
if [ "${1:-}" = "--native-lib" ]; then lib=$2; fi

command -v node >/dev/null || { echo "test_wasm: node (20 or newer) is needed" >&2; exit 1; }

bash scripts/wasm.sh
if [ -z "$lib" ]; then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/release -j2 --target orvane_core_ffi
  lib=$root/build/release/src/ffi/liborvane_core.so
fi

mkdir -p build/js
ORVANE_CORE_LIB=$lib python3 bindings/js/test/native_results.py build/js/native_results.bin
ORVANE_NATIVE_RESULTS=$root/build/js/native_results.bin \
  node --test bindings/js/test/*.test.js
