# SPDX-License-Identifier: Apache-2.0
"""Misspelt names: every line marked `# E:` must be reported by `mypy --strict`
(with the error code after the marker), and no other line may be."""
import numpy as np

import orvane_core as oc

session = oc.Session(oc.SessionConfig("m", ["heart_rate"], 30.0, 40, 4, "face"))
batch = oc.SessionInput(None, {"ppg": oc.SignalInput([0.5], [1.0])}, [0.0])

session.process(batch, ("Windowd", 5.0))  # E: arg-type
session.process(batch, "Windowed")  # E: arg-type
session.process(batch, "incremental")  # E: arg-type
oc.SessionConfig("m", ["heartrate"], 30.0, 40, 4, "face")  # E: list-item
oc.SessionConfig("m", ["heart_rate"], 30.0, 40, 4, "Face")  # E: arg-type
oc.SessionConfig("m", ["hr"], 30.0, 40, 4, "face", return_waveforms=["ppg_wave"])  # E: list-item
oc.SessionInput(None, {"pgg": oc.SignalInput([0.5], [1.0])}, [0.0])  # E: dict-item
info: oc.VitalInfo = oc.get_vital_info("heartrate")  # E: assignment
result = session.process(batch, "Global")
result.vitals["heartrate"]  # E: index
x = np.zeros(300, dtype=np.float32)
oc.estimate_hrv_metric(x, 30.0, "sdn", x)  # E: arg-type
oc.estimate_rolling_rate_from_detections([[0.0]], 30.0, "heartrate", 10)  # E: arg-type
oc.estimate_rolling_hrv_metric_from_detections([[0.0]], 30.0, "SDNN", 10)  # E: arg-type
oc.calculate_roi(oc.Rect(0, 0, 1, 1), "upper-body")  # E: arg-type
oc.calculate_roi(oc.Rect(0, 0, 1, 1), "face", detector="apple")  # E: arg-type
oc.estimate_heart_rate(np.zeros(300), 30.0)  # E: arg-type
# Only float32 arrays are read in place; a list or a float64 array is refused.
oc.find_peaks([0.0, 1.0, 0.0], 30.0, True)  # E: arg-type
oc.estimate_respiratory_rate(np.zeros(300, dtype=np.float64), 30.0)  # E: arg-type
oc.estimate_hrv_metric(x, 30.0, "sdnn", [1.0] * 300)  # E: arg-type
# Text is not a run of numbers, nor a complex array.
oc.SignalInput("0.5", [1.0])  # E: arg-type
oc.SignalInput(np.zeros(3, dtype=np.complex64), [1.0, 1.0, 1.0])  # E: arg-type
oc.estimate_rate_from_detections([[0.0, 30.0]], 30.0, timestamps="0 1")  # E: arg-type
oc.FaceInput([0.0, 0.0, 10.0, 10.0], [1.0])  # E: list-item
rate: int = oc.estimate_heart_rate(x, 30.0)[0]  # E: assignment
