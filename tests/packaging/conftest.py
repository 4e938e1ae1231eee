# SPDX-License-Identifier: Apache-2.0
"""Shared pieces of the packaging tests: where the build outputs are, and
fresh virtual environments with the release wheel installed."""
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
DIST = Path(os.environ.get("ORVANE_DIST", ROOT / "build/dist"))
BUILD = Path(os.environ.get("ORVANE_BUILD_DIR", ROOT / "build/release"))
VERSION = re.search(r"project\(orvane_core VERSION ([0-9.]+)",
                    (ROOT / "CMakeLists.txt").read_text()).group(1)
# The SONAME's version: MAJOR, or MAJOR.MINOR before 1.0.
_major, _minor, _ = VERSION.split(".")
SOVERSION = f"{_major}.{_minor}" if _major == "0" else _major
HOST = ROOT / "examples/c/host.c"


def run(cmd, **kwargs):
    """Runs cmd, returns the completed process; on a non-zero exit fails the
    test with the command's output, which is what one needs to see."""
    proc = subprocess.run([str(c) for c in cmd], capture_output=True, text=True, **kwargs)
    if proc.returncode != 0:
        pytest.fail(f"{' '.join(map(str, cmd))} exited {proc.returncode}\n"
                    f"--- stdout\n{proc.stdout}\n--- stderr\n{proc.stderr}")
    return proc


@pytest.fixture(scope="session")
def build_info():
    """What scripts/wheel.sh built: wheel and sdist paths, tag, header hiding."""
    info = DIST / "build-info.txt"
    if not info.exists():
        pytest.skip(f"no {info}: run scripts/wheel.sh first")
    return dict(line.split("=", 1) for line in info.read_text().split())


def make_venv(python, where):
    """A fresh virtual environment of the interpreter `python`, with pip."""
    run([python, "-m", "venv", where])
    return Path(where) / "bin" / "python"


def install_wheel(env_python, wheel):
    # --no-index: the wheel needs nothing else, and must not fetch anything.
    run([env_python, "-m", "pip", "install", "-q", "--disable-pip-version-check",
         "--no-index", wheel])


def find_pythons():
    """{(major, minor): path} of the CPython 3.8+ interpreters on this machine.
    ORVANE_TEST_PYTHONS (paths separated by os.pathsep) replaces the search;
    otherwise PATH and pyenv's versions, if there are any, are looked at."""
    if os.environ.get("ORVANE_TEST_PYTHONS"):
        candidates = os.environ["ORVANE_TEST_PYTHONS"].split(os.pathsep)
    else:
        candidates = [sys.executable]
        for directory in os.environ.get("PATH", "").split(os.pathsep):
            candidates += [os.path.join(directory, f"python3.{m}") for m in range(8, 40)]
        pyenv = Path(os.environ.get("PYENV_ROOT", Path.home() / ".pyenv")) / "versions"
        candidates += [str(p) for p in sorted(pyenv.glob("3.*/bin/python3"))]
    found = {}
    for path in candidates:
        if not os.access(path, os.X_OK):
            continue
        probe = subprocess.run(
            [path, "-c", "import sys, venv; print(sys.implementation.name, *sys.version_info[:2])"],
            capture_output=True, text=True)
        parts = probe.stdout.split()
        if probe.returncode == 0 and parts and parts[0] == "cpython":
            version = (int(parts[1]), int(parts[2]))
            if version >= (3, 8):
                found.setdefault(version, path)
    return found


# examples/c/host.c built by an installed C library's users: a C-only CMake
# project through the CMake package, or a plain C compiler through pkg-config.
CMAKE_HOST = """cmake_minimum_required(VERSION 3.20)
project(host C)
find_package(orvane_core {version} CONFIG REQUIRED)
add_executable(host {source})
target_link_libraries(host PRIVATE orvane_core::{target} m)
"""


def build_with_cmake(prefix, tmp_path, target, cmake_args=()):
    """The host built through find_package(orvane_core); cmake_args may name
    a cross compiler."""
    # A C-only project: linking the static archive must still bring in the
    # C++ runtime without the host enabling C++.
    (tmp_path / "CMakeLists.txt").write_text(
        CMAKE_HOST.format(version=VERSION, source=HOST, target=target))
    run(["cmake", "-S", tmp_path, "-B", tmp_path / "b", f"-DCMAKE_PREFIX_PATH={prefix}",
         *cmake_args])
    run(["cmake", "--build", tmp_path / "b"])
    return tmp_path / "b/host"


def build_with_pkg_config(lib, tmp_path, static, cc=None, pkg_args=None):
    """The host built by the C compiler cc (default $CC or cc) with the flags
    pkg-config gives for the library in lib; pkg_args, when given, are
    pkg-config's arguments exactly as a reader types them."""
    env = dict(os.environ, PKG_CONFIG_PATH=str(lib / "pkgconfig"))
    args = pkg_args or ["--cflags", "--libs", *(["--static"] if static else []), "orvane_core"]
    flags = run(["pkg-config", *args], env=env).stdout.split()
    if static and pkg_args is None:
        # Beside the shared library the linker would pick it; name the archive.
        flags = ["-l:liborvane_core.a" if f == "-lorvane_core" else f for f in flags]
    cc = cc or os.environ.get("CC", shutil.which("cc") or "gcc")
    exe = tmp_path / "host"
    run([cc, "-std=c11", HOST, "-o", exe, *flags, "-lm"])
    return exe
