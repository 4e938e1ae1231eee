# SPDX-License-Identifier: Apache-2.0
"""Runs `mypy --strict` over the files of this folder: correct.py must pass
clean, and in misuse.py exactly the lines marked `# E: <code>` must be
reported, each with that error code. Exits non-zero on any difference."""
import re
import runpy
import sys
from pathlib import Path

from mypy import api

HERE = Path(__file__).resolve().parent
MARK = re.compile(r"#\s*E:\s*([\w-]+)")
REPORT = re.compile(r"^(?P<file>[^:]+):(?P<line>\d+): error: .*\[(?P<code>[\w-]+)\]$")


def mypy_errors(path):
    out, err, status = api.run(["--strict", "--no-incremental", "--show-error-codes",
                                "--no-error-summary", str(path)])
    if status == 2:
        sys.exit(f"mypy could not run on {path.name}:\n{out}{err}")
    found = {}
    for line in out.splitlines():
        m = REPORT.match(line)
        if m:
            found.setdefault(int(m["line"]), set()).add(m["code"])
        elif ": note:" not in line and line.strip():
            sys.exit(f"unrecognised mypy output: {line}")
    return found


def main():
    failures = []
    correct = mypy_errors(HERE / "correct.py")
    for line, codes in sorted(correct.items()):
        failures.append(f"correct.py:{line}: unexpected {sorted(codes)}")
    misuse = HERE / "misuse.py"
    expected = {}
    for number, text in enumerate(misuse.read_text().splitlines(), 1):
        m = MARK.search(text)
        if m:
            expected[number] = m.group(1)
    found = mypy_errors(misuse)
    for line, code in sorted(expected.items()):
        if code not in found.get(line, set()):
            failures.append(f"misuse.py:{line}: expected [{code}], got {sorted(found.get(line, []))}")
    for line in sorted(set(found) - set(expected)):
        failures.append(f"misuse.py:{line}: unexpected {sorted(found[line])}")
    # The correct script must also run: a name the stub allows but the module
    # refuses would pass the type check and fail here.
    runpy.run_path(str(HERE / "correct.py"), run_name="__main__")
    if failures:
        print("\n".join(failures))
        return 1
    print(f"typing: correct.py clean; misuse.py reported on all {len(expected)} marked lines")
    return 0


if __name__ == "__main__":
    sys.exit(main())
