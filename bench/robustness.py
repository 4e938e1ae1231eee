#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Robustness of pulse_rate: clean PPG degraded the way phone cameras and
fingertips degrade it, at several levels, against the beats of the clean
recording.

Each 10 s window (30 Hz) of a clean recording whose reference rate is known
(BIDMC: ECG R-peaks in the window; NeuroKit resting: the R-peaks whose
pulses arrive in it, as in bench/accuracy.py; the HeartPy finger file
data3: the regular-upstroke reference of bench/finger_ppg.py) is degraded
by one of

- white noise and 1/f noise at a signal-to-noise ratio (dB, power over the
  window's own power);
- baseline wander: a slow sway (0.05-0.3 Hz) plus a random walk, so many
  times the pulse's standard deviation;
- motion bursts: 1.5 s stretches of large band-limited noise (2-5 Hz);
- 8-bit quantisation with the pulse spanning only so many codes of the
  converter's range (a small pulse on a large baseline);
- clipping at a share of the window's range (a saturated sensor);
- dropouts: runs of missing samples (NaN);
- lost contact: the end of the window flat at the last value plus sensor
  noise (a finger lifted).

and both pulse_rate (through the C ABI) and the session's spectral rate
(`orvane_core.estimate_heart_rate`, given the same window with missing
samples bridged by straight lines, as the session's input would need) are
compared with the clean window's reference. Per level: the MAE of each on
the windows where pulse_rate gives a rate, the share of windows with a rate
(coverage), and pulse_rate's MAE on the 80 % of windows its quality ranks
highest.

The rules of pulse_rate were chosen on BIDMC and the HeartPy finger files
(clean, and degraded as here: BIDMC and data3); the ring file only shaped
earlier rules, and the NeuroKit resting recording was not looked at while
choosing any of them, so its rows are the held-out check of the rules. The
quality was chosen on all three (NeuroKit resting joined BIDMC and the
finger files for it), so the "top 80 % by quality" column holds out none.
The ECG beats are those of bench/ecg_reference.py.

    build/venv/bin/python bench/robustness.py --data DIR [--out FILE.md]
"""
from __future__ import annotations

import argparse
import math
import sys
import time
from pathlib import Path

import numpy as np
import pandas as pd
from scipy.signal import butter, resample_poly, sosfiltfilt

import finger_ppg
import pulse_abi
from ecg_reference import beats_rate, pulse_window_rate, transit_delay, without_split_peaks

try:
    import orvane_core as oc
except ImportError:
    sys.exit("robustness.py needs orvane_core (pip install . or PYTHONPATH=build/src/python)")

FS = 30.0
WINDOW = int(10 * FS)
SEED = 20


def rms(x):
    return float(np.sqrt(np.mean(np.square(x - np.mean(x)))))


def white(x, rng, snr_db):
    return x + rng.standard_normal(len(x)) * rms(x) / 10 ** (snr_db / 20)


def pink(x, rng, snr_db):
    """1/f noise: white noise shaped by 1/sqrt(f) in the frequency domain."""
    spectrum = np.fft.rfft(rng.standard_normal(len(x)))
    f = np.fft.rfftfreq(len(x), 1 / FS)
    f[0] = f[1]
    noise = np.fft.irfft(spectrum / np.sqrt(f), len(x))
    return x + noise / rms(noise) * rms(x) / 10 ** (snr_db / 20)


def wander(x, rng, times_sd):
    t = np.arange(len(x)) / FS
    sway = np.sin(2 * np.pi * rng.uniform(0.05, 0.3) * t + rng.uniform(0, 2 * np.pi))
    walk = np.cumsum(rng.standard_normal(len(x)))
    walk = (walk - walk.mean()) / (np.std(walk) or 1.0)
    return x + times_sd * np.std(x) * (sway + walk) / 2


_BURST = butter(2, [2.0, 5.0], btype="band", fs=FS, output="sos")


def motion(x, rng, bursts):
    y = x.copy()
    n = int(1.5 * FS)
    for _ in range(bursts):
        a = int(rng.integers(0, len(x) - n))
        noise = sosfiltfilt(_BURST, rng.standard_normal(n + 60))[30:30 + n]
        y[a:a + n] += 5 * np.std(x) * noise / (np.std(noise) or 1.0)
    return y


def quantise(x, rng, codes):
    """8-bit converter: the window's range spans `codes` of its 256 codes,
    at a random offset."""
    lo, hi = float(np.min(x)), float(np.max(x))
    step = (hi - lo) / codes if hi > lo else 1.0
    offset = rng.uniform(0, 256 - codes) * step
    q = np.clip(np.round((x - lo + offset) / step), 0, 255)
    return q * step


def clip(x, rng, share):
    lo, hi = np.min(x), np.max(x)
    return np.minimum(x, lo + share * (hi - lo))


def dropouts(x, rng, seconds):
    y = x.copy()
    n = int(seconds * FS)
    for _ in range(2):
        a = int(rng.integers(0, len(x) - n))
        y[a:a + n] = np.nan
    return y


def lost_contact(x, rng, seconds):
    y = x.copy()
    n = int(seconds * FS)
    y[-n:] = y[-n - 1] + 0.02 * np.std(x) * rng.standard_normal(n)
    return y


# (name, level label, function, level)
DEGRADATIONS = (
    [("clean", "-", lambda x, rng, _: x, None)]
    + [("white noise", f"SNR {d} dB", white, d) for d in (10, 5, 0, -3)]
    + [("1/f noise", f"SNR {d} dB", pink, d) for d in (10, 5, 0)]
    + [("baseline wander", f"{k}x SD", wander, k) for k in (2, 5, 10)]
    + [("motion bursts", f"{k} x 1.5 s", motion, k) for k in (1, 2, 3)]
    + [("8-bit quantisation", f"{k} codes", quantise, k) for k in (16, 6, 3)]
    + [("clipping", f"at {int(100 * k)} % of range", clip, k) for k in (0.8, 0.6, 0.4)]
    + [("dropouts", f"2 x {k} s", dropouts, k) for k in (0.5, 1.0, 2.0)]
    + [("lost contact", f"last {k} s", lost_contact, k) for k in (2, 4)]
)


def bidmc_windows(folder: Path, step: float):
    for f in sorted(folder.glob("bidmc_*_Signals.csv.gz")):
        name = f.name.split("_")[1]
        ppg = resample_poly(pd.read_csv(f)["PLETH"].to_numpy(float), 6, 25, padtype="line")
        peaks = folder / "derived_ecg_rpeaks" / f"bidmc_{name}_ecg_rpeaks_derived.csv"
        times = without_split_peaks(pd.read_csv(peaks)["time_s"].to_numpy(float))
        yield from cut(ppg, lambda a, b, t=times: beats_rate(t, a, b, 3), step)


def resting_windows(folder: Path, step: float):
    raw = pd.read_csv(folder / "bio_resting_5min_100hz.csv.gz")["PPG"].to_numpy(float)
    ppg = resample_poly(raw, 3, 10, padtype="line")
    times = without_split_peaks(
        pd.read_csv(folder / "bio_resting_5min_ecg_rpeaks_derived.csv")["time_s"].to_numpy(float))
    delay = transit_delay(raw, 100.0, times)
    yield from cut(ppg, lambda a, b: pulse_window_rate(times, delay, a, b), step)


def finger_windows(folder: Path, step: float):
    for rec in finger_ppg.load(folder):
        if rec.name == "data3":
            yield from cut(rec.x30.astype(float),
                           lambda a, b, r=rec: finger_ppg.reference_rate(r.beats, a, b), step)


def cut(x, reference, step):
    for end in range(WINDOW, len(x) + 1, int(step * FS)):
        seg = x[end - WINDOW:end]
        ref = reference((end - WINDOW) / FS, end / FS)
        if np.isfinite(seg).all() and np.isfinite(ref):
            yield seg, ref


def bridged(x):
    bad = ~np.isfinite(x)
    if not bad.any() or bad.all():
        return np.nan_to_num(x)
    idx = np.arange(len(x))
    y = x.copy()
    y[bad] = np.interp(idx[bad], idx[~bad], x[~bad])
    return y


def run(sets, out_rows):
    for set_name, windows in sets:
        rng = np.random.default_rng(SEED)
        clean = list(windows)
        for name, label, fn, level in DEGRADATIONS:
            rows = []
            for seg, ref in clean:
                y = np.asarray(fn(seg, rng, level), dtype=np.float32)
                r = pulse_abi.pulse_rate(y, FS)
                s = oc.estimate_heart_rate(np.ascontiguousarray(bridged(y), dtype=np.float32),
                                           FS)[0]
                rows.append((ref, r.rate if r.rate > 0 else math.nan, r.quality,
                             s if s > 0 else math.nan))
            df = pd.DataFrame(rows, columns=["ref", "pulse", "quality", "session"])
            have = df[df["pulse"].notna()]
            err = (have["pulse"] - have["ref"]).abs()
            ranked = have.sort_values("quality", ascending=False)
            top = ranked.iloc[:max(1, int(round(0.8 * len(ranked))))]
            out_rows.append({
                "data set": set_name, "degradation": name, "level": label, "windows": len(df),
                "coverage": len(have) / len(df) if len(df) else math.nan,
                "pulse_rate MAE": float(err.mean()),
                "session MAE (same windows)": float((have["session"] - have["ref"]).abs().mean()),
                "session MAE (all)": float((df["session"] - df["ref"]).abs().mean()),
                "pulse_rate MAE, top 80 % by quality": float((top["pulse"] - top["ref"]).abs().mean()),
            })
            row = out_rows[-1]
            print(f"{set_name:18s} {name:18s} {label:16s} cov {row['coverage']:.2f} "
                  f"pulse {row['pulse_rate MAE']:6.2f} session {row['session MAE (same windows)']:6.2f}",
                  flush=True)


def report_lines(rows, step: float, heading: str = "#") -> list[str]:
    """The robustness table as markdown lines."""
    df = pd.DataFrame(rows)
    lines = [f"{heading} Robustness of pulse_rate to degraded PPG", "",
             f"10 s windows every {step:g} s (BIDMC; every {step / 3:g} s finger, every "
             f"{step / 6:g} s NeuroKit resting), noise seed {SEED}.", "",
             (__doc__ or "").split("\n\n", 1)[1].split("    build/")[0].strip(), "",
             "| data set | degradation | level | windows | coverage | pulse_rate MAE | "
             "session MAE, same windows | pulse_rate MAE, top 80 % by quality | "
             "not worse than session |", "|---|---|---|---|---|---|---|---|---|"]
    for r in df.to_dict("records"):
        ok = (r["pulse_rate MAE"] <= r["session MAE (same windows)"] + 1e-9
              and r["coverage"] >= 0.9)
        lines.append(f"| {r['data set']} | {r['degradation']} | {r['level']} | {r['windows']} | "
                     f"{100 * r['coverage']:.0f} % | {r['pulse_rate MAE']:.2f} | "
                     f"{r['session MAE (same windows)']:.2f} | "
                     f"{r['pulse_rate MAE, top 80 % by quality']:.2f} | {'yes' if ok else 'NO'} |")
    worse = df[(df["pulse_rate MAE"] > df["session MAE (same windows)"]) | (df["coverage"] < 0.9)]
    lines += ["", f"Levels where pulse_rate is worse than the session's spectral rate on the "
              f"same windows, or covers less than 90 % of them: {len(worse)} of {len(df)}.", ""]
    return lines


def collect(data: Path, step: float) -> list:
    """Runs every degradation over the three data sets; one row per level."""
    sets = [("BIDMC", bidmc_windows(data / "bidmc", step)),
            ("HeartPy finger data3", finger_windows(data / "heartpy_ppg_examples", step / 3)),
            ("NeuroKit resting",
             resting_windows(data / "neurokit_bio_resting", step / 6))]
    rows: list = []
    run(sets, rows)
    return rows


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--data", type=Path, required=True,
                        help="folder holding bidmc/, neurokit_bio_resting/, heartpy_ppg_examples/")
    parser.add_argument("--step", type=float, default=30.0, help="seconds between windows")
    parser.add_argument("--out", type=Path, default=None, help="markdown report to write")
    args = parser.parse_args()
    started = time.perf_counter()
    rows = collect(args.data, args.step)
    if args.out:
        lines = report_lines(rows, args.step)
        lines.insert(2, f"Generated by `build/venv/bin/python bench/robustness.py --data DIR` in "
                        f"{time.perf_counter() - started:.0f} s. Do not edit by hand.")
        lines.insert(3, "")
        args.out.write_text("\n".join(lines) + "\n")
        print(f"report written to {args.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
