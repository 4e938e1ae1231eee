#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the C library's release archive for one architecture:
#   build/c-release/orvane_core-VERSION-linux-ARCH.tar.gz
# holding what `cmake --install` lays out (every header of include/, the
# versioned shared library with its SONAME links, the static archive, the
# CMake package and the pkg-config file), built to run on any Linux with
# glibc 2.17 or newer:
# - Zig's clang (PyPI package `ziglang`) compiles against glibc 2.17, as for
#   the wheels, so no newer glibc symbol version can be referenced;
# - the C++ runtime (Zig's libc++, libc++abi and libunwind) is linked into
#   the shared library and merged into the static archive, its symbols made
#   local, so neither needs any libstdc++ on the host, and a C++ host with
#   its own runtime meets no second copy of the same names. The archive
#   then links with a plain C compiler: -lorvane_core -pthread -ldl -lm
#   (what the CMake package and `pkg-config --static` give).
# Then it shows the shared library's symbol versions (objdump -T) and runs
# tests/packaging/test_c_release.py on the archive: no GLIBC version newer
# than 2.17 and no GLIBCXX or CXXABI at all, no C++ name left global in the
# static archive, and examples/c/host.c built against the unpacked archive,
# shared and static, through pkg-config and the CMake package, and run
# (aarch64 under qemu-user).
#
# Needs the Debian packages binutils-aarch64-linux-gnu, gcc-aarch64-linux-gnu
# and qemu-user-static for aarch64 (installed when missing); a few minutes
# per architecture on a 2-core machine, so it is not part of scripts/test.sh.
# Usage: scripts/c_release.sh [x86_64|aarch64]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
arch=${1:-$(uname -m)}
case $arch in
  x86_64|aarch64) ;;
  *) echo "c_release: unknown architecture $arch (x86_64 or aarch64)" >&2; exit 2 ;;
esac
glibc=2.17
version=$(sed -n 's/^project(orvane_core VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=orvane_core-$version-linux-$arch
work=$root/build/c-release-$arch
out=$root/build/c-release
venv=$root/build/pkg-venv
say() { printf 'c_release: %s\n' "$*"; }

# Binary tools that read or rewrite this architecture's objects.
binutils=""
if [ "$arch" != "$(uname -m)" ]; then
  binutils=$arch-linux-gnu-
  bash scripts/debian_packages.sh binutils-"$arch"-linux-gnu gcc-"$arch"-linux-gnu qemu-user-static
fi

if [ ! -x "$venv/bin/python" ]; then
  python3 -m venv "$venv"
fi
"$venv/bin/python" -m pip install -q --disable-pip-version-check \
  -r tests/packaging/requirements.txt >"$root/build/pkg-venv.log" 2>&1 ||
  { cat "$root/build/pkg-venv.log"; exit 1; }
export PATH=$venv/bin:$PATH
zig=$("$venv/bin/python" -c 'import ziglang, os; print(os.path.join(os.path.dirname(ziglang.__file__), "zig"))')

rm -rf "$work"
mkdir -p "$work/tools" "$out"
tools=$work/tools
for tool in cc c++; do
  printf '#!/bin/sh\nexec "%s" %s -target %s-linux-gnu.%s "$@"\n' "$zig" "$tool" "$arch" "$glibc" \
    >"$tools/$tool"
done
for tool in ar ranlib; do
  printf '#!/bin/sh\nexec "%s" %s "$@"\n' "$zig" "$tool" >"$tools/$tool"
done
chmod +x "$tools"/*
cat >"$tools/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR $arch)
set(CMAKE_C_COMPILER "$tools/cc")
set(CMAKE_CXX_COMPILER "$tools/c++")
set(CMAKE_AR "$tools/ar" CACHE FILEPATH "")
set(CMAKE_RANLIB "$tools/ranlib" CACHE FILEPATH "")
EOF

say "building for $arch, glibc $glibc"
cmake -S . -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$tools/toolchain.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DORVANE_WERROR=ON -DORVANE_TESTS=OFF -DORVANE_BENCH=OFF \
  -DORVANE_FFI=ON -DORVANE_CXX_RUNTIME_INSIDE=ON >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; exit 1; }
cmake --build "$work/build" -j 2 --target orvane_core_ffi orvane_core_ffi_static \
  >"$work/build.log" 2>&1 || { tail -40 "$work/build.log"; exit 1; }
prefix=$work/$name
cmake --install "$work/build" --prefix "$prefix" >/dev/null
lib=$(dirname "$(find "$prefix" -name liborvane_core.a)")
# Every header of include/, also those the CMake install does not name.
cp include/*.h "$prefix/include/"

# The C++ runtime archives Zig links into C++ programs for this target:
# read off the link line of a throwaway program.
printf 'int main() { return 0; }\n' >"$work/probe.cpp"
runtime=$("$tools/c++" -v "$work/probe.cpp" -o "$work/probe" 2>&1 |
  grep -E 'ld\.lld.* -o [^ ]*/probe( |$)' | tr ' ' '\n' |
  grep -E '/lib(c\+\+|c\+\+abi|unwind)\.a$' || true)
[ "$(echo "$runtime" | grep -c .)" = 3 ] ||
  { echo "c_release: Zig's C++ runtime archives not found on its link line" >&2; exit 1; }

say "static archive with the C++ runtime inside"
# One relocatable object of the library and the runtime members it uses;
# then only the C interface stays global.
"$binutils"nm -D --defined-only "$lib/liborvane_core.so" | awk 'NF == 3 { print $3 }' |
  sed 's/@.*//' | sort -u >"$work/exported.txt"
# shellcheck disable=SC2086
"$zig" ld.lld -r -o "$work/orvane_core.o" --whole-archive "$lib/liborvane_core.a" \
  --no-whole-archive $runtime
# Zig builds its runtime with debug information, which would be most of
# the archive; the library's own is not wanted in a release either.
"$binutils"objcopy --strip-debug --keep-global-symbols="$work/exported.txt" "$work/orvane_core.o"
rm "$lib/liborvane_core.a"
"$binutils"ar rcs "$lib/liborvane_core.a" "$work/orvane_core.o"
say "symbol versions (objdump -T)"
so=$(readlink -f "$lib/liborvane_core.so")
"$binutils"strip --strip-debug "$so"
"$binutils"objdump -T "$so" >"$work/objdump.txt"
# The test below holds these to the baseline; here they are shown.
echo "  versions referenced: $(grep -oE '\b(GLIBC|GLIBCXX|CXXABI)_[0-9.]+' "$work/objdump.txt" |
  sort -uV | tr '\n' ' ')"
"$binutils"readelf -d "$so" | grep NEEDED | sed 's/^ */  /'

tarball=$out/$name.tar.gz
tar -C "$work" --owner=0 --group=0 -czf "$tarball" "$name"
say "$tarball ($(du -k "$tarball" | cut -f1) KiB)"

say "the C example against the archive"
ORVANE_C_RELEASE="$tarball" "$venv/bin/python" -m pytest -q -p no:cacheprovider \
  tests/packaging/test_c_release.py
