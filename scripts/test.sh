#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what the tests need, then runs every test suite:
#   the layout of changed C and C++ lines, C++ tests (release build), the
#   vector kernels' AVX2-versus-baseline bit equality, the same C++ tests
#   under AddressSanitizer and UndefinedBehaviorSanitizer, the threaded
#   tests under ThreadSanitizer,
#   the Python module tests and stub check, the C ABI tests, the C example
#   and the packaging (wheel, source package, installed C library).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

started=$SECONDS
bash scripts/deps.sh

# Each step's heading says how far into the run it starts, so a slow step
# shows in any log.
step() { printf '\n==== %s (at %d s)\n' "$*" $((SECONDS - started)); }

# Sanitizer builds: optimised, with line tables only (-g1). A report still
# names file and line; full debug information would cost a fifth of the
# build time for variable descriptions nobody reads here.
# The test programs' own code is compiled unoptimised: it only calls the
# library and compares, and at -O2 under the sanitizers it took four fifths
# of the build.
sanitized=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" -DORVANE_TEST_CXX_FLAGS=-O0)

configure() {  # configure <dir> <cmake args...>
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
}

step "Include graph: the core's layers point down"
bash scripts/layers.sh

step "Licence identifier in every source file"
bash scripts/licence_headers.sh

step "Layout of the C and C++ lines changed since the layout was adopted"
bash scripts/format.sh --check

step "C++ tests (release)"
configure build/release -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure --no-tests=error -j "$jobs"

step "Vector kernels: the AVX2 and baseline versions give the same bits"
bash scripts/vector_equality.sh build/release

step "C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer"
configure build/asan "${sanitized[@]}" -DORVANE_SANITIZE=address,undefined \
  -DORVANE_BENCH=OFF
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure --no-tests=error -j "$jobs"

step "Threaded C++ tests under ThreadSanitizer"
configure build/tsan "${sanitized[@]}" -DORVANE_SANITIZE=thread -DORVANE_BENCH=OFF
# Only the threaded tests are built here: the rest run under ASan above.
threaded=$(cd tests/cpp && ls test_*threads*.cpp | sed 's/\.cpp$//')
# shellcheck disable=SC2086
cmake --build build/tsan -j "$jobs" --target $threaded
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan --output-on-failure --no-tests=error -L threads

step "Python modules (orvane_core, orvane_tools): tests and stub checks"
build/venv/bin/python -m pip install -q --disable-pip-version-check --no-build-isolation \
  -Cbuild-dir=build/python -Ccmake.define.ORVANE_WERROR=ON .
# From build/, so that the installed module is imported, not the source tree.
(cd build && "$root"/build/venv/bin/python -m pytest -q "$root"/tests/python)
(cd build && "$root"/build/venv/bin/python -m mypy.stubtest orvane_core)
# The companion package orvane_tools, installed by the same wheel: its native
# module's stub and its annotations against what imports.
(cd build && "$root"/build/venv/bin/python -m mypy.stubtest orvane_tools)

step "Python modules under AddressSanitizer: arguments changed while converting, orvane_tools"
# Its own build of the module; the interpreter is not instrumented, so the
# sanitizer runtime is preloaded. Python itself keeps memory until exit, so
# leak checking is off here.
configure build/pyasan "${sanitized[@]}" -DORVANE_SANITIZE=address,undefined \
  -DORVANE_PYTHON=ON -DORVANE_TESTS=OFF -DORVANE_BENCH=OFF -DORVANE_FFI=OFF \
  -DPython_EXECUTABLE="$root/build/venv/bin/python"
cmake --build build/pyasan -j "$jobs" --target orvane_core orvane_tools_pulse
# orvane_tools' tests too: its module converts signals and owns trackers.
(cd build && PYTHONPATH="$root/build/pyasan/src/python:$root/build/pyasan/src/tools_python" \
  LD_PRELOAD="$(c++ -print-file-name=libasan.so)" \
  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  "$root"/build/venv/bin/python -m pytest -q -p no:cacheprovider \
  "$root"/tests/python/test_argument_lifetimes.py "$root"/tests/python/test_tools.py)

step "Typing: docs blocks and examples pass mypy --strict and basedpyright, planted mistakes fail"
build/venv/bin/python tests/typing/check.py

step "Documentation: generated pages current, strict build"
bash scripts/docs.sh --check

step "C ABI tests"
ORVANE_CORE_LIB="$root/build/release/src/ffi/liborvane_core.so" \
  build/venv/bin/python -m pytest -q tests/cabi

step "C host example"
build/release/examples/c/orvane_c_host

step "Packaging: release wheel from the source package, installed C library"
# Builds the sdist, a manylinux wheel from it alone and checks both; the
# tests install that wheel and the release build's C library.
bash scripts/wheel.sh
ORVANE_BUILD_DIR="$root/build/release" build/pkg-venv/bin/python -m pytest -q tests/packaging

step "All test suites passed"
