# SPDX-License-Identifier: Apache-2.0
"""The beat reference of the benches: ECG R-peak times as derived from the
shared recordings, without the detections that split one beat interval in
two (a T wave or a noise spike taken for an R-peak), the pulse transit
delay from R-peak to pulse, and the rate of the beats a window holds.

Such a detection adds a beat no pulse follows, so every 10 s window holding
it has a reference rate one beat (6 per minute) too high, and whatever
estimator is measured against it looks wrong exactly where the reference
is. On the NeuroKit resting recording (whose ECG the source describes as
noisy towards the end) four of 436 R-peaks are such detections: each
leaves an interval of 0.25-0.31 s beside it where the record's median is
0.69 s, and with its neighbour adds up to about one ordinary interval; of
the BIDMC records only record 16 has one.
"""
from __future__ import annotations

import numpy as np

# A peak splits an interval when its two intervals add up to at most
# SPLIT_SUM median intervals and the shorter is below SPLIT_SHORT of one:
# a premature beat shortens one interval but is followed by a pause that
# makes the pair longer, and no sinus rhythm halves an interval.
SPLIT_SUM = 1.25
SPLIT_SHORT = 0.5


def without_split_peaks(times) -> np.ndarray:
    """R-peak times (s, increasing) with every peak that splits one beat
    interval into two removed, judged against the record's median interval;
    the first and last peaks are kept."""
    t = np.asarray(times, dtype=float)
    if len(t) < 3:
        return t
    median = float(np.median(np.diff(t)))
    kept = [t[0]]
    for k in range(1, len(t) - 1):
        before, after = t[k] - kept[-1], t[k + 1] - t[k]
        if before + after <= SPLIT_SUM * median and min(before, after) < SPLIT_SHORT * median:
            continue
        kept.append(t[k])
    kept.append(t[-1])
    return np.asarray(kept)


def beats_rate(times, t0: float, t1: float, min_marks: int) -> float:
    """Rate (per minute) of the marks (beats or breaths, s, increasing) in
    (t0, t1], over the span from the first to the last; NaN with fewer than
    `min_marks`."""
    t = np.asarray(times, dtype=float)
    inside = t[(t > t0) & (t <= t1)]
    if len(inside) < max(min_marks, 2):
        return float("nan")
    return 60.0 * (len(inside) - 1) / float(inside[-1] - inside[0])


def pulse_window_rate(rpeaks, delay: float, t0: float, t1: float) -> float:
    """Rate (per minute) of the beats whose pulses arrive in (t0, t1] s,
    counted on their R-peaks (s from the ECG's start, increasing), which lie
    `delay` s (the pulse transit time) earlier. NaN when that span starts
    before the ECG does: the window's first pulse may then come from a beat
    the ECG never recorded, and the reference would be a beat short. NaN
    with fewer than two beats too."""
    if t0 - delay < 0.0:
        return float("nan")
    return beats_rate(rpeaks, t0 - delay, t1 - delay, 2)


def transit_delay(ppg: "np.ndarray", fs: float, rpeaks: "np.ndarray") -> float:
    """Median delay (s) from each R-peak to the pulse maximum that follows it
    within 0.1-0.7 s, at the recording's own rate: a PPG window sees the
    beats of the ECG window that many seconds earlier."""
    delays = []
    for r in rpeaks:
        a, b = int((r + 0.1) * fs), int((r + 0.7) * fs)
        if b < len(ppg):
            delays.append((a + int(np.argmax(ppg[a:b]))) / fs - r)
    return float(np.median(delays)) if delays else 0.0
