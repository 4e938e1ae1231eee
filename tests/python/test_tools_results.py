# SPDX-License-Identifier: Apache-2.0
"""orvane_tools.gated and the result helpers on one real session result."""
import json
import math
import pickle

import numpy as np
import pytest

import orvane_core as oc
import orvane_tools as ot

from conftest import FS
from test_tools import pulse


@pytest.fixture(scope="module")
def session_result():
    config = oc.SessionConfig("model", ["heart_rate", "respiratory_rate", "hrv_sdnn"],
                              FS, 40, 4, "face", return_waveforms=["ppg"],
                              estimate_rolling_vitals=True)
    session = oc.Session(config)
    n = int(30 * FS)
    t = np.arange(n) / FS
    batch = oc.SessionInput(None, {
        "ppg": oc.SignalInput(pulse(72.0, 30.0, wobble=8.0).tolist(), [1.0] * n),
        "resp": oc.SignalInput(np.sin(2 * np.pi * 0.25 * t).tolist(), [1.0] * n),
    }, t.tolist())
    result = session.process(batch, "Global")
    assert {"heart_rate", "respiratory_rate", "hrv_sdnn"} <= set(result.vitals)
    return result


def analysis(quality):
    return ot.PulseRate(72.0, quality, 72.0, 0.9, 1.0, "spectral line", 0.9, 0.9, 12)


ALL = {"heart_rate", "respiratory_rate", "hrv_sdnn"}


@pytest.mark.parametrize("threshold, quality, shown", [
    (0.5, 0.8, ALL),
    (0.5, 0.5, ALL),                      # at the threshold
    (0.5, 0.2, {"respiratory_rate"}),
    (0.5, math.nan, {"respiratory_rate"}),  # an unknown quality is never good enough
    (math.nan, 0.9, {"respiratory_rate"}),
    (0.5, analysis(0.7), ALL),            # the analysis itself instead of its quality
    (0.5, analysis(0.3), {"respiratory_rate"}),
])
def test_gated_hides_pulse_vitals_below_the_threshold(session_result, threshold, quality, shown):
    kept = ot.gated(session_result, threshold, quality)
    assert set(kept) == shown
    for vid in shown:
        assert kept[vid].value == session_result.vitals[vid].value
    assert "heart_rate" in session_result.vitals  # the result itself is untouched


def test_result_to_dict_holds_everything_as_builtin_values(session_result):
    plain = ot.result_to_dict(session_result)
    # Builtin values only: JSON and pickle take it as it is (compared as
    # text: the rolling series start with NaN, which equals nothing).
    text = json.dumps(plain)
    assert json.dumps(json.loads(text)) == text
    assert json.dumps(pickle.loads(pickle.dumps(plain))) == text
    hr = session_result.vitals["heart_rate"]
    assert plain["vitals"]["heart_rate"] == {"value": hr.value, "confidence": hr.confidence,
                                             "unit": hr.unit, "note": hr.note}
    assert plain["timestamp"] == session_result.timestamp
    rolling = session_result.rolling_vitals
    assert rolling is not None and set(plain["rolling_vitals"]) == set(rolling)
    np.testing.assert_array_equal(plain["rolling_vitals"]["heart_rate"]["data"],
                                  rolling["heart_rate"].data)
    assert plain["waveforms"]["ppg_waveform"]["data"] == \
        session_result.waveforms["ppg_waveform"].data
    rows = ot.vitals_rows(session_result, record="r1")
    assert {row["vital"] for row in rows} == set(session_result.vitals)
    assert all(row["record"] == "r1" for row in rows)


def test_frames_are_indexed_and_aligned(session_result):
    pandas = pytest.importorskip("pandas")
    vitals = ot.vitals_frame(session_result, record="r1")
    assert vitals.loc["heart_rate", "value"] == session_result.vitals["heart_rate"].value
    assert list(vitals.columns) == ["value", "confidence", "unit", "record"]
    series = ot.series_frame(session_result, with_confidence=True)
    assert list(series.index) == session_result.timestamp
    assert "heart_rate_confidence" in series.columns
    assert isinstance(series, pandas.DataFrame)


def test_series_frame_refuses_an_unknown_series(session_result):
    with pytest.raises(ValueError, match="rolling_vitals"):
        ot.series_frame(session_result, which="vitals")
