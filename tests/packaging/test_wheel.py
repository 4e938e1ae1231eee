# SPDX-License-Identifier: Apache-2.0
"""The release wheel as a user meets it: its tag and contents, its metadata
as PyPI shows it, installing and running it on the oldest and the newest
CPython at hand, and type checkers finding its stub."""
import re
import subprocess
import zipfile
from pathlib import Path

import pytest

from conftest import ROOT, VERSION, find_pythons, install_wheel, make_venv, run

PYPI_README = (ROOT / "README.pypi.md").read_text()


def readme_example():
    """The first Python block of the PyPI description and the output block
    that follows it."""
    match = re.search(r"```python\n(.*?)```\s*\n\s*prints\s*\n\s*```\n(.*?)```", PYPI_README,
                      re.S)
    assert match, "README.pypi.md lost its example or its printed output"
    return match.group(1), match.group(2)


def test_wheel_is_portable_abi3_and_built_from_the_source_package(build_info):
    tags = build_info["tag"].split(".")
    assert any(re.fullmatch(r"cp38-abi3-manylinux_2_(17|28)_\w+", t) for t in tags), tags
    assert Path(build_info["wheel"]).name.startswith(f"orvane_core-{VERSION}-")


def test_source_package_builds_without_the_machines_headers(build_info):
    # Only a compiler (Zig's, from PyPI), CMake and Python's own headers.
    if build_info["headers_hidden"] == "no":
        pytest.skip("scripts/wheel.sh could not hide /usr/include (needs root and unshare)")
    assert build_info["headers_hidden"] == "yes", "see build/dist/wheel-hidden.log"


# The companion package: its Python files, its typing marker and stub, and
# its own native module.
TOOLS = ["orvane_tools/__init__.py", "orvane_tools/gating.py", "orvane_tools/pulse.py",
         "orvane_tools/results.py", "orvane_tools/_pulse.pyi", "orvane_tools/py.typed",
         "orvane_tools/_pulse.abi3.so"]


def test_wheel_holds_the_module_the_stub_once_the_companion_and_the_licence(build_info):
    with zipfile.ZipFile(build_info["wheel"]) as whl:
        names = sorted(n for n in whl.namelist() if not n.endswith("/"))
        metadata = whl.read(f"orvane_core-{VERSION}.dist-info/METADATA").decode()
        modules = [whl.read(n) for n in ("orvane_core.abi3.so", "orvane_tools/_pulse.abi3.so")]
    dist_info = f"orvane_core-{VERSION}.dist-info/"
    assert names == sorted([
        "orvane_core.abi3.so", "orvane_core-stubs/__init__.pyi", *TOOLS,
        dist_info + "METADATA", dist_info + "WHEEL", dist_info + "RECORD",
        dist_info + "licenses/LICENSE", dist_info + "licenses/NOTICE"])
    assert all(module.startswith(b"\x7fELF") for module in modules)
    headers = metadata.split("\n\n", 1)[0].splitlines()
    assert "License-Expression: Apache-2.0" in headers
    assert "Requires-Python: >=3.8" in headers
    assert "Classifier: Programming Language :: Python :: 3.13" in headers
    # Nothing is required unconditionally: NumPy only through the extra.
    assert [h for h in headers if h.startswith("Requires-Dist:")
            and "extra ==" not in h] == []
    assert 'Requires-Dist: numpy; extra == "numpy"' in headers
    # PyPI links the page to the project's source and documentation.
    urls = dict(h.split(": ", 1)[1].split(", ", 1) for h in headers
                if h.startswith("Project-URL: "))
    assert {"Source", "Documentation"} <= set(urls), urls


def test_pypi_description_has_no_relative_links_or_root_commands():
    # PyPI shows the description outside the repository: a relative image or
    # link is broken there, and the page must not open with a root install.
    links = re.findall(r"!?\[[^\]]*\]\(([^)]+)\)", PYPI_README)
    assert [link for link in links if not re.match(r"https?://", link)] == []
    assert "apt-get" not in PYPI_README and "sudo" not in PYPI_README
    assert PYPI_README.index("pip install orvane_core") < PYPI_README.index("```python")


@pytest.mark.parametrize("module, init", [("orvane_core.abi3.so", "PyInit_orvane_core"),
                                          ("orvane_tools/_pulse.abi3.so", "PyInit__pulse")])
def test_module_exports_only_its_init_function(build_info, tmp_path, module, init):
    with zipfile.ZipFile(build_info["wheel"]) as whl:
        whl.extract(module, tmp_path)
    out = run(["nm", "-D", "--defined-only", tmp_path / module]).stdout
    assert [line.split()[-1] for line in out.splitlines()] == [init]
    # The C++ runtime is inside the module, not a dependency on the system's.
    needed = run(["readelf", "-d", tmp_path / module]).stdout
    assert "libstdc++" not in needed and "libc++" not in needed


def oldest_and_newest():
    found = find_pythons()
    ends = sorted(set([min(found), max(found)])) if found else []
    params = [pytest.param(found[v], id=f"cpython{v[0]}.{v[1]}") for v in ends]
    if len(ends) < 2:
        params.append(pytest.param(None, id="second-cpython", marks=pytest.mark.skip(
            reason="fewer than two CPython versions (3.8+) found; set ORVANE_TEST_PYTHONS "
                   "or install another CPython to test the oldest and the newest")))
    return params


@pytest.mark.parametrize("interpreter", oldest_and_newest())
def test_wheel_installs_and_runs_the_example(build_info, tmp_path, interpreter):
    python = make_venv(interpreter, tmp_path / "venv")
    install_wheel(python, build_info["wheel"])
    code, expected = readme_example()
    # Run from an empty directory so the installed module is the one imported.
    proc = run([python, "-c", code], cwd=tmp_path)
    assert proc.stdout == expected
    origin = run([python, "-c", "import orvane_core; print(orvane_core.__file__)"],
                 cwd=tmp_path).stdout
    assert str(tmp_path / "venv") in origin
    # The companion package runs there too, NumPy or not: a list in, a rate out.
    rate = run([python, "-c", "import math, orvane_tools as ot\n"
                "x = [math.sin(2 * math.pi * 1.2 * i / 30) for i in range(300)]\n"
                "print(round(ot.pulse_rate(x, 30.0).rate))"], cwd=tmp_path).stdout
    assert rate.strip() == "72"


def test_type_checkers_find_the_installed_stub(build_info, tmp_path):
    """mypy, pyright (as basedpyright, which bundles its Node runtime) and
    mypy's stubtest each find the stub of an installed wheel."""
    import sys
    python = make_venv(sys.executable, tmp_path / "venv")
    install_wheel(python, build_info["wheel"])
    user = tmp_path / "user.py"
    user.write_text("import orvane_core\n"
                    "reveal_type(orvane_core.compute_buffer_config)\n"
                    "wrong: int = orvane_core.get_vital_info('heart_rate')\n"
                    "import orvane_tools\n"
                    "reveal_type(orvane_tools.pulse_rate([1.0], 30.0))\n")
    tools = Path(sys.executable).parent

    mypy = subprocess.run([tools / "mypy", "--no-incremental", "--python-executable", python,
                           user], capture_output=True, text=True, cwd=tmp_path)
    assert ('Revealed type is "def (config: orvane_core.SessionConfig) -> '
            'orvane_core.BufferConfig"') in mypy.stdout, mypy.stdout
    # The record's name can only come from the stub.
    assert re.search(r'has type "VitalInfo[^"]*", variable has type "int"', mypy.stdout), \
        mypy.stdout
    # The companion package's own annotations (py.typed).
    assert re.search(r'Revealed type is "[^"]*orvane_tools\.pulse\.PulseRate', mypy.stdout), \
        mypy.stdout

    pyright = subprocess.run([tools / "basedpyright", "--pythonpath", python, user],
                             capture_output=True, text=True, cwd=tmp_path)
    assert '"(config: SessionConfig) -> BufferConfig"' in pyright.stdout, pyright.stdout
    assert re.search(r'"VitalInfo[^"]*" is not assignable to declared type "int"',
                     pyright.stdout), pyright.stdout
    assert re.search(r'Type of "orvane_tools\.pulse_rate\([^"]*\)" is "PulseRate"', pyright.stdout), \
        pyright.stdout

    # stubtest imports the module, so it runs where mypy is installed, with
    # the wheel's files on the path as a site directory would hold them.
    target = tmp_path / "site"
    run([sys.executable, "-m", "pip", "install", "-q", "--disable-pip-version-check",
         "--no-index", "--no-deps", "--target", target, build_info["wheel"]])
    stubtest = subprocess.run([sys.executable, "-m", "mypy.stubtest", "orvane_core"],
                              capture_output=True, text=True, cwd=tmp_path,
                              env={"PYTHONPATH": str(target), "PATH": "/usr/bin:/bin"})
    assert stubtest.returncode == 0, stubtest.stdout + stubtest.stderr
    assert "Success" in stubtest.stdout
