#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the C ABI as a WebAssembly module for web and JavaScript hosts:
#   build/wasm/orvane_core.wasm      (stripped; wasm32, WASI preview 1 reactor)
# with Zig's clang (PyPI package `ziglang`, the compiler of the release wheel
# too), which carries the WASI C library and libc++ for wasm32. Nothing else
# is downloaded. Prints the module's size, raw and gzipped.
#
# Usage: scripts/wasm.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
venv=$root/build/wasm-venv
tools=$root/build/wasm-tools
out=$root/build/wasm

if [ ! -x "$venv/bin/python" ]; then
  python3 -m venv "$venv"
fi
# The same Zig the wheel build uses.
"$venv/bin/python" -c 'import ziglang' 2>/dev/null ||
  "$venv/bin/python" -m pip install -q --disable-pip-version-check \
    "$(grep -E '^ziglang' tests/packaging/requirements.txt)"
zig=$("$venv/bin/python" -c 'import ziglang, os; print(os.path.join(os.path.dirname(ziglang.__file__), "zig"))')

mkdir -p "$tools"
for tool in cc c++; do
  printf '#!/bin/sh\nexec "%s" %s -target wasm32-wasi "$@"\n' "$zig" "$tool" >"$tools/$tool"
done
for tool in ar ranlib; do
  printf '#!/bin/sh\nexec "%s" %s "$@"\n' "$zig" "$tool" >"$tools/$tool"
done
chmod +x "$tools"/*

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
cmake -S . -B "$out" "${generator[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/wasm32-wasi.cmake" -DORVANE_WASM_TOOLS="$tools" \
  -DCMAKE_BUILD_TYPE=Release \
  -DORVANE_WERROR="${ORVANE_WERROR:-ON}" >"$root/build/wasm-configure.log" ||
  { cat "$root/build/wasm-configure.log"; exit 1; }
cmake --build "$out" -j2 --target orvane_core_wasm

wasm=$out/orvane_core.wasm
printf 'wasm: %s: %d bytes, %d gzipped (-9)\n' "${wasm#"$root"/}" \
  "$(stat -c %s "$wasm")" "$(gzip -9c "$wasm" | wc -c)"
