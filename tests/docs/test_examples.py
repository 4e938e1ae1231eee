"""The code of the getting-started page and the recipes runs as written.
Run by scripts/docs.sh --check, which installs what the recipes use (pandas).

Every ```python block of a page runs in order in one namespace, as a reader
would paste them, with the repository as the working directory and examples/
importable. A ```text block that follows a python block directly is the
output the page promises: the block's standard output must equal it.
Blocks that include an example file by reference are not run here.
"""

import contextlib
import io
import re
import sys
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
FENCE = re.compile(r"^```(\w+)[^\n]*\n(.*?)^```[ \t]*$", re.M | re.S)


def blocks(page):
    """(python source, promised output or None, line number) for each python block."""
    text = (REPO / "docs" / page).read_text()
    found = [(m.group(1), m.group(2), m.start(), m.end()) for m in FENCE.finditer(text)]
    out = []
    for i, (lang, body, start, end) in enumerate(found):
        # A block that only includes a file (--8<-- "examples/...") shows an
        # example that runs on its own; there is nothing to run here.
        if lang != "python" or body.strip().startswith("--8<--"):
            continue
        promised = None
        if i + 1 < len(found):
            nlang, nbody, nstart, _ = found[i + 1]
            if nlang == "text" and not text[end:nstart].strip():
                promised = nbody
        out.append((body, promised, text.count("\n", 0, start) + 1))
    return out


def normalise(text):
    return "\n".join(line.rstrip() for line in text.strip().splitlines())


@pytest.mark.parametrize("page", ["getting-started.md", "recipes.md"])
def test_page_code_runs_and_prints_what_the_page_shows(page, monkeypatch):
    monkeypatch.chdir(REPO)
    monkeypatch.syspath_prepend(str(REPO / "examples"))
    code = blocks(page)
    assert code, f"{page} has no python blocks"
    namespace = {"__name__": "__docs__"}
    for source, promised, line in code:
        stdout = io.StringIO()
        with contextlib.redirect_stdout(stdout):
            exec(compile(source, f"{page}:{line}", "exec"), namespace)
        if promised is not None:
            assert normalise(stdout.getvalue()) == normalise(promised), f"{page}:{line}"
