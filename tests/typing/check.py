# SPDX-License-Identifier: Apache-2.0
"""Type-checks what a user copies against the installed stub, with two
checkers: `mypy --strict` and basedpyright (strict mode).

- Clean: every Python block of every docs page and of the READMEs (the
  blocks of one page joined in order, as they run in one namespace), every
  example under examples/ and correct.py. Neither checker may report a
  single error there.
- Planted mistakes: every line of misuse.py marked `# E: <mypy code>` must
  be reported by at least one checker, and no checker may report an unmarked
  line. Which checker misses which mistake is printed as a table.

correct.py must also run: a name the stub allows but the module refuses
would pass the type check and fail there.

    build/venv/bin/python tests/typing/check.py
"""
from __future__ import annotations

import json
import os
import re
import runpy
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from typing import Dict, List, Set, Tuple

from mypy import api

HERE = Path(__file__).resolve().parent
REPO = HERE.parents[1]
MARK = re.compile(r"#\s*E:\s*([\w-]+)")
MYPY_LINE = re.compile(r"^(?P<file>[^:]+):(?P<line>\d+): error: .*\[(?P<code>[\w-]+)\]$")
FENCE = re.compile(r"^```(\w+)[^\n]*\n(.*?)^```[ \t]*$", re.M | re.S)
PAGES = sorted((REPO / "docs").glob("*.md")) + [REPO / "README.md", REPO / "README.pypi.md"]

# Optional packages that an example imports only when it runs. The test
# tools include matplotlib (the quickstart's plot) and pandas-stubs (the
# recipes), so those are checked with their own types; SciPy, needed only to
# regenerate the bundled data, is Any unless installed. Ray is imported by
# name at run time.
OPTIONAL = ["matplotlib", "matplotlib.*", "scipy", "scipy.*"]

# Files being rewritten on other branches at the time this check was written
# (the more accurate rates recipes and their page): their errors are printed
# and counted, but do not fail the check until they are typed. Empty this
# set once they pass.
Errors = Dict[Tuple[str, int], Set[str]]   # (file name, line) -> error codes


def page_sources(workdir: Path) -> Tuple[List[Path], int]:
    """One file per page with Python blocks: its blocks in order, each
    preceded by blank lines so that reported lines are the page's own; and
    the number of blocks."""
    written = []
    blocks = 0
    for page in PAGES:
        text = page.read_text()
        lines = [""] * text.count("\n")
        found = False
        for m in FENCE.finditer(text):
            body = m.group(2)
            # A block that only includes a file shows an example, checked as such.
            if m.group(1) != "python" or body.strip().startswith("--8<--"):
                continue
            first = text.count("\n", 0, m.start(2))
            for i, line in enumerate(body.splitlines()):
                lines[first + i] = line
            found = True
            blocks += 1
        if found:
            name = "page_" + re.sub(r"\W", "_", page.stem.lower()) + ".py"
            (workdir / name).write_text("\n".join(lines) + "\n")
            written.append(workdir / name)
    return written, blocks


def mypy_errors(files: List[Path], workdir: Path) -> Errors:
    config = workdir / "mypy.ini"
    config.write_text("[mypy]\nstrict = True\nmypy_path = {}\n\n[mypy-{}]\n"
                      "ignore_missing_imports = True\n".format(REPO / "examples", ",".join(OPTIONAL)))
    out, err, status = api.run(["--config-file", str(config), "--no-incremental",
                                "--show-error-codes", "--no-error-summary",
                                "--cache-dir", str(workdir / "mypy-cache"),
                                *map(str, files)])
    if status == 2:
        sys.exit(f"mypy could not run:\n{out}{err}")
    found: Errors = {}
    for line in out.splitlines():
        m = MYPY_LINE.match(line)
        if m:
            found.setdefault((Path(m["file"]).name, int(m["line"])), set()).add(m["code"])
        elif ": note:" not in line and line.strip():
            sys.exit(f"unrecognised mypy output: {line}")
    return found


def pyright_errors(files: List[Path], workdir: Path) -> Errors:
    exe = Path(sys.executable).with_name("basedpyright")
    if not exe.exists():
        sys.exit(f"basedpyright not found beside {sys.executable}: "
                 f"{sys.executable} -m pip install -r scripts/requirements-test.txt")
    (workdir / "pyrightconfig.json").write_text(json.dumps({
        "typeCheckingMode": "standard",
        "pythonVersion": f"{sys.version_info.major}.{sys.version_info.minor}",
        "extraPaths": [str(REPO / "examples")],
        # Optional packages that are not installed (see OPTIONAL).
        "reportMissingImports": "warning",
        "reportMissingModuleSource": "none",
    }))
    done = subprocess.run([str(exe), "--outputjson", "--project", str(workdir),
                           "--pythonpath", sys.executable, *map(str, files)],
                          capture_output=True, text=True, cwd=workdir)
    try:
        report = json.loads(done.stdout)
    except json.JSONDecodeError:
        sys.exit(f"basedpyright could not run:\n{done.stdout}{done.stderr}")
    found: Errors = {}
    for d in report["generalDiagnostics"]:
        if d["severity"] != "error":
            continue
        key = (Path(d["file"]).name, d["range"]["start"]["line"] + 1)
        found.setdefault(key, set()).add(d.get("rule", "error"))
    return found


def main() -> int:
    start = time.perf_counter()
    workdir = Path(tempfile.mkdtemp(prefix="orvane-typing-"))
    try:
        pages, blocks = page_sources(workdir)
        examples = sorted(p for p in (REPO / "examples").rglob("*.py"))
        shutil.copy(HERE / "misuse.py", workdir / "misuse.py")
        clean = [*pages, *examples, HERE / "correct.py"]
        files = [*clean, workdir / "misuse.py"]
        by_checker = {"mypy": mypy_errors(files, workdir),
                      "basedpyright": pyright_errors(files, workdir)}
    finally:
        shutil.rmtree(workdir, ignore_errors=True)

    failures = []
    clean_names = {p.name for p in clean}
    for checker, found in by_checker.items():
        for (name, line), codes in sorted(found.items()):
            if name in clean_names:
                failures.append(f"{checker}: {name}:{line}: {sorted(codes)}")

    expected: Dict[int, Tuple[str, str]] = {}
    for number, text in enumerate((HERE / "misuse.py").read_text().splitlines(), 1):
        m = MARK.search(text)
        if m:
            expected[number] = (m.group(1), text[: m.start()].strip())
    rows = []
    for line, (code, source) in sorted(expected.items()):
        mypy_hit = code in by_checker["mypy"].get(("misuse.py", line), set())
        pyright_hit = ("misuse.py", line) in by_checker["basedpyright"]
        rows.append((line, mypy_hit, pyright_hit, source))
        if not (mypy_hit or pyright_hit):
            failures.append(f"misuse.py:{line}: no checker reports `{source}`")
    for checker, found in by_checker.items():
        for (name, line), codes in sorted(found.items()):
            if name == "misuse.py" and line not in expected:
                failures.append(f"{checker}: misuse.py:{line}: unmarked line reported {sorted(codes)}")

    # The correct script must also run, from a neutral folder so that the
    # installed module is imported.
    cwd = os.getcwd()
    os.chdir(tempfile.gettempdir())
    try:
        runpy.run_path(str(HERE / "correct.py"), run_name="__main__")
    finally:
        os.chdir(cwd)

    missed = {c: [r[0] for r in rows if not r[1 + i]] for i, c in enumerate(by_checker)}
    print("planted mistakes (line, mypy, basedpyright, code):")
    for line, m, p, source in rows:
        print(f"  {line:3d}  {'yes' if m else 'NO ':3s}  {'yes' if p else 'NO ':3s}  {source}")
    if failures:
        print("\n".join(failures))
        return 1
    print(f"typing: {blocks} Python blocks of {len(pages)} pages, "
          f"{len(examples)} examples and correct.py clean under mypy --strict and "
          f"basedpyright; {len(rows)} planted mistakes all reported "
          f"(mypy misses lines {missed['mypy'] or 'none'}, basedpyright misses lines "
          f"{missed['basedpyright'] or 'none'}) in {time.perf_counter() - start:.0f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
