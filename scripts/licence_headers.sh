#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Fails when a tracked source or build file lacks the one-line licence
# identifier in its first two lines (the second when the first is a #! line).
set -euo pipefail
cd "$(dirname "$0")/.."

missing=$(git ls-files -- '*.c' '*.h' '*.cpp' '*.hpp' '*.py' '*.pyi' '*.sh' '*.cmake.in' '*.pc.in' \
            '*CMakeLists.txt' '*.cmake' '*.js' '*.mjs' '*.ts' '*.html' .ci/run |
  while read -r f; do
    head -n 2 "$f" | grep -q 'SPDX-License-Identifier: Apache-2.0' || echo "$f"
  done)
if [ -n "$missing" ]; then
  printf 'Files without the licence identifier:\n%s\n' "$missing"
  exit 1
fi
echo "Every source and build file names its licence."
