# SPDX-License-Identifier: Apache-2.0
"""The reference documents every public parameter: the generator's check
must find none missing in the real stub, and must name a parameter that a
stub gains without a table entry, or an entry whose parameter is gone."""
import importlib
import inspect
import sys
from pathlib import Path

import orvane_core as oc

REPO = Path(__file__).resolve().parents[2]
STUB = REPO / "src" / "python" / "orvane_core.pyi"
sys.path.insert(0, str(REPO / "scripts"))
docs_reference = importlib.import_module("docs_reference")
table = importlib.import_module("reference_table")


def test_every_public_parameter_of_the_module_has_an_entry():
    classes, functions = docs_reference.read_stub(STUB)
    assert [c.name for c in classes] + [f.name for f in functions] == list(oc.__all__)
    problems, documented = docs_reference.missing_entries(classes, functions)
    assert problems == []
    # The count is the module's own: every parameter of every function,
    # constructor and method as the running module publishes it.
    published = 0
    for name in oc.__all__:
        obj = getattr(oc, name)
        # A class's own signature is its constructor's; its methods follow.
        callables = [obj] + ([getattr(obj, m) for m in vars(obj) if not m.startswith("_")
                              and inspect.isroutine(getattr(obj, m))]
                             if inspect.isclass(obj) else [])
        for c in callables:
            try:
                params = inspect.signature(c).parameters
            except ValueError:   # no published signature: a class without a constructor
                continue
            published += sum(1 for p in params if p != "self")
    assert documented == published


def test_a_parameter_without_an_entry_and_an_entry_without_a_parameter_are_named(tmp_path):
    text = STUB.read_text().replace("    max_rate_change: float = 1.0,\n",
                                    "    max_rate_change: float = 1.0,\n    spread: float = 0.5,\n")
    assert "spread" in text
    stub = tmp_path / "orvane_core.pyi"
    stub.write_text(text)
    problems, _ = docs_reference.missing_entries(*docs_reference.read_stub(stub))
    assert problems == ["find_peaks: parameter 'spread' has no complete entry "
                        "(unit, range, meaning) in scripts/reference_table.py"]

    entries = table.FUNCTIONS["detrend_lambda_for_cutoff"]["params"]
    saved = dict(entries)
    try:
        entries["cutoff_hz"] = entries.pop("cutoff")
        problems, _ = docs_reference.missing_entries(*docs_reference.read_stub(STUB))
    finally:
        entries.clear()
        entries.update(saved)
    assert sorted(problems) == sorted([
        "detrend_lambda_for_cutoff: parameter 'cutoff' has no complete entry "
        "(unit, range, meaning) in scripts/reference_table.py",
        "detrend_lambda_for_cutoff: entry 'cutoff_hz' names no parameter of the stub"])
