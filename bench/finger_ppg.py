# SPDX-License-Identifier: Apache-2.0
"""A second kind of real PPG for bench/accuracy.py: the finger recordings and
the 32 Hz ring recording of the shared heartpy_ppg_examples folder, with
beat references built here by an independent detector at each file's own
sampling rate (the files carry no annotations and no ECG).

The reference detector marks the systolic upstroke: the steepest rise of
each beat in the band-passed (0.5-8 Hz, zero-phase) signal, with a 0.33 s
refractory time and a threshold of 40 % of the steepest rise within 1.5 s,
refined by a parabola through the slope's three highest samples. The
upstroke is the sharpest, single feature of a beat (a dicrotic wave rises
far more slowly), and it is found at the full rate, unlike the 30 Hz
waveform maxima that orvane_core's detector uses. A window's reference is
used only when it is regular: at least five intervals, each within 30 % of
their median, no gap longer than 1.5 median intervals at either end, and
no missing sample in the window.
"""
from __future__ import annotations

import math
from dataclasses import dataclass

import numpy as np
import pandas as pd
from scipy.signal import butter, find_peaks, sosfiltfilt

FS = 30.0

# (name, file, reader, native rate in Hz, polarity, what it is). Polarity -1
# turns the inverted finger files systolic-up, as their README describes.
FILES = [
    ("data", "data.csv", "plain", 100.0, -1.0, "finger, clean, 25 s"),
    ("data2", "data2.csv", "column:hr", 1000.0 / 8.54790319355, -1.0,
     "finger, no pulse in the first third then noise spikes, 128 s"),
    ("data3", "data3.csv.gz", "column:hr", 100.4197, -1.0,
     "finger, driving simulator, strong dicrotic wave, 682 s"),
    ("ring", "ring_data.csv.gz", "plain", 32.0, 1.0,
     "smart ring, 32 Hz, gaps and long stretches without a pulse, 48 min"),
]


@dataclass
class Recording:
    name: str
    what: str
    native: np.ndarray     # systolic-up, at the native rate, NaN in gaps
    native_fs: float
    x30: np.ndarray        # resampled to 30 Hz, float32, NaN in gaps
    beats: np.ndarray      # reference beat times (s)


def _read(path, reader) -> np.ndarray:
    if reader == "plain":
        return pd.read_csv(path, header=None)[0].to_numpy(float)
    return pd.read_csv(path)[reader.split(":", 1)[1]].to_numpy(float)


def _finite_runs(x: np.ndarray):
    edges = np.flatnonzero(np.diff(np.r_[0, np.isfinite(x).astype(int), 0]))
    return zip(edges[::2], edges[1::2])


def to_30hz(x: np.ndarray, fs: float) -> np.ndarray:
    """Each finite stretch low-passed at 12 Hz (zero-phase) and linearly
    interpolated onto the 30 Hz grid; samples in gaps stay NaN."""
    n = int(len(x) / fs * FS)
    out = np.full(n, np.nan)
    grid = np.arange(n) / FS
    sos = butter(4, 12.0, fs=fs, output="sos") if fs > 2 * 12.0 else None
    for a, b in _finite_runs(x):
        if b - a < 2 * fs:
            continue
        seg = x[a:b]
        if sos is not None:
            seg = sosfiltfilt(sos, seg)
        t = np.arange(a, b) / fs
        sel = (grid >= t[0]) & (grid <= t[-1])
        out[sel] = np.interp(grid[sel], t, seg)
    return out.astype(np.float32)


def reference_beats(x: np.ndarray, fs: float) -> np.ndarray:
    """Systolic upstroke times (s) at the native rate; see the module text."""
    times = []
    sos = butter(2, [0.5, min(8.0, 0.45 * fs)], btype="band", fs=fs, output="sos")
    for a, b in _finite_runs(x):
        if b - a < 4 * fs:
            continue
        slope = np.gradient(sosfiltfilt(sos, x[a:b])) * fs
        reach = int(1.5 * fs)
        envelope = pd.Series(slope).rolling(2 * reach + 1, center=True,
                                            min_periods=1).max().to_numpy()
        peaks, _ = find_peaks(slope, distance=max(1, int(0.33 * fs)), height=0.4 * envelope)
        for p in peaks:
            if 0 < p < len(slope) - 1:
                u, v, w = slope[p - 1], slope[p], slope[p + 1]
                q = u - 2 * v + w
                times.append((a + p + (0.5 * (u - w) / q if q != 0 else 0.0)) / fs)
    return np.asarray(times)


def load(folder) -> list[Recording]:
    recordings = []
    for name, file, reader, fs, polarity, what in FILES:
        path = folder / file
        if not path.exists():
            continue
        native = polarity * _read(path, reader)
        recordings.append(Recording(name, what, native, fs, to_30hz(native, fs),
                                    reference_beats(native, fs)))
    return recordings


def reference_rate(beats: np.ndarray, t0: float, t1: float) -> float:
    """Rate (per minute) of the reference beats in [t0, t1), or NaN when they
    are not regular enough to be a reference (see the module text)."""
    inside = beats[(beats >= t0) & (beats < t1)]
    if len(inside) < 6:
        return math.nan
    gaps = np.diff(inside)
    median = float(np.median(gaps))
    if np.any(np.abs(gaps - median) > 0.3 * median):
        return math.nan
    if inside[0] - t0 > 1.5 * median or t1 - inside[-1] > 1.5 * median:
        return math.nan
    return 60.0 / float(np.mean(gaps))
