#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The vector kernels give the same bits in their AVX2 and baseline versions:
# builds tests/cpp/vector_outputs.cpp as usual and with the clones disabled,
# in an existing build directory, and compares the two listings of output
# digests line by line.
# Usage: scripts/vector_equality.sh <build-dir>
set -euo pipefail
build=${1:?usage: scripts/vector_equality.sh <build-dir>}
cmake --build "$build" -j "$(nproc)" --target vector_outputs vector_outputs_baseline
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$build/tests/cpp/vector_outputs" >"$out/default"
"$build/tests/cpp/vector_outputs_baseline" >"$out/baseline"
if grep -q avx2 /proc/cpuinfo 2>/dev/null; then
  echo "vector equality: this machine has AVX2; the default build runs the AVX2 versions"
else
  echo "vector equality: no AVX2 here; both builds run the baseline versions"
fi
if ! diff "$out/default" "$out/baseline"; then
  echo "vector equality: the AVX2 and baseline versions differ (lines above)" >&2
  exit 1
fi
echo "vector equality: $(wc -l <"$out/default") output digests identical"
