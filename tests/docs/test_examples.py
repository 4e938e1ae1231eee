# SPDX-License-Identifier: Apache-2.0
"""The code of the getting-started page, the recipes and the reference runs
as written.
Run by scripts/docs.sh --check, which installs what the recipes use (pandas).

Every ```python block of a page runs in order in one namespace, as a reader
would paste them, with the repository as the working directory and examples/
importable. A ```text block that follows a python block directly is the
output the page promises: the block's standard output must equal it.
Blocks that include an example file by reference are not run here.
"""

import contextlib
import importlib.util
import io
import re
import subprocess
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


@pytest.mark.parametrize("page", ["getting-started.md", "recipes.md", "reference.md"])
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


def test_result_helpers_give_plain_data_aligned_on_the_newest_frame(monkeypatch):
    """A signal that starts in the second batch holds fewer frames than the
    session: its series must line up with the newest timestamps, NaN before."""
    import json
    import math
    import pickle

    import numpy as np

    import orvane_core as oc

    monkeypatch.syspath_prepend(str(REPO / "examples"))
    import results

    config = oc.SessionConfig("m", ["heart_rate"], 30.0, 40, 4, "face",
                              return_waveforms=["ppg_waveform", "resp"])
    session = oc.Session(config)
    t1, t2 = np.arange(30) / 30.0, 1 + np.arange(30) / 30.0
    resp = oc.SignalInput(np.zeros(30), np.ones(30))
    session.process(oc.SessionInput(None, {"resp": resp}, t1), "Incremental")
    ppg = oc.SignalInput(np.arange(30, dtype=float), np.full(30, 0.5))
    result = session.process(oc.SessionInput(None, {"ppg": ppg, "resp": resp}, t2), "Global")

    plain = results.result_to_dict(result)
    assert pickle.loads(pickle.dumps(plain)) == json.loads(json.dumps(plain))
    assert plain["rolling_vitals"] is None and plain["vitals"] == {}
    assert len(plain["face"]["coordinates"]) == 60

    frame = results.series_frame(result, "waveforms", with_confidence=True)
    assert frame.shape == (60, 4)
    assert frame.index[0] == 0.0 and frame.index[-1] == t2[-1]
    assert all(math.isnan(v) for v in frame["ppg_waveform"].iloc[:30])
    assert list(frame["ppg_waveform"].iloc[30:]) == list(range(30))
    assert set(frame["ppg_waveform_confidence"].iloc[30:]) == {0.5}
    assert list(frame["respiratory_waveform"]) == [0.0] * 60


def test_pool_example_reads_the_full_datasets_layout(tmp_path, monkeypatch):
    """--data DIR takes the dataset's own CSV folder: 125 Hz, a time column,
    spaces after the commas, PLETH and RESP not first. The columns must be
    found by name and resampled to 30 Hz on the same clock."""
    import numpy as np

    monkeypatch.syspath_prepend(str(REPO / "examples"))
    import batch_pool

    n = 1250                                   # 10 s at 125 Hz
    time = np.arange(n) / 125.0
    rows = [f"{x:.3f}, {2 * x:.5f}, {x:.5f}, 0.5" for x in time]
    (tmp_path / "bidmc_07_Signals.csv").write_text(
        "Time [s], RESP, PLETH, V\n" + "\n".join(rows) + "\n")
    (tmp_path / "bidmc_07_30hz.csv.gz").write_bytes(b"")   # the full set wins
    paths = batch_pool.record_paths(tmp_path)
    assert [p.name for p in paths] == ["bidmc_07_Signals.csv"]
    record = batch_pool.load_record(paths[0])
    assert len(record["t"]) == 300 and record["t"][-1] == pytest.approx(299 / 30)
    # PLETH is the clock itself and RESP twice it, so the resampled values
    # equal the new times (to the file's 5 decimals).
    assert np.allclose(record["ppg"], record["t"], atol=1e-4)
    assert np.allclose(record["resp"], 2 * record["t"], atol=1e-4)
    assert record["ppg"].dtype == np.float32
    summary = batch_pool.analyse_record(paths[0])
    assert summary["record"] == "bidmc_07" and summary["frames"] == 300
    assert len(summary["seconds"]) == 10


@pytest.mark.skipif(importlib.util.find_spec("ray") is None,
                    reason="Ray is an optional extra that the test command does not install")
def test_ray_example_runs_tasks_and_stream_actors():
    done = subprocess.run([sys.executable, str(REPO / "examples" / "batch_ray.py"), "--cpus", "2",
                           "--stream-seconds", "12", "--no-install"],
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    # The bundled folder holds one record.
    assert "tasks: 1 records on 2 CPUs" in done.stdout
    assert "actors: 1 live streams x 12 s" in done.stdout
