#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Cross-builds the transform tests for aarch64 (NEON path of the vectorised
# loops) and runs them under qemu-user. Needs the Debian packages
# g++-aarch64-linux-gnu and qemu-user; GoogleTest is compiled from the
# sources that libgtest-dev installs. About a minute on a 2-core machine, so
# it is not part of scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
gtest=/usr/src/googletest/googletest
out=build/aarch64
mkdir -p "$out"
aarch64-linux-gnu-g++ -std=c++20 -O2 -static -Wall -Wextra -Werror -Wno-psabi \
  -Isrc -I"$gtest/include" -I"$gtest" \
  tests/cpp/test_fft.cpp src/signal/fft.cpp src/signal/fft_transform.cpp \
  src/signal/fft_chirp.cpp src/signal/peaks.cpp src/signal/rate.cpp src/signal/filters.cpp \
  src/types/fatal.cpp "$gtest/src/gtest-all.cc" "$gtest/src/gtest_main.cc" \
  -o "$out/test_fft" -lpthread
qemu-aarch64 "$out/test_fft"
