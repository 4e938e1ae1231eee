#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the release wheel of the Python module the way a packager would, and
# checks it. Output in build/dist:
#   orvane_core-VERSION.tar.gz                    the source package
#   orvane_core-VERSION-cp38-abi3-manylinux_*.whl the repaired wheel
#   build-info.txt                                how it was built; its
#     headers_hidden is yes (built with /usr/include hidden), failed (that
#     build failed, so the wheel was built with the headers visible) or no
#     (hiding not possible here)
#
# 1. The source package (python -m build --sdist).
# 2. A wheel from the source package alone (pip wheel of the archive),
#    compiled by Zig's clang (PyPI package `ziglang`) for glibc 2.17 with its
#    own C++ runtime linked statically. The machine's /usr/include is hidden
#    while it builds (a private mount namespace; root only), except for
#    Python's own headers, so no development package of this machine can
#    slip into the build.
# 3. auditwheel repair to manylinux_2_17, then auditwheel show, abi3audit,
#    twine check and check-wheel-contents. The wheel's tag is printed last.
#
# Tools come from PyPI into build/pkg-venv (tests/packaging/requirements.txt).
#
# With an architecture other than this machine's (aarch64 on an x86-64
# machine) the same compiler cross-compiles, the wheel is tagged for that
# architecture and the output goes to build/dist-ARCH instead; the module is
# built against this machine's Python headers, which under the limited API
# describe the same ABI on every 64-bit little-endian Linux.
# scripts/test_aarch64.sh runs the Python tests against that wheel under qemu.
# Usage: scripts/wheel.sh [x86_64|aarch64]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
venv=$root/build/pkg-venv
glibc=2.17
arch=${1:-$(uname -m)}
case $arch in
  x86_64|aarch64) ;;
  *) echo "wheel: unknown architecture $arch (x86_64 or aarch64)" >&2; exit 2 ;;
esac
out=$root/build/dist
if [ "$arch" != "$(uname -m)" ]; then
  out=$root/build/dist-$arch
  # Read by scikit-build-core for the wheel's platform tag.
  export _PYTHON_HOST_PLATFORM=linux_$arch
fi
plat=manylinux_${glibc/./_}_${arch}

say() { printf 'wheel: %s\n' "$*"; }

if [ ! -x "$venv/bin/python" ]; then
  python3 -m venv "$venv"
fi
mkdir -p "$root/build"
# A current pip: the one a venv starts with may predate --config-settings.
{ "$venv/bin/python" -m pip install -q --disable-pip-version-check --upgrade pip &&
  "$venv/bin/python" -m pip install -q --disable-pip-version-check \
    -r tests/packaging/requirements.txt; } >"$root/build/pkg-venv.log" 2>&1 ||
  { cat "$root/build/pkg-venv.log"; exit 1; }
py=$venv/bin/python
export PATH=$venv/bin:$PATH

# Compiler wrappers and a toolchain file: CMake wants one executable per tool.
zig=$("$py" -c 'import ziglang, os; print(os.path.join(os.path.dirname(ziglang.__file__), "zig"))')
tools=$root/build/zig
[ "$arch" = "$(uname -m)" ] || tools=$root/build/zig-$arch
mkdir -p "$tools"
# Python's own headers may sit in /usr/include (Debian) and reach their
# pyconfig.h through a multiarch path; -idirafter finds it without putting
# the directory ahead of Zig's C library headers.
pyinc=$("$py" -c 'import sysconfig; print(sysconfig.get_paths()["include"])')
for tool in cc c++; do
  cat >"$tools/$tool" <<EOF
#!/bin/sh
exec "$zig" $tool -target $arch-linux-gnu.$glibc -idirafter "$(dirname "$pyinc")" "\$@"
EOF
done
for tool in ar ranlib; do
  printf '#!/bin/sh\nexec "%s" %s "$@"\n' "$zig" "$tool" >"$tools/$tool"
done
chmod +x "$tools"/cc "$tools"/c++ "$tools"/ar "$tools"/ranlib
cat >"$tools/toolchain.cmake" <<EOF
set(CMAKE_C_COMPILER "$tools/cc")
set(CMAKE_CXX_COMPILER "$tools/c++")
set(CMAKE_AR "$tools/ar" CACHE FILEPATH "")
set(CMAKE_RANLIB "$tools/ranlib" CACHE FILEPATH "")
EOF
if [ "$arch" != "$(uname -m)" ]; then
  cat >>"$tools/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR $arch)
EOF
fi

rm -rf "$out"
mkdir -p "$out"

say "source package"
"$py" -m build --sdist --no-isolation --outdir "$out" . >"$out/sdist.log" 2>&1 ||
  { cat "$out/sdist.log"; exit 1; }
sdist=$(ls "$out"/orvane_core-*.tar.gz)

# The wheel build, run either inside a mount namespace that hides the
# machine's headers or, where that is not allowed, as it is.
build_wheel() {
  CMAKE_TOOLCHAIN_FILE="$tools/toolchain.cmake" CMAKE_GENERATOR=Ninja \
    "$py" -m pip wheel -q --disable-pip-version-check --no-build-isolation --no-deps \
    -w "$out/raw" "$sdist"
}
# Directories under /usr/include that hold Python's headers stay visible.
keep_dirs=$("$py" - <<'EOF'
import os, sysconfig
paths = sysconfig.get_paths()
found = {paths["include"], paths["platinclude"]}
multiarch = sysconfig.get_config_var("MULTIARCH")
if multiarch:
    found.add(os.path.join("/usr/include", multiarch, os.path.basename(paths["include"])))
for p in sorted(found):
    if p.startswith("/usr/include/") and os.path.isdir(p):
        print(os.path.relpath(p, "/usr/include"))
EOF
)
hidden=no
if [ "$(id -u)" = 0 ] && command -v unshare >/dev/null &&
   unshare --mount --propagation private true 2>/dev/null; then
  hidden=yes
  export -f build_wheel
  export py sdist out root tools keep_dirs
  say "wheel from the source package, /usr/include hidden"
  unshare --mount --propagation private bash -euc '
    view=$(mktemp -d)
    mount --bind /usr/include "$view"
    mount -t tmpfs tmpfs /usr/include
    mount -t tmpfs tmpfs /usr/local/include
    for d in $keep_dirs; do
      mkdir -p "/usr/include/$d"
      mount --bind "$view/$d" "/usr/include/$d"
    done
    # A header every C development setup has must be gone now.
    if [ -e /usr/include/stdio.h ]; then echo "headers still visible" >&2; exit 1; fi
    build_wheel' >"$out/wheel-hidden.log" 2>&1 || hidden=failed
  if [ "$hidden" = failed ]; then
    # Recorded in build-info.txt for the tests to judge; the wheel is still
    # built so that everything else about it can be checked.
    say "the source package does NOT build without the machine's headers:"
    grep -m1 -A3 "CMake Error" "$out/wheel-hidden.log" >&2 ||
      grep -m1 -A3 "error:" "$out/wheel-hidden.log" >&2 || tail -20 "$out/wheel-hidden.log" >&2
    say "building it once more with /usr/include visible"
  fi
else
  say "wheel from the source package (needs root and unshare to hide /usr/include; not hidden)"
fi
if [ "$hidden" != yes ]; then
  build_wheel >"$out/wheel.log" 2>&1 || { cat "$out/wheel.log"; exit 1; }
fi

say "auditwheel repair"
# auditwheel names only this machine's architecture's platforms; for another
# it takes the wheel's own ("auto"), and the check below holds it to $plat.
repair_plat=$plat
[ "$arch" = "$(uname -m)" ] || repair_plat=auto
"$py" -m auditwheel repair --plat "$repair_plat" -w "$out" "$out"/raw/*.whl >"$out/repair.log" 2>&1 ||
  { cat "$out/repair.log"; exit 1; }
rm -rf "$out/raw"
wheel=$(ls "$out"/*.whl)

say "checks"
"$py" -m auditwheel show "$wheel" | tee "$out/auditwheel.txt"
grep -q "\"$plat\"" "$out/auditwheel.txt" ||
  { echo "wheel: auditwheel does not accept $plat" >&2; exit 1; }
"$venv/bin/abi3audit" --strict --summary "$wheel" 2>&1 | tee "$out/abi3audit.txt"
"$py" -m twine check --strict "$sdist" "$wheel"
# W009 (more than one top-level entry) is the layout a single-module
# distribution needs for typing: the module plus its orvane_core-stubs package.
"$venv/bin/check-wheel-contents" --ignore W009 "$wheel"

tag=$("$py" -c 'import sys; from packaging.utils import parse_wheel_filename as p
print(".".join(sorted(str(t) for t in p(sys.argv[1].rsplit("/", 1)[-1])[3])))' "$wheel")
cat >"$out/build-info.txt" <<EOF
wheel=$wheel
sdist=$sdist
tag=$tag
headers_hidden=$hidden
EOF
say "$(basename "$wheel") ($(du -k "$wheel" | cut -f1) KiB)"
say "tag $tag"
