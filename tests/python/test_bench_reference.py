# SPDX-License-Identifier: Apache-2.0
"""The benches' ECG beat reference: an R-peak that splits one beat interval
in two (a T wave taken for a beat) is dropped, a real premature beat and its
pause are kept; a pulse window's reference counts the beats whose pulses it
holds, and has none where the ECG began too late to see them all."""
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


# Pulses 0.4 s after their R-peaks, beats every 0.7 s from the ECG's start.
RPEAKS = 0.2 + np.arange(40) * 0.7
DELAY = 0.4


@pytest.mark.parametrize("name, t0, t1, expected", [
    # (t0, t1] = (1, 11] holds the pulses of the R-peaks in (0.6, 10.6].
    ("whole window", 1.0, 11.0, 60 / 0.7),
    # The first 0.4 s of pulses may come from beats before the ECG started.
    ("window opening before the ECG could see", 0.0, 10.0, np.nan),
    ("window opening as the ECG starts", DELAY, 10.0 + DELAY, 60 / 0.7),
    ("one beat", 1.0, 1.5, np.nan),
])
def test_pulse_window_rate(name, t0, t1, expected):
    np.testing.assert_allclose(ecg_reference.pulse_window_rate(RPEAKS, DELAY, t0, t1), expected)


def test_pulse_window_rate_counts_the_moved_beats():
    # Uneven beats: the window's rate is that of the R-peaks moved by the
    # delay, not of those inside the window itself.
    rpeaks = np.cumsum(np.r_[0.5, np.tile([0.6, 0.8], 20)])
    moved = rpeaks + DELAY
    inside = moved[(moved > 3.0) & (moved <= 12.0)]
    expected = 60 * (len(inside) - 1) / (inside[-1] - inside[0])
    unmoved = rpeaks[(rpeaks > 3.0) & (rpeaks <= 12.0)]
    assert 60 * (len(unmoved) - 1) / (unmoved[-1] - unmoved[0]) != pytest.approx(expected)
    assert ecg_reference.pulse_window_rate(rpeaks, DELAY, 3.0, 12.0) == pytest.approx(expected)
