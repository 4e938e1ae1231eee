#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Tests the WebAssembly module with its JavaScript host under Node (20 or
# newer): builds build/wasm/orvane_core.wasm (scripts/wasm.sh) and the native
# C library, runs the bundled recording through the native library
# (bindings/js/test/native_results.py), then `node --test`, which holds the
# module to those bytes, compares its exports with the library's dynamic
# symbols and checks the call protocol, and tsc --strict on a
# program written against the TypeScript declarations. Installs Debian's
# node-typescript when tsc is missing.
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
if ! command -v tsc >/dev/null; then
  SUDO=""; [ "$(id -u)" = 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq node-typescript >/dev/null
fi

bash scripts/wasm.sh
if [ -z "$lib" ]; then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/release -j2 --target orvane_core_ffi
  lib=$root/build/release/src/ffi/liborvane_core.so
fi

mkdir -p build/js
ORVANE_CORE_LIB=$lib python3 bindings/js/test/native_results.py build/js/native_results.bin
nm -D --defined-only --format=just-symbols "$lib" >build/js/native_symbols.txt
ORVANE_NATIVE_RESULTS=$root/build/js/native_results.bin \
  ORVANE_NATIVE_SYMBOLS=$root/build/js/native_symbols.txt \
  node --test bindings/js/test/*.test.js
tsc --noEmit --strict --target es2022 --module es2022 --moduleResolution node --lib es2022,dom \
  bindings/js/test/usage.ts
echo "test_wasm: the TypeScript declarations type-check a program that uses them"
