# SPDX-License-Identifier: Apache-2.0
"""Build configurations other than the default: without the C ABI library
every remaining target must still be buildable, and warnings fail developer
builds but not a user's pip build."""
import re
import subprocess

import pytest

from conftest import ROOT, run


def test_without_the_c_abi_no_target_needs_it(tmp_path):
    build = tmp_path / "noffi"
    run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DORVANE_FFI=OFF",
         "-DORVANE_BENCH=OFF", "-DORVANE_TESTS=ON"])
    targets = run(["ninja", "-C", build, "-t", "targets", "all"]).stdout
    outputs = set(re.findall(r"^(\S+):", targets, re.M))
    names = {o.rsplit("/", 1)[-1] for o in outputs}
    # The C ABI's tests, its library and the C host are left out entirely...
    assert not {n for n in names if n.startswith(("test_ffi_", "liborvane_core.so"))
                or n in ("liborvane_core.a", "orvane_c_host")}
    # ...while the core's tests stay.
    assert {"test_session", "test_fft", "test_frames"} <= names
    # Every rule of `all` resolves (a dry run fails on a missing input).
    run(["ninja", "-C", build, "-n", "all"])


@pytest.mark.parametrize("args,werror", [
    ([], "ON"),                                   # developer and test builds
    (["-DSKBUILD=2", "-DORVANE_PYTHON=OFF"], "OFF"),  # as pip configures it
])
def test_warnings_fail_only_developer_builds(tmp_path, args, werror):
    run(["cmake", "-S", ROOT, "-B", tmp_path, "-G", "Ninja", "-DORVANE_TESTS=OFF",
         "-DORVANE_BENCH=OFF", *args])
    cache = (tmp_path / "CMakeCache.txt").read_text()
    assert f"ORVANE_WERROR:BOOL={werror}" in cache


def test_a_plain_configure_needs_no_test_packages(tmp_path):
    # CMAKE_DISABLE_FIND_PACKAGE_<name> makes the package look absent, as on
    # a machine with only a compiler.
    hide = ["-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON", "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"]
    out = run(["cmake", "-S", ROOT, "-B", tmp_path / "plain", "-G", "Ninja", *hide]).stdout
    said = [line for line in out.splitlines() if "not building" in line]
    assert len(said) == 1 and "C++ tests" in said[0] and "benchmarks" in said[0], out
    cache = (tmp_path / "plain" / "CMakeCache.txt").read_text()
    assert "ORVANE_TESTS:BOOL=OFF" in cache and "ORVANE_BENCH:BOOL=OFF" in cache
    assert "ORVANE_FFI:BOOL=ON" in cache
    # BUILD_TESTING=OFF turns both off without looking for them.
    out = run(["cmake", "-S", ROOT, "-B", tmp_path / "bt", "-G", "Ninja",
               "-DBUILD_TESTING=OFF"]).stdout
    assert "not building" not in out
    cache = (tmp_path / "bt" / "CMakeCache.txt").read_text()
    assert "ORVANE_TESTS:BOOL=OFF" in cache and "ORVANE_BENCH:BOOL=OFF" in cache
    assert "ORVANE_FFI:BOOL=ON" in cache and "ORVANE_WERROR:BOOL=ON" in cache
    # Asked for by name, the tests require their package: no silent skip.
    proc = subprocess.run(["cmake", "-S", ROOT, "-B", tmp_path / "asked", "-G", "Ninja",
                           "-DORVANE_TESTS=ON", *hide], capture_output=True, text=True)
    assert proc.returncode != 0 and "GTest" in proc.stderr


def test_an_install_without_the_c_abi_says_so(tmp_path):
    build = tmp_path / "b"
    run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DORVANE_FFI=OFF",
         "-DORVANE_TESTS=OFF", "-DORVANE_BENCH=OFF"])
    # Nothing is installed, so nothing needs building first.
    out = run(["cmake", "--install", build, "--prefix", tmp_path / "prefix"]).stdout
    assert "-DORVANE_FFI=OFF" in out and "no C library" in out, out
    assert not any((tmp_path / "prefix").rglob("*"))
