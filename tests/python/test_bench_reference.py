# SPDX-License-Identifier: Apache-2.0
"""The benches' ECG beat reference: an R-peak that splits one beat interval
in two (a T wave taken for a beat) is dropped, a real premature beat and its
pause are kept."""
import importlib.util
from pathlib import Path

import numpy as np
import pytest

BENCH = Path(__file__).resolve().parents[2] / "bench" / "ecg_reference.py"
source = importlib.util.spec_from_file_location("ecg_reference", BENCH)
ecg_reference = importlib.util.module_from_spec(source)
source.loader.exec_module(ecg_reference)

BEATS = np.arange(20) * 0.7  # 86 per minute


@pytest.mark.parametrize("name, times, expected", [
    ("split interval", np.sort(np.r_[BEATS, 7.0 + 0.25]), BEATS),
    ("split next to the first beat", np.sort(np.r_[BEATS, 0.3]), BEATS),
    ("two splits", np.sort(np.r_[BEATS, 2.1 + 0.45, 9.8 + 0.2]), BEATS),
    ("premature beat and its pause",
     np.r_[BEATS[:10], 6.3 + 0.3, BEATS[11:]], np.r_[BEATS[:10], 6.3 + 0.3, BEATS[11:]]),
    ("regular", BEATS, BEATS),
    ("too few to judge", np.array([0.0, 0.1]), np.array([0.0, 0.1])),
])
def test_split_peaks_dropped(name, times, expected):
    np.testing.assert_allclose(ecg_reference.without_split_peaks(times), expected)
