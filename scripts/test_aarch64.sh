#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Proves the library on aarch64 Linux without aarch64 hardware, under
# qemu-user:
#   1. the whole C++ test suite, cross-compiled by Debian's aarch64 g++
#      against an arm64 Debian root's GoogleTest and run under qemu
#      (the NEON paths of the vectorised loops included);
#   2. the Python module's tests (tests/python) against the aarch64 wheel
#      from `scripts/wheel.sh aarch64`, inside the arm64 root;
#   3. the C ABI tests (tests/cabi) against the aarch64 liborvane_core.so
#      of step 1, inside the root too.
# The root is an arm64 Debian (bookworm) made by debootstrap from Debian's
# packages, with Python, NumPy, pytest and hypothesis from PyPI in a virtual
# environment; it is kept in build/aarch64/root, so only the first run pays
# for it. Compilation never runs emulated: only the tests do.
#
# Needs root (debootstrap, chroot, mounts) and installs the Debian packages
# it needs on this machine (debootstrap, qemu-user-static, binfmt-support,
# g++-aarch64-linux-gnu). It takes long on a 2-core machine (the root alone
# about ten minutes, every emulated test run several), so it is not part of
# scripts/test.sh. Usage: scripts/test_aarch64.sh
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
work=$repo/build/aarch64
root=$work/root
suite=bookworm
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
jobs=2

say() { printf '\n==== aarch64: %s\n' "$*"; }
started=$SECONDS

if [ "$(id -u)" != 0 ]; then
  echo "test_aarch64: needs root (debootstrap, chroot and mounts)" >&2
  exit 1
fi

bash scripts/debian_packages.sh debootstrap qemu-user-static binfmt-support g++-aarch64-linux-gnu

# The kernel hands aarch64 executables to qemu (also inside the chroot, where
# no qemu binary exists: the registration keeps the interpreter open).
if [ ! -e /proc/sys/fs/binfmt_misc/register ]; then
  mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
fi
update-binfmts --enable qemu-aarch64 >/dev/null 2>&1 || true
grep -qx enabled /proc/sys/fs/binfmt_misc/qemu-aarch64 ||
  { echo "test_aarch64: qemu-aarch64 is not registered with binfmt_misc" >&2; exit 1; }

# --- the arm64 root --------------------------------------------------------
# Bumped whenever what goes into the root changes, so that the cached root
# is made anew.
root_version=1
if [ "$(cat "$root/.orvane-root" 2>/dev/null)" != "$root_version" ]; then
  say "making the arm64 Debian root in $root"
  rm -rf "$root"
  mkdir -p "$work"
  debootstrap --arch=arm64 --variant=minbase --foreign \
    --include=python3,python3-venv,libgtest-dev,binutils \
    "$suite" "$root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -20 "$work/debootstrap.log"; exit 1; }
  chroot "$root" /debootstrap/debootstrap --second-stage >>"$work/debootstrap.log" 2>&1 ||
    { tail -20 "$work/debootstrap.log"; exit 1; }
  echo "$root_version" >"$root/.orvane-root"
fi

# Python's tools: this machine's pip fetches the aarch64 wheels (the root has
# no certificates of this machine's set-up, and resolving under emulation is
# slow); the root's pip installs them without an index.
pyver=$(chroot "$root" /usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')
if [ ! -x "$root/opt/venv/bin/pytest" ]; then
  say "Python $pyver tools in the root"
  rm -rf "$work/wheels" "$root/opt/venv"
  python3 -m pip download -q --disable-pip-version-check --only-binary=:all: \
    --platform manylinux2014_aarch64 --platform manylinux_2_28_aarch64 \
    --python-version "$pyver" --implementation cp -d "$work/wheels" \
    -r scripts/requirements-aarch64.txt
  mkdir -p "$root/opt/wheels"
  cp "$work"/wheels/*.whl scripts/requirements-aarch64.txt "$root/opt/wheels/"
  chroot "$root" /usr/bin/python3 -m venv /opt/venv
  chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root \
    /opt/venv/bin/pip install -q --disable-pip-version-check --no-index \
    --find-links /opt/wheels -r /opt/wheels/requirements-aarch64.txt
fi
root_ready=$SECONDS

# --- 1. the C++ tests, cross-compiled ---------------------------------------
say "C++ tests: cross-compiling"
# GoogleTest from the root (Debian's arm64 build), seen through a staging
# directory of its own: pointing the compiler at the root's /usr/include
# would put another C library's headers ahead of the cross compiler's.
stage=$work/gtest
rm -rf "$stage"
mkdir -p "$stage/include" "$stage/lib"
# Times kept, so that a rerun rebuilds nothing.
cp -a "$root/usr/include/gtest" "$stage/include/"
cp -a "$root"/usr/lib/aarch64-linux-gnu/libgtest{,_main}.a "$stage/lib/"
cat >"$work/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Packages and libraries only from the staging directory, never this
# machine's x86-64 ones; programs (the build tools) from this machine.
set(CMAKE_FIND_ROOT_PATH "$stage")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
EOF
# -Wno-psabi: GCC notes that a vector-passing ABI changed in GCC 10; every
# part of the library is built by the one compiler, so nothing is affected.
cmake -S . -B "$work/cpp" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DORVANE_WERROR=ON -DORVANE_BENCH=OFF \
  -DCMAKE_CXX_FLAGS=-Wno-psabi >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; exit 1; }
cmake --build "$work/cpp" -j "$jobs" >"$work/build.log" 2>&1 || { tail -50 "$work/build.log"; exit 1; }
built=$SECONDS

say "C++ tests under qemu"
# ctest runs each test through the emulator set in the toolchain file; the
# root's C and C++ runtime are loaded through QEMU_LD_PREFIX, not qemu's -L,
# because a death test's child process runs the test executable anew and
# only the environment reaches it.
QEMU_LD_PREFIX=$root ctest --test-dir "$work/cpp" --output-on-failure -j "$jobs" | tail -n 25
cpp_done=$SECONDS

# --- 2 and 3. Python module and C ABI inside the root -----------------------
say "aarch64 wheel"
bash scripts/wheel.sh aarch64 >"$work/wheel.log" 2>&1 || { tail -40 "$work/wheel.log"; exit 1; }
wheel=$(cd build/dist-aarch64 && ls ./*.whl)
grep -A2 "is consistent" build/dist-aarch64/auditwheel.txt
wheel_done=$SECONDS

# The repository is mounted read-only at /repo inside the root, in a mount
# namespace of this script's own so that nothing stays mounted after it.
say "Python module and C ABI tests in the root"
export root repo wheel
unshare --mount --propagation private bash -euc '
  mkdir -p "$root/repo"
  mount --bind "$repo" "$root/repo"
  mount -o remount,ro,bind "$root/repo"
  mount -t proc proc "$root/proc"
  in_root() {
    chroot "$root" /usr/bin/env -i PATH=/opt/venv/bin:/usr/bin:/bin HOME=/root "$@"
  }
  in_root /opt/venv/bin/pip install -q --disable-pip-version-check --no-index \
    --force-reinstall --no-deps "/repo/build/dist-aarch64/$wheel"
  # From /tmp, so that the installed module is imported, not the source tree.
  echo "---- tests/python"
  in_root sh -c "cd /tmp && python -m pytest -q -p no:cacheprovider /repo/tests/python"
  echo "---- tests/cabi"
  in_root sh -c "cd /tmp && ORVANE_CORE_LIB=/repo/build/aarch64/cpp/src/ffi/liborvane_core.so \
    python -m pytest -q -p no:cacheprovider /repo/tests/cabi"
'
done=$SECONDS

say "all passed"
printf 'root ready %ds, C++ build %ds, C++ tests %ds, wheel %ds, Python and C ABI tests %ds; total %ds\n' \
  $((root_ready - started)) $((built - root_ready)) $((cpp_done - built)) \
  $((wheel_done - cpp_done)) $((done - wheel_done)) $((done - started))
