#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Cost of one pulse_rate analysis of a 10 s window at 30 Hz against
NeuroKit2's ppg_process on the same window, both timed from Python in one
run (pulse_rate through ctypes, so its figure includes the call overhead a
Python host pays; the C++ figure is bench/bench_pulse.cpp's).

The window is the first 10 s of the bundled BIDMC record 18 at 30 Hz.

    build/venv/bin/python bench/pulse_speed.py
"""
from __future__ import annotations

import sys
import warnings

import numpy as np

import pulse_abi
from benchenv import REPO
from speed import per_call

DATA = REPO / "examples" / "data" / "bidmc_18_30hz.csv.gz"
FS = 30.0


def measure() -> dict:
    """Seconds per call of pulse_rate and of NeuroKit2's ppg_process (NaN
    when NeuroKit2 is not installed), and their ratio."""
    table = np.loadtxt(DATA, delimiter=",", skiprows=1, dtype=np.float64)
    x = np.ascontiguousarray(table[:300, 1], dtype=np.float32)
    ours = per_call(lambda: pulse_abi.pulse_rate(x, FS), 7)
    try:
        import neurokit2 as nk
    except ImportError:
        return {"pulse_rate": ours, "neurokit2": float("nan"), "ratio": float("nan")}

    def peer():
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            nk.ppg_process(x.astype(np.float64), sampling_rate=int(FS))

    theirs = per_call(peer, 7)
    return {"pulse_rate": ours, "neurokit2": theirs, "ratio": theirs / ours}


def main() -> int:
    m = measure()
    print(f"pulse_rate (ctypes) {1e6 * m['pulse_rate']:.1f} us per 10 s window; NeuroKit2 "
          f"ppg_process {1e6 * m['neurokit2']:.0f} us; ratio {m['ratio']:.0f}x")
    return 0


if __name__ == "__main__":
    sys.exit(main())
