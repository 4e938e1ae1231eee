#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Layout of the C and C++ sources (.clang-format, Debian's clang-format).
#   scripts/format.sh --check   fails, showing the difference, when a line
#                               changed since the base commit is not laid out
#                               (the test command runs this)
#   scripts/format.sh --fix     lays out those lines in place
# Only lines changed since the base are held to the layout: the code older
# than the layout keeps its own until a change touches it, so adopting the
# layout rewrote no one's lines. The base is a fixed commit, so the check
# sees the same lines in any clone with the history; a shallow clone lacks
# it and is told so.
set -euo pipefail
cd "$(dirname "$0")/.."
base=77ce0ca471bd78ab96c2afb50e8e9297d327ca72
mode=${1:---check}
paths=(src include tests bench fuzz examples)

if ! git cat-file -e "$base^{commit}" 2>/dev/null; then
  echo "format: base commit $base is not in this clone; fetch the history" \
    "(git fetch --unshallow) to check the layout of changed lines" >&2
  exit 1
fi
case "$mode" in
  --check)
    out=$(git clang-format --diff --extensions c,h,cpp,hpp "$base" -- "${paths[@]}" || true)
    if [ -n "$out" ] && ! grep -qE '^(no modified files to format|clang-format did not modify any files)$' <<<"$out"; then
      printf '%s\n' "$out"
      echo "format: the lines above are not laid out; run scripts/format.sh --fix" >&2
      exit 1
    fi
    echo "format: every line changed since ${base:0:7} is laid out"
    ;;
  --fix)
    git clang-format --force --extensions c,h,cpp,hpp "$base" -- "${paths[@]}"
    ;;
  *)
    echo "usage: scripts/format.sh [--check|--fix]" >&2
    exit 2
    ;;
esac
