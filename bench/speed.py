#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Speed of orvane_core against NeuroKit2, HeartPy and hand-written NumPy/SciPy.

All contenders get identical inputs cut from BIDMC record 18 at 30 Hz (the
bundled example recording):

  (a) heart rate from 10 s of PPG;
  (b) five HRV metrics (SDNN, RMSSD, pNN50, LF/HF, SD1/SD2) from 60 s of PPG;
  (c) one live step: a Session holding 59 s of history takes a one-second batch
      and estimates every vital it can (heart and respiratory rate, the HRV
      metrics, stress index, I:E ratio) and post-processes both waveforms,
      against the nearest peer pipeline over the same windows (10 s for heart
      rate, 30 s for respiration, 60 s for HRV).

Each case is timed as the median of several repeats of a loop; ratios are
peer time / orvane_core time from this one run. The report goes to
docs/speed.md.

    build/venv/bin/python -m pip install -r bench/requirements-peers.txt
    build/venv/bin/python bench/speed.py [--out docs/speed.md] [--repeat 7]
"""
from __future__ import annotations

import argparse
import math
import sys
import time
import warnings
from pathlib import Path

from benchenv import PEER_PACKAGES, PEERS_HINT, REPO, environment, import_contenders

DATA = REPO / "examples" / "data" / "bidmc_18_30hz.csv.gz"
DEFAULT_OUT = REPO / "docs" / "speed.md"
FS = 30.0

try:
    import numpy as np
    from scipy.signal import find_peaks as scipy_find_peaks
    from scipy.signal import periodogram as scipy_periodogram
except ImportError as exc:
    sys.exit(f"speed.py needs {exc.name}: {PEERS_HINT}")
oc, nk, hp = import_contenders()

HRV_NAMES = ["sdnn", "rmssd", "pnn50", "lfhf", "sd1sd2"]
ALL_VITALS = ["heart_rate", "respiratory_rate", "hrv_sdnn", "hrv_rmssd", "hrv_pnn50",
              "hrv_lfhf", "hrv_sd1sd2", "stress_index", "ie_ratio"]
WAVEFORMS = ["ppg_waveform", "respiratory_waveform"]


def load() -> tuple["np.ndarray", "np.ndarray"]:
    if not DATA.exists():
        sys.exit(f"bundled recording missing: {DATA}")
    table = np.loadtxt(DATA, delimiter=",", skiprows=1, dtype=np.float64)
    return table[:, 1].astype(np.float32), table[:, 2].astype(np.float32)


# ---------------------------------------------------------------- hand-written NumPy/SciPy

def np_rate(x: "np.ndarray", lo_bpm: float, hi_bpm: float, resolution_hz: float) -> float:
    """Hann-windowed zero-padded periodogram, strongest bin in the band,
    parabolic refinement: the same spectral idea, in NumPy."""
    y = (x - x.mean()) * np.hanning(len(x))
    nfft = 1 << int(math.ceil(math.log2(max(len(x), FS / resolution_hz))))
    power = np.abs(np.fft.rfft(y, nfft)) ** 2
    df = FS / nfft
    lo, hi = int(lo_bpm / 60 / df), int(math.ceil(hi_bpm / 60 / df))
    i = lo + int(np.argmax(power[lo:hi + 1]))
    a, b, c = np.sqrt(power[i - 1:i + 2])
    d = 2 * (a - 2 * b + c)
    delta = float(np.clip((a - c) / d, -0.5, 0.5)) if abs(d) > 1e-9 else 0.0
    return (i + delta) * df * 60


def np_hrv(x: "np.ndarray") -> dict:
    """SciPy peak picking (minimum distance 60 % of the spectral beat period),
    parabolic peak refinement and the textbook metrics."""
    period = FS * 60.0 / np_rate(x, 40, 220, 0.005)
    peaks, _ = scipy_find_peaks(x, distance=max(1, int(0.6 * period)),
                                prominence=0.5 * float(np.std(x)))
    peaks = peaks[(peaks > 0) & (peaks < len(x) - 1)]
    a, b, c = x[peaks - 1], x[peaks], x[peaks + 1]
    den = a - 2 * b + c
    pos = peaks + np.where(np.abs(den) > 1e-9, 0.5 * (a - c) / np.where(den == 0, 1, den), 0)
    nn = np.diff(pos) / FS * 1000.0
    d = np.diff(nn)
    sdnn = float(np.std(nn, ddof=1))
    sd1 = math.sqrt(0.5 * np.var(d, ddof=1))
    sd2 = math.sqrt(max(2 * sdnn ** 2 - sd1 ** 2, 1e-12))
    t = np.cumsum(nn) / 1000.0
    grid = np.arange(t[0], t[-1], 0.25)
    f, p = scipy_periodogram(np.interp(grid, t, nn), fs=4.0, window="hann", nfft=4096,
                             detrend="linear")
    lf = p[(f >= 0.04) & (f < 0.15)].sum()
    hf = p[(f >= 0.15) & (f <= 0.4)].sum()
    return {"sdnn": sdnn, "rmssd": float(np.sqrt(np.mean(d ** 2))),
            "pnn50": float(100 * np.mean(np.abs(d) > 50)), "lfhf": float(lf / hf),
            "sd1sd2": sd1 / sd2}


def np_standardize_ma(x: "np.ndarray", window: int) -> "np.ndarray":
    y = np.convolve(x, np.ones(window) / window, mode="same")
    return (y - y.mean()) / (y.std() or 1.0)


# ---------------------------------------------------------------- peers

def nk_hr(x):
    signals, _ = nk.ppg_process(x, sampling_rate=int(FS))
    return float(np.nanmean(signals["PPG_Rate"]))


def nk_hrv(x):
    _, info = nk.ppg_peaks(x, sampling_rate=int(FS))
    peaks = info["PPG_Peaks"]
    return (nk.hrv_time(peaks, sampling_rate=int(FS)),
            nk.hrv_frequency(peaks, sampling_rate=int(FS)),
            nk.hrv_nonlinear(peaks, sampling_rate=int(FS)))


def nk_hrv_light(x):
    # Without hrv_nonlinear, which also computes dozens of entropy and
    # fractal indices; SD1/SD2 then comes from the intervals.
    _, info = nk.ppg_peaks(x, sampling_rate=int(FS))
    peaks = info["PPG_Peaks"]
    return (nk.hrv_time(peaks, sampling_rate=int(FS)),
            nk.hrv_frequency(peaks, sampling_rate=int(FS)))


def hp_hr(x):
    return hp.process(np.asarray(x, float), FS)[1]["bpm"]


def hp_hrv(x):
    return hp.process(np.asarray(x, float), FS, calc_freq=True)[1]


# ---------------------------------------------------------------- our side

def ours_hrv(x, conf):
    return [oc.estimate_hrv_metric(x, FS, name, conf) for name in HRV_NAMES]


def ours_hrv_peaks_once(x, conf):
    positions = oc.find_peaks(x, FS, True)
    seqs = [positions]
    return [oc.estimate_hrv_metric_from_detections(seqs, FS, name) for name in HRV_NAMES]


class LiveSession:
    """A session holding 59 s of history; each step feeds the next second."""

    def __init__(self, ppg, resp):
        self.ppg, self.resp = ppg, resp
        config = oc.SessionConfig("bench", ALL_VITALS + WAVEFORMS, FS, 72, 4, "face",
                                  return_waveforms=WAVEFORMS, estimate_rolling_vitals=False)
        self.session = oc.Session(config)
        self.second = 0
        self.ones = [1.0] * int(FS)
        for _ in range(59):
            self.step()

    def batch(self, second: int):
        lo = (second % (len(self.ppg) // int(FS))) * int(FS)
        hi = lo + int(FS)
        times = [(second * int(FS) + i) / FS for i in range(int(FS))]
        return oc.SessionInput(None, {
            "ppg_waveform": oc.SignalInput(self.ppg[lo:hi], self.ones),
            "respiratory_waveform": oc.SignalInput(self.resp[lo:hi], self.ones),
        }, times)

    def step(self):
        result = self.session.process(self.batch(self.second), "Incremental")
        self.second += 1
        return result


def peer_live_nk(ppg60, resp30):
    s, _ = nk.ppg_process(ppg60[-300:], sampling_rate=int(FS))
    r, _ = nk.rsp_process(resp30, sampling_rate=int(FS))
    return float(s["PPG_Rate"].mean()), float(r["RSP_Rate"].mean()), nk_hrv(ppg60)


def peer_live_hp(ppg60, resp30):
    hr = hp.process(np.asarray(ppg60[-300:], float), FS)[1]["bpm"]
    m = hp.process(np.asarray(ppg60, float), FS, calc_freq=True)[1]
    return hr, m["breathingrate"] * 60, m


def peer_live_np(ppg60, resp30):
    ma = max(1, int(round(FS / 3.67)))
    return (np_rate(ppg60[-300:], 40, 220, 0.005), np_rate(resp30, 3, 60, 0.01),
            np_hrv(ppg60), np_standardize_ma(ppg60, ma), np_standardize_ma(resp30, int(FS)))


# ---------------------------------------------------------------- timing

def per_call(fn, repeat: int, budget_s: float = 0.4) -> float:
    """Median over `repeat` loops of the time of one call, in seconds; each
    loop runs the call as often as fits about `budget_s`."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        fn()
        start = time.perf_counter()
        fn()
        once = max(time.perf_counter() - start, 1e-7)
        number = max(1, int(budget_s / once))
        samples = []
        for _ in range(repeat):
            t0 = time.perf_counter()
            for _ in range(number):
                fn()
            samples.append((time.perf_counter() - t0) / number)
    samples.sort()
    return samples[len(samples) // 2]


def describe(seconds: float) -> str:
    if seconds < 1e-3:
        return f"{seconds * 1e6:.0f} µs"
    return f"{seconds * 1e3:.2f} ms"


def main() -> int:
    parser = argparse.ArgumentParser(description="orvane_core speed against peers")
    parser.add_argument("--out", type=Path, default=DEFAULT_OUT)
    parser.add_argument("--repeat", type=int, default=7)
    args = parser.parse_args()
    env_lines = environment(PEER_PACKAGES)
    if nk is None or hp is None:
        missing = [n for n, m in (("neurokit2", nk), ("heartpy", hp)) if m is None]
        print(f"note: {', '.join(missing)} not installed; those rows are skipped. "
              f"Install with: {PEERS_HINT}", file=sys.stderr)

    ppg, resp = load()
    # Identical inputs for every contender: 60 s of PPG and 30 s of respiration
    # ending at 4 min into the recording; the 10 s heart-rate window is the end
    # of the 60 s one.
    end = int(240 * FS)
    ppg60 = np.ascontiguousarray(ppg[end - int(60 * FS):end])
    ppg10 = np.ascontiguousarray(ppg60[-int(10 * FS):])
    resp30 = np.ascontiguousarray(resp[end - int(30 * FS):end])
    conf60 = np.ones(len(ppg60), dtype=np.float32)

    cases: list[tuple[str, str, object]] = [
        ("a", "orvane_core `estimate_heart_rate`", lambda: oc.estimate_heart_rate(ppg10, FS)),
        ("a", "NumPy periodogram (same method, hand-written)",
         lambda: np_rate(ppg10, 40, 220, 0.005)),
    ]
    if nk:
        cases.append(("a", "NeuroKit2 `ppg_process` (mean rate)", lambda: nk_hr(ppg10)))
    if hp:
        cases.append(("a", "HeartPy `process` (bpm)", lambda: hp_hr(ppg10)))
    cases += [
        ("b", "orvane_core `estimate_hrv_metric` × 5", lambda: ours_hrv(ppg60, conf60)),
        ("b", "orvane_core `find_peaks` once + `estimate_hrv_metric_from_detections` × 5",
         lambda: ours_hrv_peaks_once(ppg60, conf60)),
        ("b", "SciPy `find_peaks` + NumPy/SciPy metrics (hand-written)", lambda: np_hrv(ppg60)),
    ]
    if nk:
        cases.append(("b", "NeuroKit2 `ppg_peaks` + `hrv_time` + `hrv_frequency` + "
                      "`hrv_nonlinear`", lambda: nk_hrv(ppg60)))
        cases.append(("b", "NeuroKit2 `ppg_peaks` + `hrv_time` + `hrv_frequency` "
                      "(no SD1/SD2)", lambda: nk_hrv_light(ppg60)))
    if hp:
        cases.append(("b", "HeartPy `process(calc_freq=True)`", lambda: hp_hrv(ppg60)))
    live = LiveSession(ppg, resp)
    first = live.step()
    missing_vitals = [v for v in ALL_VITALS if v not in first.vitals]
    cases.append(("c", f"orvane_core `Session.process` ({len(ALL_VITALS)} vitals configured, "
                  "2 waveforms)", live.step))
    cases.append(("c", "NumPy/SciPy: HR + RR periodograms, HRV, 2 smoothed waveforms",
                  lambda: peer_live_np(ppg60, resp30)))
    if nk:
        cases.append(("c", "NeuroKit2: `ppg_process` 10 s + `rsp_process` 30 s + HRV 60 s",
                      lambda: peer_live_nk(ppg60, resp30)))
    if hp:
        cases.append(("c", "HeartPy: `process` 10 s + `process(calc_freq=True)` 60 s",
                      lambda: peer_live_hp(ppg60, resp30)))

    titles = {"a": "(a) Heart rate from 10 s of PPG (300 samples)",
              "b": "(b) Five HRV metrics from 60 s of PPG (1800 samples)",
              "c": "(c) One live step: a one-second batch into a session holding 59 s"}
    results: dict[str, list[tuple[str, float]]] = {k: [] for k in titles}
    for group, name, fn in cases:
        t = per_call(fn, args.repeat)
        results[group].append((name, t))
        print(f"{group}  {describe(t):>10}  {name}", flush=True)

    lines = ["# Speed against peers", "",
             "Generated by `build/venv/bin/python bench/speed.py`. Do not edit by hand; rerun "
             "the script. Times are the median of "
             f"{args.repeat} loops (each about 0.4 s) of one call; \"ratio\" is the "
             "contender's time divided by orvane_core's time in the same group and the same "
             "run (above 1: orvane_core is faster).", ""]
    lines += env_lines
    lines += ["", "Inputs: BIDMC record 18 resampled to 30 Hz (examples/data), 60 s of PPG and "
              "30 s of respiration ending at 240 s; every contender gets the same float32 "
              "arrays (HeartPy converts to float64 itself).", ""]
    for group, title in titles.items():
        rows = results[group]
        base = rows[0][1]
        lines += [f"## {title}", "", "| contender | time per call | ratio |", "|---|---|---|"]
        for name, t in rows:
            lines.append(f"| {name} | {describe(t)} | {t / base:.1f} |")
        lines.append("")
    notes = ["Notes:"]
    a_ours, a_numpy = results["a"][0][1], results["a"][1][1]
    if a_ours > a_numpy:
        notes.append(
            "- (a) The module function is slower than the hand-written NumPy spectrum: it has "
            "no spectral workspace to keep between calls, so every call sets one up (scratch "
            "vectors and an 8192-point transform plan). A Session keeps its workspace: its "
            f"whole step in (c), which includes this spectrum, takes {describe(results['c'][0][1])}.")
    lines += notes + [
        "- (b) `estimate_hrv_metric` detects the beats again for every metric; detecting "
        "them once and passing the detections is the cheaper way when several metrics are "
        "wanted.",
        "- (c) The session step also merges the batch, trims the history and standardises "
        "both 60 s waveforms; vitals whose window is not yet full or whose value is "
        "implausible are left out"
        + (f" (in the measured state: {', '.join(missing_vitals)})." if missing_vitals
           else " (in the measured state all configured vitals were present).")
        + " The peer pipelines compute comparable quantities, not identical ones: "
        "NeuroKit2's `hrv_nonlinear` computes many more indices than SD1/SD2, and HeartPy "
        "estimates breathing from the PPG.",
        "- Peer times include their own signal cleaning (band-pass filters), which is part "
        "of what a user of those tools runs.",
    ]
    args.out.parent.mkdir(parents=True, exist_ok=True)
    args.out.write_text("\n".join(lines) + "\n")
    print(f"\nreport written to {args.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
