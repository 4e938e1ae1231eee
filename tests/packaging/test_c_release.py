# SPDX-License-Identifier: Apache-2.0
"""The C release archives of scripts/c_release.sh as a host receives them:
unpacked anywhere, their shared library needing nothing newer than glibc
2.17 and no libstdc++, and examples/c/host.c built against them with a
plain C compiler (through pkg-config and through the CMake package, shared
and static) and run; an aarch64 archive is built with Debian's cross
compiler and run under qemu-user.

The archives are ORVANE_C_RELEASE (paths separated by os.pathsep) or those
in build/c-release; without any, the tests are skipped (scripts/c_release.sh
builds one and runs them)."""
import os
import platform
import re
import shutil
import tarfile
from pathlib import Path

import pytest

from conftest import ROOT, SOVERSION, VERSION, build_with_cmake, build_with_pkg_config, run

GLIBC_BASELINE = (2, 17)


def _archives():
    if os.environ.get("ORVANE_C_RELEASE"):
        return [Path(p) for p in os.environ["ORVANE_C_RELEASE"].split(os.pathsep)]
    return sorted((ROOT / "build/c-release").glob("orvane_core-*-linux-*.tar.gz"))


class Target:
    """How to build for and run on one architecture from this machine."""

    def __init__(self, arch):
        self.arch = arch
        native = arch == platform.machine()
        self.tool_prefix = "" if native else f"{arch}-linux-gnu-"
        self.cc = os.environ.get("CC", "cc") if native else f"{arch}-linux-gnu-gcc"
        self.cmake_args = [] if native else [
            "-DCMAKE_SYSTEM_NAME=Linux", f"-DCMAKE_SYSTEM_PROCESSOR={arch}",
            f"-DCMAKE_C_COMPILER={self.cc}"]
        # qemu-user, with the cross toolchain's C library as the target's.
        self.runner = [] if native else [f"qemu-{arch}-static", "-L", f"/usr/{arch}-linux-gnu"]
        self.missing = [t for t in [self.cc, f"{self.tool_prefix}objdump", *self.runner[:1]]
                        if not shutil.which(t)]


@pytest.fixture(scope="module", params=_archives() or [None],
                ids=lambda p: p.name if p else "no-archive")
def release(request, tmp_path_factory):
    """(prefix, lib dir, Target) of one unpacked archive."""
    archive = request.param
    if archive is None:
        pytest.skip("no C release archive: run scripts/c_release.sh first")
    arch = re.search(r"-linux-(\w+)\.tar\.gz$", archive.name).group(1)
    target = Target(arch)
    if target.missing:
        pytest.skip(f"cannot build for {arch} here: no {', '.join(target.missing)}")
    where = tmp_path_factory.mktemp(arch)
    # The "data" filter, where this Python has it, refuses members that would
    # land outside the directory or carry device files and odd permissions.
    safe = {"filter": "data"} if hasattr(tarfile, "data_filter") else {}
    with tarfile.open(archive) as tar:
        tar.extractall(where, **safe)
    (prefix,) = where.iterdir()
    (static,) = prefix.rglob("liborvane_core.a")
    return prefix, static.parent, target


def test_archive_holds_every_header_both_libraries_and_the_packages(release):
    prefix, lib, _ = release
    headers = {p.name for p in (ROOT / "include").glob("*.h")}
    assert headers and headers <= {p.name for p in (prefix / "include").iterdir()}
    assert os.readlink(lib / "liborvane_core.so") == f"liborvane_core.so.{SOVERSION}"
    assert os.readlink(lib / f"liborvane_core.so.{SOVERSION}") == f"liborvane_core.so.{VERSION}"
    assert (lib / "cmake/orvane_core/orvane_coreConfig.cmake").is_file()
    assert (lib / "pkgconfig/orvane_core.pc").is_file()


def test_shared_library_needs_no_newer_glibc_and_no_libstdcxx(release):
    _, lib, target = release
    so = lib / f"liborvane_core.so.{VERSION}"
    symbols = run([f"{target.tool_prefix}objdump", "-T", so]).stdout
    glibc = {tuple(map(int, v.split("."))) for v in re.findall(r"\bGLIBC_([0-9.]+)\b", symbols)}
    assert glibc, symbols  # the reading works: the library does use glibc
    assert max(glibc) <= GLIBC_BASELINE, sorted(glibc)
    assert not re.findall(r"\b(?:GLIBCXX|CXXABI)_[0-9.]+", symbols)
    needed = set(re.findall(r"\(NEEDED\).*\[(.+)\]",
                            run([f"{target.tool_prefix}readelf", "-d", so]).stdout))
    assert not {n for n in needed if "c++" in n or "stdc" in n or "gcc_s" in n}, needed


def test_static_archive_exports_only_the_c_interface(release):
    # The C++ runtime inside is made local: a host's own C++ runtime (or a
    # second C++ library) meets no duplicate definition, and a C host has no
    # C++ name left to resolve.
    _, lib, target = release
    out = run([f"{target.tool_prefix}nm", "-g", lib / "liborvane_core.a"]).stdout
    rows = [line.split() for line in out.splitlines() if line and not line.endswith(":")]
    defined = {r[-1] for r in rows if len(r) == 3 and r[1] not in "Uuvw"}
    undefined = {r[-1] for r in rows if r[-2] in "Uw"}
    assert "hbind_orvane_core_fn_method_session_process" in defined
    cxx = re.compile(r"^(_Z|__cxa_|__gxx_|_Unwind_)")
    assert not {s for s in defined if cxx.match(s)}
    # glibc provides these three for C++ runtimes; any other is left to one.
    assert not {s for s in undefined if cxx.match(s)} - {
        "__cxa_atexit", "__cxa_finalize", "__cxa_thread_atexit_impl"}


@pytest.mark.parametrize("how,static", [("cmake", False), ("cmake", True),
                                        ("pkg-config", False), ("pkg-config", True)],
                         ids=["find_package-shared", "find_package-static",
                              "pkg-config-shared", "pkg-config-static"])
def test_host_example_builds_against_the_archive_and_runs(release, tmp_path, how, static):
    prefix, lib, target = release
    if how == "cmake":
        exe = build_with_cmake(prefix, tmp_path, "orvane_core_static" if static else "orvane_core",
                               target.cmake_args)
    else:
        exe = build_with_pkg_config(lib, tmp_path, static, target.cc)
    needed = run([f"{target.tool_prefix}readelf", "-d", exe]).stdout
    assert (f"[liborvane_core.so.{SOVERSION}]" in needed) != static, needed
    assert "libstdc++" not in needed
    env = dict(os.environ, LD_LIBRARY_PATH=str(lib))
    proc = run([*target.runner, exe], env=env)
    assert proc.stdout.splitlines()[0] == f"liborvane_core {VERSION}"
    assert re.search(r"^heart_rate = 7[12]\.\d\d bpm", proc.stdout, re.M), proc.stdout
