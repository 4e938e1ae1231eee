#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Cross-builds the transform and filter tests for aarch64 (NEON path of the
# vectorised loops) and runs them under qemu-user. Needs the Debian packages
# g++-aarch64-linux-gnu and qemu-user; GoogleTest is compiled from the
# sources that libgtest-dev installs. About a minute on a 2-core machine, so
# it is not part of scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
gtest=/usr/src/googletest/googletest
out=build/aarch64
mkdir -p "$out"
# The signal layer needs only the types layer below it.
sources=(src/signal/*.cpp src/types/*.cpp)
for test in test_fft test_filters; do
  aarch64-linux-gnu-g++ -std=c++20 -O2 -static -Wall -Wextra -Werror -Wno-psabi -fno-math-errno \
    -Isrc -I"$gtest/include" -I"$gtest" \
    "tests/cpp/$test.cpp" "${sources[@]}" "$gtest/src/gtest-all.cc" "$gtest/src/gtest_main.cc" \
    -o "$out/$test" -lpthread
  qemu-aarch64 "$out/$test"
done
