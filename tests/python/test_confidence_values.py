# SPDX-License-Identifier: Apache-2.0
"""NaN and infinite input confidences are left out of every mean of confidences."""

import math

import numpy as np
import pytest

import orvane_core as oc
from conftest import FS, sinusoid

INF, NAN = math.inf, math.nan
BEATS = [[30.0 * k for k in range(20)]]  # one beat per second at 30 Hz


def confidences(*bad):
    """600 confidences of 1.0 with the given non-finite values at the first beats."""
    c = np.ones(600, np.float32)
    for k, value in enumerate(bad):
        c[30 * k] = value
    return c


CALLS = {
    "estimate_rate_from_detections":
        lambda c: oc.estimate_rate_from_detections(BEATS, FS, confidence=list(c)),
    "estimate_hrv_metric":
        lambda c: oc.estimate_hrv_metric(sinusoid(1.2, 20), FS, "sdnn", c),
    "estimate_hrv_metric_from_detections":
        lambda c: oc.estimate_hrv_metric_from_detections(BEATS, FS, "pnn50", confidence=list(c)),
}


@pytest.mark.parametrize("name", CALLS)
@pytest.mark.parametrize("bad", [(INF,), (INF, -INF), (NAN, INF, -INF)], ids=str)
def test_non_finite_confidences_are_ignored(name, bad):
    _, clean = CALLS[name](confidences())
    _, confidence = CALLS[name](confidences(*bad))
    assert math.isfinite(confidence)
    assert confidence == pytest.approx(clean)


@pytest.mark.parametrize("fn", [oc.estimate_rolling_rate_from_detections,
                                oc.estimate_rolling_hrv_metric_from_detections])
def test_rolling_confidences_stay_finite(fn):
    name = "heart_rate" if fn is oc.estimate_rolling_rate_from_detections else "sdnn"
    _, conf = fn(BEATS, FS, name, 600, confidence=list(confidences(INF, -INF, NAN)))
    assert all(math.isfinite(c) for c in conf)
