# SPDX-License-Identifier: Apache-2.0
"""Host errors that stop the process, as a host sees them: a null, stale or
made-up handle ends in an abort whose text names the misuse and the source
file by its repository path, never the build machine's directories."""
import re
import subprocess
import sys
from pathlib import Path

import pytest

from abi import LIB_PATH, ROOT

# A child process loads the library through the same ctypes host as the other
# tests and misuses a handle.
CHILD = """
import sys
sys.path.insert(0, sys.argv[1])
from abi import fn, session_config

def new_session():
    return fn("constructor_session_new", session_config(supported_vitals=["heart_rate"]))

{body}
"""

CASES = {
    "null handle freed": (
        'fn("free_session", None)',
        "assertion failed: !ptr.is_null()"),
    "small integer": (
        'fn("method_session_reset", 0x1000)',
        "Session handle expected, but the pointer is not a live handle"),
    "stale handle after a new session took its block": (
        "stale = new_session()\n"
        'fn("free_session", stale)\n'
        "fresh = new_session()\n"
        'fn("method_session_reset", stale)',
        "Session handle used after its last reference was freed"),
}


@pytest.mark.parametrize("body, message", CASES.values(), ids=CASES.keys())
def test_handle_misuse_aborts_with_the_repository_path(body, message):
    child = subprocess.run(
        [sys.executable, "-c", CHILD.replace("{body}", body), str(Path(__file__).parent)],
        capture_output=True, text=True, timeout=60)
    assert child.returncode < 0, (child.returncode, child.stderr)  # killed by SIGABRT
    line = child.stderr.strip().splitlines()[-1]
    assert re.match(r"src/[\w/]+\.[ch]pp:[0-9]+: " + re.escape(message), line), child.stderr
    assert str(ROOT) not in child.stderr


def test_library_carries_no_build_directory():
    with open(LIB_PATH, "rb") as lib:
        assert str(ROOT).encode() not in lib.read()
