#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Fails when an #include points up the core's layers or into a face:
#   types <- geometry <- signal <- registry <- state      (core)
#   types <- geometry <- signal <- pulse <- state          (core: pulse-window analysis)
#   types <- geometry <- buffers                           (core: buffer planning)
#   python, ffi                                            (faces, over the core)
# The catalogue (registry/) may read one signal header, the leaf that names
# the estimator settings (signal/settings.hpp), and nothing else of signal/.
set -euo pipefail
cd "$(dirname "$0")/.."

# Lines of `dir`'s files whose quoted #include starts with one of `targets`.
includes_into() {  # includes_into <dir> <target|target|...>
  grep -HnE "^#include \"($2)/" "src/$1"/* || true
}

violations=$(
  includes_into types 'geometry|signal|pulse|registry|state|buffers|python|ffi'
  includes_into geometry 'signal|pulse|registry|state|buffers|python|ffi'
  includes_into signal 'pulse|registry|state|buffers|python|ffi'
  includes_into pulse 'registry|state|buffers|python|ffi'
  includes_into registry 'signal|pulse|state|buffers|python|ffi' | grep -v '"signal/settings.hpp"' || true
  includes_into state 'buffers|python|ffi'
  includes_into buffers 'signal|pulse|registry|state|python|ffi'
)
if [ -n "$violations" ]; then
  printf 'Includes that point up the layers:\n%s\n' "$violations"
  exit 1
fi
echo "Every #include of src/types, geometry, signal, pulse, registry, state and buffers points down."
