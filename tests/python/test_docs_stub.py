# SPDX-License-Identifier: Apache-2.0
"""Every name that the type stub's Literal sets allow must be accepted by the
module at run time, so that code which type-checks does not fail on a name."""

import importlib.util
import math
from pathlib import Path

import numpy as np
import pytest

import orvane_core as oc

REPO = Path(__file__).resolve().parents[2]


@pytest.fixture(scope="module")
def names():
    # The same reading of the stub's Literal sets that writes the catalogue.
    spec = importlib.util.spec_from_file_location("docs_generate", REPO / "scripts" / "docs_generate.py")
    docs_generate = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(docs_generate)
    return docs_generate.stub_literals()


def test_every_typed_vital_name_resolves(names):
    ids = set(names["_VitalId"])
    assert len(ids) == 21
    for name in names["_VitalName"] + names["_SignalName"] + names["_WaveformName"]:
        info = oc.get_vital_info(name)
        assert info is not None, name
        assert info.id in ids
    # aliases are not ids, ids report themselves
    assert not set(names["_VitalAlias"]) & ids
    assert all(oc.get_vital_info(i).id == i for i in ids)


def test_typed_rolling_and_metric_names_are_accepted(names):
    detections = [[float(i) for i in range(0, 600, 25)]]
    for name in names["_RollingVitalName"]:
        values, _ = oc.estimate_rolling_rate_from_detections(detections, 30.0, name, 600)
        assert len(values) == 600
    for name in names["_RollingHrvMetricName"]:
        values, _ = oc.estimate_rolling_hrv_metric_from_detections(detections, 30.0, name, 600)
        assert len(values) == 600
    for name in names["_HrvMetricName"]:
        value, _ = oc.estimate_hrv_metric_from_detections(detections, 30.0, name)
        assert not math.isnan(value)
    # The rolling sets are closed: vitals without derivations are refused.
    for name in set(names["_VitalName"]) - set(names["_RollingVitalName"]):
        with pytest.raises(ValueError, match="No derivations found for vital"):
            oc.estimate_rolling_rate_from_detections(detections, 30.0, name, 600)


def test_typed_modes_methods_and_detectors_are_accepted(names):
    session = oc.Session(oc.SessionConfig("m", [], 30.0, 40, 4, "face"))
    batch = oc.SessionInput(None, {}, [0.0])
    for mode in names["_WaveformModeArg"]:
        if mode == "Windowed":
            session.process(batch, (mode, 1.0))
        else:
            session.process(batch, mode)
    face = oc.Rect(100, 100, 200, 200)
    for method in names["_RoiMethodName"]:
        for detector in names["_FaceDetectorName"]:
            roi = oc.calculate_roi(face, method, detector=detector)
            assert roi.width > 0
    x = np.zeros(10, dtype=np.float32)
    for name in names["_HrvMetricName"]:
        oc.estimate_hrv_metric(x, 30.0, name, x)
