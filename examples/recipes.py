# SPDX-License-Identifier: Apache-2.0
"""A live pulse, its heart rate and when to show it, with orvane_tools.

A session's heart rate is the strongest line of the last 10 s of pulse
signal. On a finger pulse with a tall dicrotic wave that line is the second
harmonic, and the session reports twice the true rate. This example feeds
one second of such a pulse at a time to a session and to an
orvane_tools.PulseTracker, and prints, each second, the session's rate, the
tracker's rate with its quality and rule, and whether the pulse vitals pass
the quality gate.

    python examples/recipes.py
"""
from __future__ import annotations

from typing import List

import numpy as np
import numpy.typing as npt

import orvane_core as oc
import orvane_tools as ot

FS = 30.0              # frames per second of the model's output
GATE = 0.4             # quality a pulse window needs before its vitals are shown
SECONDS = 15


def finger_pulse(bpm: float, seconds: float) -> npt.NDArray[np.float32]:
    """A pulse with a fast systolic upstroke and a dicrotic wave 80 % as tall
    45 % of a period later: its second harmonic carries the most power."""
    t = np.arange(int(seconds * FS)) / FS
    phase = (t * bpm / 60.0) % 1.0
    d = phase - 0.2
    systolic = np.exp(-0.5 * (d / np.where(d < 0, 0.04, 0.12)) ** 2)
    dicrotic = np.exp(-0.5 * ((phase - 0.65) / 0.07) ** 2)
    return (systolic + 0.8 * dicrotic).astype(np.float32)


def main() -> List[str]:
    """Runs the stream; returns the printed lines."""
    config = oc.SessionConfig("model", ["heart_rate"], FS, 40, 4, "face")
    session = oc.Session(config)
    tracker = ot.PulseTracker(FS)           # keeps the last 10 s by itself
    ppg = finger_pulse(72.0, SECONDS)
    step = int(FS)
    lines = []
    for start in range(0, len(ppg), step):
        batch_ppg = ppg[start:start + step]
        times = ((start + np.arange(len(batch_ppg))) / FS).tolist()
        batch = oc.SessionInput(None, {
            "ppg": oc.SignalInput(batch_ppg.tolist(), [1.0] * len(batch_ppg)),
        }, times)
        result = session.process(batch, "Incremental")
        tracker.feed(batch_ppg)
        latest = tracker.latest
        shown = ot.gated(result, GATE, latest)
        session_hr = result.vitals["heart_rate"].value if "heart_rate" in result.vitals else 0.0
        verdict = "shown" if "heart_rate" in shown else "hidden"
        lines.append(f"{times[-1] + 1 / FS:4.0f} s  session {session_hr:5.1f}  "
                     f"pulse_rate {latest.rate:5.1f} (quality {latest.quality:.2f}, "
                     f"{latest.rule})  pulse vitals {verdict}")
        print(lines[-1])
    return lines


if __name__ == "__main__":
    main()
