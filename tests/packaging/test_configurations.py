# SPDX-License-Identifier: Apache-2.0
"""Build configurations other than the default: without the C ABI library
every remaining target must still be buildable, and warnings fail developer
builds but not a user's pip build."""
import re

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
