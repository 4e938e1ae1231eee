# SPDX-License-Identifier: Apache-2.0
"""The C library as a packager installs it and a C host uses it: the
installed files, and examples/c/host.c built against the install prefix
through the CMake package and through pkg-config, shared and static."""
import os
import re

import pytest

from conftest import BUILD, ROOT, SOVERSION, VERSION, build_with_cmake, build_with_pkg_config, run


@pytest.fixture(scope="module")
def prefix(tmp_path_factory):
    if not (BUILD / "CMakeCache.txt").exists():
        pytest.skip(f"no configured build in {BUILD}; set ORVANE_BUILD_DIR")
    # Only what installing needs, in case the build tree is behind.
    run(["cmake", "--build", BUILD, "--target", "orvane_core_ffi", "orvane_core_ffi_static"])
    where = tmp_path_factory.mktemp("prefix")
    run(["cmake", "--install", BUILD, "--prefix", where])
    libdirs = [p.parent for p in where.rglob("liborvane_core.a")]
    assert len(libdirs) == 1
    return where, libdirs[0]


def test_install_lays_out_a_versioned_library_header_and_packages(prefix):
    where, lib = prefix
    # liborvane_core.so -> .so.SOVERSION -> .so.MAJOR.MINOR.PATCH
    assert os.readlink(lib / "liborvane_core.so") == f"liborvane_core.so.{SOVERSION}"
    assert os.readlink(lib / f"liborvane_core.so.{SOVERSION}") == f"liborvane_core.so.{VERSION}"
    dynamic = run(["readelf", "-d", lib / f"liborvane_core.so.{VERSION}"]).stdout
    assert f"Library soname: [liborvane_core.so.{SOVERSION}]" in dynamic
    assert (where / "include/orvane_core.h").is_file()
    assert (where / "include/orvane_tools.h").is_file()
    assert (lib / "cmake/orvane_core/orvane_coreConfig.cmake").is_file()
    assert (lib / "cmake/orvane_core/orvane_coreConfigVersion.cmake").is_file()
    assert (lib / "pkgconfig/orvane_core.pc").is_file()
    assert (lib / "pkgconfig/orvane_core_static.pc").is_file()


def test_static_archive_carries_the_c_interface_and_the_core(prefix):
    _, lib = prefix
    out = run(["nm", "--defined-only", lib / "liborvane_core.a"]).stdout
    defined = {line.split()[-1] for line in out.splitlines() if re.match(r"\S+ [TDR] ", line)}
    assert {"orvane_core_version", "ffi_orvane_core_hbind_contract_version",
            "hbind_orvane_core_fn_method_session_process",
            "hbind_orvane_core_checksum_method_session_process",
            "HBIND_META_NAMESPACE_ORVANE_CORE"} <= defined
    # The core is inside too: no undefined reference may point into it.
    undefined = run(["nm", "--undefined-only", lib / "liborvane_core.a"]).stdout
    core = {line.split()[-1] for line in undefined.splitlines() if "orvane" in line}
    assert core <= defined


def readme_pkg_config_args(static):
    """The pkg-config arguments of the README's shared or static link line:
    the test builds exactly what a reader would type."""
    lines = re.findall(r"^\s*cc app\.c \$\(pkg-config ([^)]*)\)\s*# (shared|static)$",
                       (ROOT / "README.md").read_text(), re.M)
    found = [args.split() for args, kind in lines if (kind == "static") == static]
    assert len(found) == 1, lines
    return found[0]


@pytest.mark.parametrize("how,static", [("cmake", False), ("cmake", True),
                                        ("pkg-config", False), ("pkg-config", True)],
                         ids=["find_package-shared", "find_package-static",
                              "pkg-config-shared", "pkg-config-static"])
def test_host_example_builds_against_the_prefix_and_runs(prefix, tmp_path, how, static):
    where, lib = prefix
    if how == "cmake":
        exe = build_with_cmake(where, tmp_path,
                               "orvane_core_static" if static else "orvane_core")
    else:
        exe = build_with_pkg_config(lib, tmp_path, static,
                                    pkg_args=readme_pkg_config_args(static))
    needed = run(["readelf", "-d", exe]).stdout
    assert (f"[liborvane_core.so.{SOVERSION}]" in needed) != static, needed
    # The installed copy must be the one loaded, not the build tree's.
    env = dict(os.environ, LD_LIBRARY_PATH=str(lib))
    proc = run([exe], env=env)
    assert proc.stdout.splitlines()[0] == f"liborvane_core {VERSION}"
    assert re.search(r"^heart_rate = 7[12]\.\d\d bpm", proc.stdout, re.M), proc.stdout
