# SPDX-License-Identifier: Apache-2.0
"""Correct use of the module: must pass `mypy --strict` without a single error."""
from typing import TYPE_CHECKING, List, Optional

import numpy as np

import orvane_core as oc

if TYPE_CHECKING:
    from orvane_core import _VitalName

config = oc.SessionConfig(
    model_name="my-model",
    supported_vitals=["heart_rate", "rr", "hrv_sdnn", "map"],
    fps_target=30.0, input_size=40, n_inputs=4, roi_method="face",
    return_waveforms=["ppg_waveform", "resp"],
    estimate_rolling_vitals=True,
)
session = oc.Session(config)
batch = oc.SessionInput(
    face=oc.FaceInput([[0.0, 0.0, 10.0, 10.0]], [1.0]),
    signals={"ppg": oc.SignalInput([0.5], [1.0]), "sbp": oc.SignalInput([120.0], [1.0])},
    timestamp=[0.0],
)
for mode in ("Incremental", "Global"):
    session.process(batch, mode)
result = session.process(batch, ("Windowed", 10.0))
hr = result.vitals.get("heart_rate")
hr_value: Optional[float] = hr.value if hr is not None else None
rolling = result.rolling_vitals or {}
series: List[float] = rolling["heart_rate"].data if "heart_rate" in rolling else []

# A literal id is known to exist, so its VitalInfo is not optional.
unit: str = oc.get_vital_info("hr").unit
# Any other string is the run-time check, and may give None.
def known(name: str) -> bool:
    return oc.get_vital_info(name) is not None

wanted: "List[_VitalName]" = ["heart_rate", "spo2"]
oc.Session(oc.SessionConfig("m", wanted, 30.0, 40, 4, "forehead"))

x = np.zeros(300, dtype=np.float32)
rate, conf = oc.estimate_heart_rate(x, 30.0)
oc.estimate_hrv_metric(x, 30.0, "SDNN", np.ones(300, dtype=np.float32))
oc.estimate_hrv_metric_from_detections([[0.0, 30.0, 60.0]], 30.0, "rmssd")
oc.estimate_rolling_rate_from_detections([[0.0, 30.0]], 30.0, "hr", 60)
oc.estimate_rolling_hrv_metric_from_detections([[0.0, 30.0]], 30.0, "hrv_sdnn", 60)
# Arrays of any real dtype work wherever values are copied.
t = np.arange(30) / 30.0
oc.SessionInput(
    face=oc.FaceInput(np.tile([0.0, 0.0, 10.0, 10.0], (30, 1)), np.ones(30, dtype=np.float32)),
    signals={"ppg": oc.SignalInput(np.zeros(30, dtype=np.float32), np.ones(30))},
    timestamp=t,
)
oc.SignalInput(np.arange(30), [1] * 30)
beats = np.array([0.0, 30.0, 60.0, 90.0])
oc.estimate_rate_from_detections([beats], 30.0, timestamps=t, confidence=np.ones(30))
oc.estimate_hrv_metric_from_detections(np.array([[0, 30, 60, 90]]), 30.0, "sdnn")
oc.find_peaks(x, 30.0, True)
face = oc.Rect(100.0, 100.0, 200.0, 200.0)
oc.calculate_roi(face, "upper_body", detector="apple_vision", container=(640.0, 480.0))
oc.calculate_roi(face, (0.1, 0.1, 0.1, 0.1))
