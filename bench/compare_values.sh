#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Compares every number two builds of the library return on the bundled
# recording: bench/values_dump.cpp is compiled against this tree and against
# another checkout (e.g. a worktree of the previous release), both are run,
# and their outputs must be identical byte for byte.
#
#   bash bench/compare_values.sh <other-tree> [build-subdir]
#
# Each tree's static library is built (Release) in <tree>/<build-subdir>
# (default build/values); the dumps are left in that directory of this tree.
set -euo pipefail
cd "$(dirname "$0")/.."
here=$(pwd)
other=$(cd "${1:?usage: compare_values.sh <other-tree> [build-subdir]}" && pwd)
sub=${2:-build/values}
data="$here/examples/data/bidmc_18_30hz.csv.gz"

dump() {  # dump <tree> <output>
  local tree=$1 out=$2 dir="$1/$sub"
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$tree" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_TESTS=OFF \
      -DORVANE_BENCH=OFF -DORVANE_FFI=OFF -DORVANE_PYTHON=OFF >/dev/null
  fi
  cmake --build "$dir" -j 2 --target orvane_core_static >/dev/null
  # The library's own flags (from its compile database would be exact; these
  # are the ones that matter for values: optimisation, no errno from maths).
  c++ -std=c++20 -O2 -fno-math-errno -I "$tree/src" -I "$tree/include" \
    "$here/bench/values_dump.cpp" "$dir/liborvane_core_static.a" -o "$dir/values_dump"
  zcat "$data" | "$dir/values_dump" >"$out"
}

dump "$here" "$here/$sub/values_this.txt"
dump "$other" "$here/$sub/values_other.txt"
if cmp -s "$here/$sub/values_this.txt" "$here/$sub/values_other.txt"; then
  echo "identical: $(wc -l <"$here/$sub/values_this.txt") lines, $(wc -c <"$here/$sub/values_this.txt") bytes"
else
  echo "DIFFERENT (first differing lines below)"
  diff "$here/$sub/values_this.txt" "$here/$sub/values_other.txt" | head -20
  exit 1
fi
