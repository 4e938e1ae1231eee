#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Accuracy of orvane_core on the BIDMC recordings, against references and peers.

Every BIDMC record is resampled to 30 Hz and streamed to a Session in
one-second batches ("Incremental", as a live host would). At fixed points the
session's current heart rate (10 s window), respiratory rate (30 s window) and
HRV metrics (60 s window) are compared with

- heart rate: the bedside monitor's HR numerics averaged over the same 10 s
  (and, as a second reference, the rate of the ECG R-peaks in that window);
- respiratory rate: the hand-marked breaths of both annotators over the same
  30 s (and, second, the monitor's RESP numerics);
- HRV: the same metrics computed with textbook formulas from the ECG R-peaks
  of the same 60 s (intervals more than 20 % off their local median dropped).

NeuroKit2 and HeartPy get exactly the same 30 Hz windows. The report goes to
docs/accuracy.md.

    build/venv/bin/python -m pip install -r bench/requirements-peers.txt
    build/venv/bin/python bench/accuracy.py --data DIR [--records 01 18] [--out docs/accuracy.md]

DIR is the folder of the shared recordings (bidmc/, heartpy_ppg_examples/,
neurokit_bio_resting/). pulse_rate runs through the C ABI library,
build/release/src/ffi/liborvane_core.so unless ORVANE_CORE_LIB names another.
"""
from __future__ import annotations

import argparse
import math
import sys
import time
import warnings
from dataclasses import dataclass, field
from pathlib import Path

from benchenv import PEER_PACKAGES, PEERS_HINT, REPO, environment, import_contenders

# Folders of the shared recordings under --data.
BIDMC_DIR = "bidmc"
FINGER_DIR = "heartpy_ppg_examples"
RESTING_DIR = "neurokit_bio_resting"
RESTING_FILE = "bio_resting_5min_100hz.csv.gz"
RESTING_PEAKS = "bio_resting_5min_ecg_rpeaks_derived.csv"
GATING_PLOT = "img/accuracy_gating.png"
# Quality thresholds of the gating tables.
THRESHOLDS = (0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7)
DEFAULT_OUT = REPO / "docs" / "accuracy.md"

FS = 30.0
SOURCE_FS = 125.0
HR_WINDOW_S, RR_WINDOW_S, HRV_WINDOW_S = 10, 30, 60
RATE_VITALS = ["heart_rate", "respiratory_rate"]
# (our vital id, NeuroKit2 column, HeartPy key, HeartPy scale, label, unit)
HRV_METRICS = [
    ("hrv_sdnn", "HRV_SDNN", "sdnn", 1.0, "SDNN", "ms"),
    ("hrv_rmssd", "HRV_RMSSD", "rmssd", 1.0, "RMSSD", "ms"),
    ("hrv_pnn50", "HRV_pNN50", "pnn50", 100.0, "pNN50", "%"),
    ("hrv_lfhf", "HRV_LFHF", "lf/hf", 1.0, "LF/HF", "ratio"),
    ("hrv_sd1sd2", "HRV_SD1SD2", "sd1/sd2", 1.0, "SD1/SD2", "ratio"),
]
# Records whose ECG beat intervals are irregular (share of intervals more
# than 20 % off the local median): their HRV is not a sinus-rhythm value.
IRREGULAR_OUTLIER_FRAC = 0.05


try:
    import numpy as np
    import pandas as pd
    from scipy import signal as scipy_signal
    from scipy.signal import periodogram, resample_poly
    from scipy.stats import spearmanr

    import finger_ppg
except ImportError as exc:
    sys.exit(f"accuracy.py needs {exc.name}: {PEERS_HINT}")
oc, nk, hp = import_contenders()


# The pulse-window analysis through the C ABI (orvane_tools.h), as a C host
# calls it.
import pulse_abi
from ecg_reference import beats_rate, pulse_window_rate, transit_delay, without_split_peaks


# ---------------------------------------------------------------- data

@dataclass
class Record:
    name: str
    ppg: "np.ndarray"          # 30 Hz, float32
    resp: "np.ndarray"         # 30 Hz, float32
    numerics: "pd.DataFrame"   # 1 Hz monitor numbers
    breaths: list              # two arrays of breath times (s), one per annotator
    rpeaks: "np.ndarray"       # ECG R-peak times (s)
    info: dict = field(default_factory=dict)


def load_record(data: Path, name: str, summary: dict, qc: dict) -> Record:
    signals = pd.read_csv(data / f"bidmc_{name}_Signals.csv.gz")
    # 125 Hz -> 30 Hz; columns come in each record's own order, so by name.
    ppg = resample_poly(signals["PLETH"].to_numpy(float), 6, 25, padtype="line")
    resp = resample_poly(signals["RESP"].to_numpy(float), 6, 25, padtype="line")
    numerics = pd.read_csv(data / f"bidmc_{name}_Numerics.csv")
    numerics.columns = ["t", "HR", "PULSE", "RESP", "SpO2"]
    marks = pd.read_csv(data / f"bidmc_{name}_Breaths.csv")
    breaths = [np.sort(marks[c].dropna().to_numpy(float) / SOURCE_FS) for c in ("ann1", "ann2")]
    peaks = pd.read_csv(data / "derived_ecg_rpeaks" / f"bidmc_{name}_ecg_rpeaks_derived.csv")
    rpeaks = without_split_peaks(peaks["time_s"].to_numpy(float))
    info = {**summary.get(name, {}), **qc.get(name, {})}
    return Record(name, ppg.astype(np.float32), resp.astype(np.float32), numerics, breaths,
                  rpeaks, info)


def read_tables(data: Path) -> tuple[dict, dict]:
    summary = pd.read_csv(data / "records_summary.csv", dtype={"record": str})
    qc = pd.read_csv(data / "derived_ecg_rpeaks" / "qc.csv", dtype={"record": str})
    return ({r["record"]: r for r in summary.to_dict("records")},
            {r["record"]: r for r in qc.to_dict("records")})


# ---------------------------------------------------------------- references

def monitor_mean(rec: Record, column: str, t0: float, t1: float) -> float:
    sel = rec.numerics[(rec.numerics["t"] > t0) & (rec.numerics["t"] <= t1)][column]
    return float(np.nanmean(sel)) if sel.notna().any() else math.nan


def annotated_rr(rec: Record, t0: float, t1: float) -> float:
    rates = [beats_rate(b, t0, t1, 3) for b in rec.breaths]
    rates = [r for r in rates if not math.isnan(r)]
    return float(np.mean(rates)) if rates else math.nan


def ecg_hrv(rpeaks: "np.ndarray", t0: float, t1: float) -> dict:
    """Textbook time-domain, Poincaré and LF/HF metrics of the ECG beats in
    (t0, t1]; an interval more than 20 % off the median of its five-interval
    neighbourhood (or outside 300-2000 ms) is dropped, and successive
    differences are taken only between two kept neighbours."""
    p = rpeaks[(rpeaks > t0) & (rpeaks <= t1)]
    rr = np.diff(p) * 1000.0
    if len(rr) < 10:
        return {}
    med = np.array([np.median(rr[max(0, i - 2):i + 3]) for i in range(len(rr))])
    ok = (np.abs(rr - med) <= 0.2 * med) & (rr >= 300) & (rr <= 2000)
    nn = rr[ok]
    d = np.diff(rr)[ok[1:] & ok[:-1]]
    if len(nn) < 10 or len(d) < 5:
        return {}
    sdnn = float(np.std(nn, ddof=1))
    var_d = float(np.var(d, ddof=1))
    sd1 = math.sqrt(0.5 * var_d)
    sd2 = math.sqrt(max(2 * sdnn ** 2 - 0.5 * var_d, 0.0))
    # LF/HF: NN series at the beat times, linearly resampled at 4 Hz, linear
    # trend removed, Hann-windowed periodogram.
    beat_t = p[1:][ok]
    grid = np.arange(beat_t[0], beat_t[-1], 0.25)
    series = np.interp(grid, beat_t, nn)
    series = scipy_signal.detrend(series)
    f, pw = periodogram(series, fs=4.0, window="hann", nfft=4096)
    lf = pw[(f >= 0.04) & (f < 0.15)].sum()
    hf = pw[(f >= 0.15) & (f <= 0.4)].sum()
    return {
        "hrv_sdnn": sdnn,
        "hrv_rmssd": float(np.sqrt(np.mean(d ** 2))),
        "hrv_pnn50": float(100.0 * np.mean(np.abs(d) > 50.0)),
        "hrv_lfhf": float(lf / hf) if hf > 0 else math.nan,
        "hrv_sd1sd2": sd1 / sd2 if sd2 > 0 else math.nan,
    }


# ---------------------------------------------------------------- peers

def quiet(fn):
    """Runs a peer call; a failure counts as no estimate (NaN)."""
    def run(*args):
        try:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                return fn(*args)
        except Exception:  # peers raise many kinds of errors on short windows
            return math.nan
    return run


@quiet
def nk_hr(x):
    signals, _ = nk.ppg_process(x, sampling_rate=int(FS))
    return float(np.nanmean(signals["PPG_Rate"]))


@quiet
def nk_quality(x):
    """NeuroKit2's template-match quality of the window, averaged over it."""
    cleaned = nk.ppg_clean(x, sampling_rate=int(FS))
    q = nk.ppg_quality(cleaned, sampling_rate=int(FS), method="templatematch")
    return float(np.nanmean(q))


def pulse_row(x) -> dict:
    """pulse_rate's columns for one window."""
    t0 = time.perf_counter()
    r = pulse_abi.pulse_rate(x, FS)
    return {"beat": r.rate if r.rate > 0 else math.nan, "beat_rule": r.rule,
            "quality": r.quality, "recipe_ms": 1000.0 * (time.perf_counter() - t0)}


def peer_row(x) -> dict:
    """The peers' heart rates and NeuroKit2's quality for one window."""
    return {"nk": finite(nk_hr(x)) if nk else math.nan,
            "hp": finite(hp_measures(x, False).get("bpm")) if hp else math.nan,
            "nk_q": finite(nk_quality(x)) if nk else math.nan}


@quiet
def nk_rr(x):
    signals, _ = nk.rsp_process(x, sampling_rate=int(FS))
    return float(np.nanmean(signals["RSP_Rate"]))


def nk_hrv(x) -> dict:
    out = {}
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            _, info = nk.ppg_peaks(x, sampling_rate=int(FS))
            peaks = info["PPG_Peaks"]
            tables = []
            for fn in (nk.hrv_time, nk.hrv_frequency, nk.hrv_nonlinear):
                try:
                    tables.append(fn(peaks, sampling_rate=int(FS)))
                except Exception:
                    pass
    except Exception:
        return out
    for vid, col, *_ in HRV_METRICS:
        for t in tables:
            if col in t:
                out[vid] = float(t[col].iloc[0])
    return out


def hp_measures(x, freq: bool) -> dict:
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            _, m = hp.process(np.asarray(x, float), FS, calc_freq=freq)
            return {k: float(v) for k, v in m.items()}
    except Exception:
        return {}


def finite(v) -> float:
    try:
        v = float(v)
    except (TypeError, ValueError):
        return math.nan
    return v if math.isfinite(v) else math.nan


# ---------------------------------------------------------------- our side

def make_session() -> "oc.Session":
    config = oc.SessionConfig("bidmc-reference", RATE_VITALS + [m[0] for m in HRV_METRICS],
                              FS, 72, 4, "face", return_waveforms=None,
                              estimate_rolling_vitals=False)
    return oc.Session(config)


def run_record(rec: Record, step: int, hrv_step: int, peers: bool) -> dict:
    """Streams the record and collects one row per evaluation window."""
    n = min(len(rec.ppg), len(rec.resp))
    times = np.arange(n) / FS
    ones = [1.0] * int(FS)
    session = make_session()
    rows = {"hr": [], "rr": [], "hrv": []}
    call_time = 0.0
    calls = 0
    for start in range(0, n, int(FS)):
        end = min(start + int(FS), n)
        conf = ones[: end - start]
        batch = oc.SessionInput(None, {
            "ppg_waveform": oc.SignalInput(rec.ppg[start:end], conf),
            "respiratory_waveform": oc.SignalInput(rec.resp[start:end], conf),
        }, times[start:end].tolist())
        t0 = time.perf_counter()
        result = session.process(batch, "Incremental")
        call_time += time.perf_counter() - t0
        calls += 1
        if not result.message.startswith("The provided values are estimates"):
            raise RuntimeError(f"record {rec.name}: batch refused: {result.message}")
        if end - start < FS:
            break  # the trailing partial second is not an evaluation point
        t = end / FS
        second = int(round(t))
        v = result.vitals
        if second % step == 0 and end >= HR_WINDOW_S * FS:
            x = rec.ppg[end - int(HR_WINDOW_S * FS):end]
            spectral = oc.estimate_heart_rate(np.ascontiguousarray(x), FS)
            ours = v.get("heart_rate")
            row = {
                "record": rec.name, "t": t,
                "ref": monitor_mean(rec, "HR", t - HR_WINDOW_S, t),
                "ref_ecg": beats_rate(rec.rpeaks, t - HR_WINDOW_S, t, 2),
                "ours": ours.value if ours else math.nan,
                "ours_conf": ours.confidence if ours else math.nan,
                "spectral_conf": spectral[1],
                **pulse_row(x),
            }
            if peers:
                row.update(peer_row(x))
            rows["hr"].append(row)
        if second % step == 0 and end >= RR_WINDOW_S * FS:
            lo = end - int(RR_WINDOW_S * FS)
            x = rec.resp[lo:end]
            spectral = oc.estimate_respiratory_rate(np.ascontiguousarray(x), FS)
            ours = v.get("respiratory_rate")
            row = {
                "record": rec.name, "t": t,
                "ref": annotated_rr(rec, t - RR_WINDOW_S, t),
                "ref_monitor": monitor_mean(rec, "RESP", t - RR_WINDOW_S, t),
                "ours": ours.value if ours else math.nan,
                "ours_conf": ours.confidence if ours else math.nan,
                "spectral_conf": spectral[1],
            }
            if peers:
                row["nk"] = finite(nk_rr(x)) if nk else math.nan
                # HeartPy has no respiration-signal method; its breathing rate
                # comes from the beat intervals of the PPG over the same span.
                row["hp"] = (finite(hp_measures(rec.ppg[lo:end], False).get("breathingrate"))
                             * 60.0) if hp else math.nan
            rows["rr"].append(row)
        if second % hrv_step == 0 and end >= HRV_WINDOW_S * FS:
            x = rec.ppg[end - int(HRV_WINDOW_S * FS):end]
            ref = ecg_hrv(rec.rpeaks, t - HRV_WINDOW_S, t)
            nkv = nk_hrv(x) if (peers and nk) else {}
            hpv = hp_measures(x, True) if (peers and hp) else {}
            for vid, _, hp_key, hp_scale, *_ in HRV_METRICS:
                ours = v.get(vid)
                rows["hrv"].append({
                    "record": rec.name, "t": t, "metric": vid,
                    "ref": ref.get(vid, math.nan),
                    "ours": ours.value if ours else math.nan,
                    "ours_conf": ours.confidence if ours else math.nan,
                    "nk": finite(nkv.get(vid)),
                    "hp": finite(hpv.get(hp_key)) * hp_scale if hp_key in hpv else math.nan,
                })
    rows["ms_per_call"] = 1000.0 * call_time / max(calls, 1)
    return rows


# ---------------------------------------------------------------- finger and ring PPG

def session_heart_rates(x30: "np.ndarray") -> dict:
    """Streams a 30 Hz pulse signal to a heart-rate-only Session in
    one-second batches, a fresh session for every stretch without missing
    samples, and returns {second at the end of a batch: heart rate}."""
    config = oc.SessionConfig("finger-reference", ["heart_rate"], FS, 72, 4, "face",
                              return_waveforms=None, estimate_rolling_vitals=False)
    step = int(FS)
    out = {}
    finite = np.isfinite(x30)
    edges = np.flatnonzero(np.diff(np.r_[0, finite.astype(int), 0]))
    for a, b in zip(edges[::2], edges[1::2]):
        session = oc.Session(config)
        a = int(math.ceil(a / step)) * step  # batches on whole seconds
        for start in range(a, b - step + 1, step):
            batch = oc.SessionInput(None, {"ppg_waveform": oc.SignalInput(
                x30[start:start + step], [1.0] * step)},
                (np.arange(start, start + step) / FS).tolist())
            vital = session.process(batch, "Incremental").vitals.get("heart_rate")
            out[(start + step) // step] = vital.value if vital else math.nan
    return out


def window_rows(name: str, x30: "np.ndarray", reference, step: int, peers: bool) -> list:
    """One row per 10 s window (every `step` s) of a 30 Hz pulse signal
    without missing samples; reference(t0, t1) gives the window's reference
    rate (NaN for none)."""
    rows = []
    w = int(HR_WINDOW_S * FS)
    session_hr = session_heart_rates(x30)
    for end in range(w, len(x30) + 1, int(step * FS)):
        x = np.ascontiguousarray(x30[end - w:end])
        if not np.isfinite(x).all():
            continue
        t = end / FS
        spectral = oc.estimate_heart_rate(x, FS)
        row = {
            "record": name, "t": t,
            "ref": reference(t - HR_WINDOW_S, t),
            "ours": session_hr.get(int(round(t)), math.nan),
            "spectral": spectral[0], "spectral_conf": spectral[1],
            **pulse_row(x),
        }
        if peers:
            row.update(peer_row(x))
        rows.append(row)
    return rows


def run_finger(recordings, step: int, peers: bool) -> "pd.DataFrame":
    """The finger files both ways up (as their README describes them, and
    turned over, as a host that does not know a sensor's polarity sees them)
    and the ring file as it is."""
    rows = []
    for rec in recordings:
        def reference(t0, t1, beats=rec.beats):
            return finger_ppg.reference_rate(beats, t0, t1)
        for polarity, suffix in ((1.0, ""), (-1.0, " (inverted)")):
            if polarity < 0 and rec.name == "ring":
                continue
            part = window_rows(rec.name + suffix, polarity * rec.x30, reference, step, peers)
            for row in part:
                row["group"] = ("ring" if rec.name == "ring" else
                                "finger, inverted" if polarity < 0 else "finger")
            rows += part
    return pd.DataFrame(rows)


def run_resting(folder: Path, step: int, peers: bool) -> "pd.DataFrame":
    """The NeuroKit resting recording (PPG at 100 Hz, 5 min), against the
    rate of its ECG R-peaks, moved by the pulse transit delay, in the same
    window (a resting rhythm speeds and slows with breathing, so a window's
    rate depends on which beats it holds)."""
    signals = pd.read_csv(folder / RESTING_FILE)
    ppg = signals["PPG"].to_numpy(float)
    x30 = resample_poly(ppg, 3, 10, padtype="line").astype(np.float32)
    rpeaks = without_split_peaks(pd.read_csv(folder / RESTING_PEAKS)["time_s"].to_numpy(float))
    delay = transit_delay(ppg, 100.0, rpeaks)
    rows = window_rows("bio_resting_5min", x30,
                       lambda t0, t1: pulse_window_rate(rpeaks, delay, t0, t1), step, peers)
    for row in rows:
        row["group"] = "NeuroKit resting"
    return pd.DataFrame(rows)


# ---------------------------------------------------------------- statistics

def stats(df: "pd.DataFrame", col: str, ref: str = "ref") -> dict:
    """MAE and bias over windows with both a reference and an estimate, and
    the share of windows (with a reference) that have an estimate."""
    have_ref = df[df[ref].notna()]
    both = have_ref[have_ref[col].notna()]
    err = both[col] - both[ref]
    return {
        "n": len(have_ref),
        "cover": len(both) / len(have_ref) if len(have_ref) else math.nan,
        "mae": float(err.abs().mean()) if len(both) else math.nan,
        "bias": float(err.mean()) if len(both) else math.nan,
        "within5": float((err.abs() <= 5).mean()) if len(both) else math.nan,
    }


def fmt(x: float, digits: int = 2) -> str:
    return "–" if x is None or (isinstance(x, float) and math.isnan(x)) else f"{x:.{digits}f}"


def pct(x: float) -> str:
    return "–" if math.isnan(x) else f"{100 * x:.0f} %"


# ---------------------------------------------------------------- report

def record_notes(info: dict) -> str:
    notes = []
    if info.get("rr_outlier_frac", 0) >= IRREGULAR_OUTLIER_FRAC:
        notes.append(f"irregular rhythm ({100 * info['rr_outlier_frac']:.0f} % odd beats)")
    if info.get("pleth_sat_frac", 0) >= 0.004:
        notes.append(f"PLETH at its limits {100 * info['pleth_sat_frac']:.1f} %")
    if info.get("resp_sat_frac", 0) >= 0.3:
        notes.append(f"RESP clipped {100 * info['resp_sat_frac']:.0f} %")
    a1, a2 = info.get("rr_ann1_bpm", math.nan), info.get("rr_ann2_bpm", math.nan)
    if abs(a1 - a2) >= 1.0:
        notes.append(f"annotators differ ({a1:.1f} vs {a2:.1f})")
    if info.get("resp_level_at_ann1", 1.0) <= 0.5:
        notes.append("breaths marked at RESP minima")
    return "; ".join(notes)


def write_report(out: Path, hr, rr, hrv, per_record_ms, args, elapsed, peers,
                 env_lines: list[str], finger=None, plot_ok: bool = False,
                 resting=None, robust=()) -> list[str]:
    lines: list[str] = []
    w = lines.append
    w("# Accuracy on real recordings (BIDMC)")
    w("")
    w("Generated by `build/venv/bin/python bench/accuracy.py --data DIR"
      + (f" --records {' '.join(args.records)}" if args.records else "") + "`"
      + f" in {elapsed:.0f} s. Do not edit by hand; rerun the script.")
    w("")
    lines += env_lines
    w("")
    w("## What was measured")
    w("")
    w(f"{hr['record'].nunique()} BIDMC ICU records (8 min each; PPG, impedance respiration, ECG "
      "at 125 Hz; PhysioNet, ODC-By 1.0) were resampled to 30 Hz with "
      "`scipy.signal.resample_poly(x, 6, 25)` and streamed to an `orvane_core.Session` in "
      "one-second batches (`Incremental`), with the PPG as `ppg_waveform`, the respiration as "
      "`respiratory_waveform` and confidence 1.0 per frame. Clipped stretches are passed "
      "through as they are. The recordings hold no NaN samples.")
    w("")
    w(f"- Heart rate: the session's value after every {args.step}th second (its window: the "
      f"last {HR_WINDOW_S} s of PPG), against the monitor's 1 Hz HR numerics averaged over "
      "the same 10 s. Second reference: the rate of the ECG R-peaks (our derived detector) "
      "in the same window. Here and for NeuroKit resting, an R-peak that splits one beat "
      "interval in two (a T wave or a spike taken for a beat; bench/ecg_reference.py) is "
      "dropped first: no pulse follows it, and it put every window holding it one beat "
      "above the pulse.")
    w(f"- Respiratory rate: every {args.step}th second from 30 s on (window: the last "
      f"{RR_WINDOW_S} s of RESP), against the rate of the hand-marked breaths in the same "
      "30 s (mean of both annotators). Second reference: the monitor's RESP numerics.")
    w(f"- HRV: every {args.hrv_step}th second from 60 s on (window: the last {HRV_WINDOW_S} s "
      "of PPG; a streaming session keeps 60 s of history), against the same metric computed "
      "with textbook formulas from the ECG R-peaks in that window (intervals more than 20 % "
      "off their local median dropped; LF/HF from a 4 Hz resampled, detrended, "
      "Hann-windowed interval series). PPG beats lag ECG beats by a near-constant transit "
      "time, so interval metrics are comparable.")
    w("- Peers get exactly the same 30 Hz window: NeuroKit2 `ppg_process` (mean `PPG_Rate`), "
      "`rsp_process` (mean `RSP_Rate`), `ppg_peaks` + `hrv_time`/`hrv_frequency`/"
      "`hrv_nonlinear`; HeartPy `process` (`bpm`; with `calc_freq=True` for HRV). HeartPy "
      "has no respiration-signal method: its respiratory rate is its `breathingrate` "
      "derived from the PPG beat intervals over the same 30 s.")
    w("- MAE and bias (estimate − reference) are over the windows where both exist; "
      "\"with estimate\" is the share of windows with a reference in which the method gave a "
      "value (the session leaves out implausible values; a peer's error or NaN counts as no "
      "value).")
    w("")

    w("## Summary")
    w("")
    w("| quantity | reference | method | windows | with estimate | MAE | bias | within ±5 |")
    w("|---|---|---|---|---|---|---|---|")
    methods = [("ours", "orvane_core")] + ([("nk", "NeuroKit2"), ("hp", "HeartPy")] if peers else [])
    for label, df, refs, unit in (
        ("heart rate", hr, [("ref", "monitor HR"), ("ref_ecg", "ECG R-peaks")], "bpm"),
        ("respiratory rate", rr, [("ref", "hand-marked breaths"),
                                  ("ref_monitor", "monitor RESP")], "/min"),
    ):
        for ref, ref_name in refs:
            for col, name in methods:
                if label == "respiratory rate" and col == "hp":
                    name = "HeartPy (from PPG)"
                s = stats(df, col, ref)
                w(f"| {label} ({unit}) | {ref_name} | {name} | {s['n']} | {pct(s['cover'])} | "
                  f"{fmt(s['mae'])} | {fmt(s['bias'], 2)} | {pct(s['within5'])} |")
    w("")
    w("Our confidences: the session reports, for heart and respiratory rate, the mean of the "
      "input confidences over the window (here always "
      f"{fmt(hr['ours_conf'].mean())} and {fmt(rr['ours_conf'].mean())}), not a measure of "
      "signal quality. The spectral estimator's own confidence (the share of the band's power "
      "near the peak; `orvane_core.estimate_heart_rate` / `estimate_respiratory_rate` on the "
      "same window) against the error of our estimate:")
    w("")
    w("| quantity | spectral confidence | windows | MAE | within ±5 |")
    w("|---|---|---|---|---|")
    bands = ((0.0, 0.3), (0.3, 0.6), (0.6, 1.01))
    for label, df in (("heart rate", hr), ("respiratory rate", rr)):
        for lo, hi in bands:
            part = df[(df["spectral_conf"] >= lo) & (df["spectral_conf"] < hi)]
            s = stats(part, "ours")
            w(f"| {label} | {lo:.1f} – {min(hi, 1.0):.1f} | {s['n']} | {fmt(s['mae'])} | "
              f"{pct(s['within5'])} |")
    w("")
    for label, df in (("heart rate", hr), ("respiratory rate", rr)):
        low = stats(df[df["spectral_conf"] < 0.3], "ours")
        high = stats(df[df["spectral_conf"] >= 0.6], "ours")
        if low["n"] and high["n"]:
            verdict = ("lower" if high["mae"] < low["mae"] else "not lower")
            w(f"For {label}, windows with spectral confidence ≥ 0.6 have a {verdict} MAE "
              f"({fmt(high['mae'])}) than those below 0.3 ({fmt(low['mae'])}).")
    w("")

    w("### HRV from the PPG against the ECG")
    w("")
    w("Regular rhythm only (records whose ECG has fewer than "
      f"{100 * IRREGULAR_OUTLIER_FRAC:.0f} % odd intervals); 60 s windows.")
    w("")
    w("| metric | windows | method | with estimate | MAE | bias | mean confidence |")
    w("|---|---|---|---|---|---|---|")
    regular = hrv[~hrv["irregular"]]
    for vid, _, _, _, label, unit in HRV_METRICS:
        part = regular[regular["metric"] == vid]
        for col, name in methods:
            s = stats(part, col)
            conf = fmt(part["ours_conf"].mean()) if col == "ours" else ""
            w(f"| {label} ({unit}) | {s['n']} | {name} | {pct(s['cover'])} | {fmt(s['mae'])} | "
              f"{fmt(s['bias'])} | {conf} |")
    w("")
    irregular = hrv[hrv["irregular"]]
    if len(irregular):
        names = ", ".join(sorted(irregular["record"].unique()))
        w(f"Irregular-rhythm records ({names}), same metrics. The ECG reference keeps only "
          "intervals near their local median, while each PPG tool applies its own artefact "
          "rule, so these figures compare artefact handling as much as accuracy:")
        w("")
        w("| metric | windows | method | with estimate | MAE | bias |")
        w("|---|---|---|---|---|---|")
        for vid, _, _, _, label, unit in HRV_METRICS:
            part = irregular[irregular["metric"] == vid]
            for col, name in methods:
                s = stats(part, col)
                w(f"| {label} ({unit}) | {s['n']} | {name} | {pct(s['cover'])} | "
                  f"{fmt(s['mae'])} | {fmt(s['bias'])} |")
        w("")

    w("## Per record")
    w("")
    w("Heart rate against the monitor HR (bpm) and respiratory rate against the hand-marked "
      "breaths (per minute): MAE / share of windows with an estimate. "
      "\"spectral conf.\" is the mean spectral confidence of our windows.")
    w("")
    head = "| record | HR ref | ours | spectral conf. |"
    sep = "|---|---|---|---|"
    if peers:
        head += " NeuroKit2 | HeartPy |"
        sep += "---|---|"
    head += " RR ref | ours | spectral conf. |"
    sep += "---|---|---|"
    if peers:
        head += " NeuroKit2 | HeartPy (PPG) |"
        sep += "---|---|"
    head += " notes |"
    sep += "---|"
    w(head)
    w(sep)
    for name in sorted(hr["record"].unique()):
        h = hr[hr["record"] == name]
        r = rr[rr["record"] == name]
        cells = [name, fmt(h["ref"].mean(), 1)]
        for col in ["ours"] + (["nk", "hp"] if peers else []):
            s = stats(h, col)
            cells.append(f"{fmt(s['mae'], 1)} / {pct(s['cover'])}")
            if col == "ours":
                cells.append(fmt(h["spectral_conf"].mean()))
        cells.append(fmt(r["ref"].mean(), 1))
        for col in ["ours"] + (["nk", "hp"] if peers else []):
            s = stats(r, col)
            cells.append(f"{fmt(s['mae'], 1)} / {pct(s['cover'])}")
            if col == "ours":
                cells.append(fmt(r["spectral_conf"].mean()))
        cells.append(h["notes"].iloc[0])
        w("| " + " | ".join(cells) + " |")
    w("")
    w(f"Mean cost of one `Session.process` call with {len(RATE_VITALS) + len(HRV_METRICS)} "
      f"vitals during these runs: {fmt(float(np.mean(per_record_ms)))} ms.")
    w("")
    lines += discussion(hr, rr, hrv, peers)
    lines.append("")
    lines += dataset_section(hr, resting, finger, peers)
    lines += list(robust)
    lines += speed_lines()
    lines += recipe_section(hr, finger, peers, plot_ok)
    if finger is not None and len(finger):
        lines += finger_notes(finger)
    out.parent.mkdir(parents=True, exist_ok=True)
    out.write_text("\n".join(lines) + "\n")
    return lines


# ---------------------------------------------------------------- recipes

HR_METHODS = [("ours", "session (strongest line)"), ("beat", "pulse_rate"),
              ("nk", "NeuroKit2"), ("hp", "HeartPy")]
RECOMMENDED_THRESHOLD = 0.4


def harmonic_errors(df: "pd.DataFrame", col: str) -> int:
    """Windows whose estimate lies within 15 % of 2x or 3x the reference."""
    both = df[df["ref"].notna() & df[col].notna()]
    ratio = both[col] / both["ref"]
    return int(((ratio - 2).abs() <= 0.3).sum() + ((ratio - 3).abs() <= 0.45).sum())


def halved_errors(df: "pd.DataFrame", col: str) -> int:
    """Windows whose estimate lies within 15 % of half the reference (a beat
    counter taking every other beat)."""
    both = df[df["ref"].notna() & df[col].notna()]
    return int(((both[col] / both["ref"] - 0.5).abs() <= 0.075).sum())


def strength(rho: float) -> str:
    a = abs(rho)
    return ("none" if math.isnan(rho) else "very weak" if a < 0.1 else "weak" if a < 0.3
            else "moderate" if a < 0.5 else "strong")


def gating_rows(df: "pd.DataFrame") -> list:
    """(threshold, kept windows, share of windows with a reference and a
    beat rate, pulse_rate MAE, session MAE on the kept windows)."""
    base = df[df["ref"].notna()]
    rows = []
    for thr in THRESHOLDS:
        kept = base[(base["quality"] >= thr) & base["beat"].notna()]
        rows.append((thr, len(kept), len(kept) / len(base) if len(base) else math.nan,
                     stats(kept, "beat")["mae"], stats(kept, "ours")["mae"],
                     stats(kept, "beat")["within5"]))
    return rows


def coverage_curve(df: "pd.DataFrame", col: str, score: str):
    """(share kept, MAE) when keeping the windows with the highest `score`."""
    base = df[df["ref"].notna()]
    have = base[base[col].notna()].sort_values(score, ascending=False)
    err = (have[col] - have["ref"]).abs().to_numpy()
    k = np.arange(1, len(err) + 1)
    return k / len(base), np.cumsum(err) / k


def gating_plot(path: Path, hr, finger) -> bool:
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        return False
    panels = [("BIDMC finger PPG, 10 s windows (monitor HR)", hr)]
    if finger is not None and len(finger):
        panels.append(("HeartPy finger and ring PPG, 10 s windows (regular reference)",
                       finger[finger["ref"].notna()]))
    fig, axes = plt.subplots(1, len(panels), figsize=(6.2 * len(panels), 4.2), squeeze=False)
    for ax, (title, df) in zip(axes[0], panels):
        for col, score, label, style in (
                ("beat", "quality", "pulse_rate, gated by quality", "-"),
                ("ours", "quality", "session HR, gated by quality", "--"),
                ("ours", "spectral_conf", "session HR, gated by spectral confidence", ":")):
            share, mae = coverage_curve(df, col, score)
            if len(share):
                ax.plot(100 * share, mae, style, label=label)
        for thr, _, share, mae, _, _ in gating_rows(df):
            if not math.isnan(mae):
                ax.plot(100 * share, mae, "o", color="C0", ms=4)
                ax.annotate(f"{thr:.1f}", (100 * share, mae), textcoords="offset points",
                            xytext=(3, 4), fontsize=7, color="C0")
        ax.axhline(1.0, color="grey", lw=0.6)
        ax.set_xlabel("windows kept (%)")
        ax.set_ylabel("MAE (bpm, log scale)")
        ax.set_title(title, fontsize=9)
        ax.set_xlim(40, 101)
        # Log scale: the session's harmonic errors on the finger recordings
        # are tens of bpm, the gated recipe's well under one.
        ax.set_yscale("log")
        ax.set_ylim(0.2, 60)
        ax.grid(alpha=0.3)
        ax.legend(fontsize=7, loc="upper left")
    fig.tight_layout()
    path.parent.mkdir(parents=True, exist_ok=True)
    fig.savefig(path, dpi=110)
    plt.close(fig)
    return True


def recipe_tables(hr, finger, peers) -> list[str]:
    """The measured tables shared by docs/accuracy.md and the recipe page."""
    lines: list[str] = []
    w = lines.append
    methods = HR_METHODS if peers else HR_METHODS[:2]
    w("#### BIDMC, 10 s windows, against the monitor HR")
    w("")
    common = hr[hr["ref"].notna()]
    for col, _ in methods:
        common = common[common[col].notna()]
    w(f"\"Same windows\": the {len(common)} windows where every method gave a value.")
    w("")
    w("| method | windows | with estimate | MAE | bias | within ±5 | MAE, same windows | "
      "MAE against ECG R-peaks |")
    w("|---|---|---|---|---|---|---|---|")
    for col, name in methods:
        st, ecg = stats(hr, col), stats(hr, col, "ref_ecg")
        w(f"| {name} | {st['n']} | {pct(st['cover'])} | {fmt(st['mae'])} | {fmt(st['bias'])} | "
          f"{pct(st['within5'])} | {fmt(stats(common, col)['mae'])} | {fmt(ecg['mae'])} |")
    w("")
    w("#### Gating by quality (BIDMC)")
    w("")
    w("Windows kept: quality at or above the threshold (and a beat rate); the share is of "
      "all windows with a reference. The session column is the session's heart rate on the "
      "same kept windows.")
    w("")
    w("| quality ≥ | windows kept | share | pulse_rate MAE | within ±5 | session MAE |")
    w("|---|---|---|---|---|---|")
    for thr, n, share, mae, ours, within in gating_rows(hr):
        w(f"| {thr:.1f} | {n} | {pct(share)} | {fmt(mae)} | {pct(within)} | {fmt(ours)} |")
    w("")
    if finger is not None and len(finger):
        reg = finger[finger["ref"].notna()]
        w("#### HeartPy finger and ring PPG, 10 s windows every 5 s")
        w("")
        w("Reference: an independent upstroke detector at each file's own rate; only windows "
          "where its beats are regular count (see docs/accuracy.md). \"×2/×3\": windows whose "
          "estimate is within 15 % of twice or three times the reference; \"×½\": within 15 % of "
          "half of it.")
        w("")
        w("| recording | windows | with a regular reference | method | with estimate | MAE | "
          "×2/×3 | ×½ |")
        w("|---|---|---|---|---|---|---|---|")
        for name in list(dict.fromkeys(finger["record"])):
            part = finger[finger["record"] == name]
            rp = reg[reg["record"] == name]
            for col, label in methods:
                st = stats(rp, col)
                w(f"| {name} | {len(part)} | {len(rp)} | {label} | {pct(st['cover'])} | "
                  f"{fmt(st['mae'])} | {harmonic_errors(rp, col)} | {halved_errors(rp, col)} |")
        w("")
        w("| quality ≥ | windows kept | share | pulse_rate MAE | within ±5 | session MAE |")
        w("|---|---|---|---|---|---|")
        for thr, n, share, mae, ours, within in gating_rows(reg):
            w(f"| {thr:.1f} | {n} | {pct(share)} | {fmt(mae)} | {pct(within)} | {fmt(ours)} |")
        w("")
    w("#### Does quality track the error? (Spearman, quality against |pulse_rate − reference|)")
    w("")
    w("| data set | windows | Spearman ρ | p | strength | ρ for the session's error |")
    w("|---|---|---|---|---|---|")
    sets = [("BIDMC", hr)]
    if finger is not None and len(finger):
        reg = finger[finger["ref"].notna()]
        sets += [("finger (data, data2, data3)", reg[reg["record"] != "ring"]),
                 ("ring (32 Hz)", reg[reg["record"] == "ring"])]
    for name, df in sets:
        both = df[df["ref"].notna() & df["beat"].notna()]
        rho, pv = spearmanr(both["quality"], (both["beat"] - both["ref"]).abs()) \
            if len(both) > 2 else (math.nan, math.nan)
        so = df[df["ref"].notna() & df["ours"].notna()]
        rho_s = spearmanr(so["quality"], (so["ours"] - so["ref"]).abs())[0] \
            if len(so) > 2 else math.nan
        w(f"| {name} | {len(both)} | {fmt(float(rho))} | {float(pv):.1g} | {strength(float(rho))} | "
          f"{fmt(float(rho_s))} |")
    w("")
    return lines


COVERAGES = (1.0, 0.9, 0.8, 0.5)
# The data sets whose windows (clean, and degraded as bench/robustness.py
# degrades them) chose pulse_rate's quality formula; the others were not
# looked at while choosing it, so their rows are the held-out check.
QUALITY_CHOSEN_ON = ("BIDMC", "NeuroKit resting", "HeartPy finger", "HeartPy finger, inverted")
# Quality must rank the error (Spearman at most this) where pulse_rate's MAE
# is above QUALITY_MAE_FLOOR.
QUALITY_SPEARMAN = -0.5
QUALITY_MAE_FLOOR = 0.5
GATED_SHARE = 0.8


def gated_mae(df: "pd.DataFrame", col: str, score: str, share: float) -> float:
    """MAE of `col` over the `share` of windows (with a reference and an
    estimate) that score highest; NaN scores rank last."""
    have = df[df["ref"].notna() & df[col].notna()]
    if not len(have):
        return math.nan
    ranked = have.sort_values(score, ascending=False, na_position="last")
    kept = ranked.iloc[:max(1, int(round(share * len(ranked))))]
    return float((kept[col] - kept["ref"]).abs().mean())


def rank_correlation(df: "pd.DataFrame", col: str, score: str) -> float:
    both = df[df["ref"].notna() & df[col].notna() & df[score].notna()]
    if len(both) < 3:
        return math.nan
    return float(spearmanr(both[score], (both[col] - both["ref"]).abs())[0])


def datasets(hr, resting, finger) -> list:
    """(name, reference, windows with a reference) of every data set."""
    out = [("BIDMC", "ECG R-peaks", hr.assign(ref=hr["ref_ecg"])[hr["ref_ecg"].notna()])]
    if resting is not None and len(resting):
        out.append(("NeuroKit resting", "ECG R-peaks", resting[resting["ref"].notna()]))
    if finger is not None and len(finger):
        reg = finger[finger["ref"].notna()]
        for group in ("finger", "finger, inverted", "ring"):
            part = reg[reg["group"] == group]
            if len(part):
                out.append((f"HeartPy {group}", "upstroke detector", part))
    return out


def dataset_section(hr, resting, finger, peers) -> list[str]:
    """Per data set: every method's MAE, pulse_rate gated by its quality and
    by NeuroKit2's template-match quality, and how each quality ranks the
    error."""
    lines = ["## Heart rate per data set: session, pulse_rate, NeuroKit2, HeartPy", ""]
    w = lines.append
    w("10 s windows at 30 Hz. BIDMC every 10 s, the others every 5 s; only windows with a "
      "reference count (BIDMC: the rate of the ECG R-peaks in the same window; NeuroKit "
      "resting: of the R-peaks whose pulses arrive in it, a transit time earlier, with no "
      "reference where that reaches back before the ECG starts; HeartPy files: the "
      "regular-upstroke reference described below). \"inverted\": the same finger windows "
      "turned upside down, as a host that does not know the sensor's polarity sees them. "
      "\">20 off\": windows more than 20 per minute from the reference.")
    w("")
    methods = HR_METHODS if peers else HR_METHODS[:2]
    w("| data set | windows | " + " | ".join(f"{name} MAE (coverage)" for _, name in methods)
      + " | pulse_rate >20 off | pulse_rate max error |")
    w("|---|---|" + "---|" * len(methods) + "---|---|")
    sets = datasets(hr, resting, finger)
    for name, _, df in sets:
        cells = [name, str(len(df))]
        for col, _ in methods:
            st = stats(df, col)
            cells.append(f"{fmt(st['mae'])} ({pct(st['cover'])})")
        err = (df["beat"] - df["ref"]).abs()
        cells += [str(int((err > 20).sum())), fmt(float(err.max()), 1)]
        w("| " + " | ".join(cells) + " |")
    w("")
    w("### Gating by quality: MAE of pulse_rate on the best-scoring share of windows")
    w("")
    w("Windows ranked by pulse_rate's `quality`, and, as the ranker to beat, by NeuroKit2's "
      "`ppg_quality(method=\"templatematch\")` averaged over the window; the share is of the "
      "windows where pulse_rate gave a rate. Spearman ρ: each quality against "
      "|pulse_rate − reference| (negative: higher quality, smaller error).")
    w("")
    head = " | ".join(f"{int(100 * c)} %" for c in COVERAGES)
    w(f"| data set | ranked by | {head} | Spearman ρ |")
    w("|---|---|" + "---|" * len(COVERAGES) + "---|")
    for name, _, df in sets:
        scores = [("quality", "pulse_rate quality")]
        if peers and "nk_q" in df:
            scores.append(("nk_q", "NeuroKit2 templatematch"))
        for score, label in scores:
            cells = [fmt(gated_mae(df, "beat", score, c)) for c in COVERAGES]
            w(f"| {name} | {label} | " + " | ".join(cells)
              + f" | {fmt(rank_correlation(df, 'beat', score))} |")
    w("")
    lines += quality_checks(sets, peers)
    return lines


def quality_checks(sets, peers) -> list[str]:
    """Per data set, whether quality ranks the error as it must: Spearman at
    most QUALITY_SPEARMAN where the MAE is above QUALITY_MAE_FLOOR, and
    gating to GATED_SHARE of the windows by quality giving a lower MAE than
    gating by NeuroKit2's template-match quality."""
    lines = ["### Does quality rank the error? Per data set", ""]
    w = lines.append
    share = int(100 * GATED_SHARE)
    w(f"The quality formula was chosen on {', '.join(QUALITY_CHOSEN_ON)} (their clean windows "
      "and the same windows degraded as in the robustness suite below); the other data sets "
      "were not looked at while choosing it. Spearman ρ of quality against |pulse_rate − "
      f"reference| must be at most {QUALITY_SPEARMAN} wherever pulse_rate's MAE is above "
      f"{QUALITY_MAE_FLOOR} bpm (below that the errors are mostly the reference's own "
      f"jitter); gating to {share} % of the windows by quality must give a lower MAE than "
      "gating by NeuroKit2's templatematch quality.")
    w("")
    w(f"| data set | chosen on | pulse_rate MAE (coverage) | Spearman ρ | ρ ≤ {QUALITY_SPEARMAN} "
      f"| MAE at {share} %, by quality | MAE at {share} %, by templatematch "
      "| quality gates better |")
    w("|---|---|---|---|---|---|---|---|")
    for name, _, df in sets:
        st = stats(df, "beat")
        rho = rank_correlation(df, "beat", "quality")
        if not st["mae"] > QUALITY_MAE_FLOOR:
            rank_ok = f"not needed (MAE ≤ {QUALITY_MAE_FLOOR})"
        else:
            rank_ok = "yes" if rho <= QUALITY_SPEARMAN else "NO"
        ours = gated_mae(df, "beat", "quality", GATED_SHARE)
        theirs = (gated_mae(df, "beat", "nk_q", GATED_SHARE)
                  if peers and "nk_q" in df else math.nan)
        better = "–" if math.isnan(theirs) else ("yes" if ours < theirs else "NO")
        w(f"| {name} | {'yes' if name in QUALITY_CHOSEN_ON else 'no (held out)'} | "
          f"{fmt(st['mae'])} ({pct(st['cover'])}) | {fmt(rho)} | {rank_ok} | {fmt(ours)} | "
          f"{fmt(theirs)} | {better} |")
    w("")
    return lines


def speed_lines() -> list[str]:
    """pulse_rate's cost against NeuroKit2's ppg_process, measured now."""
    import pulse_speed
    m = pulse_speed.measure()
    return ["## Cost of one pulse_rate analysis", "",
            f"One 10 s window at 30 Hz (bundled BIDMC record 18), timed from Python in this "
            f"run: pulse_rate through ctypes {1e6 * m['pulse_rate']:.0f} µs per call (call "
            f"overhead included), NeuroKit2 `ppg_process` {1e6 * m['neurokit2']:.0f} µs: "
            f"{fmt(m['ratio'], 0)}× faster. The analysis alone, in C++: "
            "`build/release/bench/bench_pulse` (BM_PulseRateWindow).", ""]


def finger_notes(finger) -> list[str]:
    lines = ["## The second kind of PPG: HeartPy's finger and ring recordings", ""]
    w = lines.append
    w("The shared `heartpy_ppg_examples` folder holds real PPG of another kind than the ICU "
      "finger clip of BIDMC: " + "; ".join(f"`{name}` ({what})" for name, _, _, _, _, what
                                          in finger_ppg.FILES) + ". They carry no "
      "annotations and no ECG, so the reference is built here by an independent detector "
      "at each file's own rate (100, 117, 100.4 and 32 Hz), not at 30 Hz: the systolic "
      "upstroke, i.e. the steepest rise of each beat in the 0.5 – 8 Hz band-passed signal "
      "(0.33 s refractory time, 40 % of the steepest rise within 1.5 s, parabolic "
      "refinement). A 10 s window's reference counts only when those beats are regular: at "
      "least five intervals, each within 30 % of their median, no missing beat at either "
      "end. The finger files are negated first (they are stored upside down). Each file is "
      "low-passed at 12 Hz and interpolated to 30 Hz; windows with missing samples (the "
      "ring's gaps) are left out, and a fresh Session is streamed over each stretch without "
      "gaps, one second at a time. The peers get the same upright 30 Hz windows; HeartPy's "
      "own published figures for these files come from the stored signals at their full "
      "rate (and, for the ring, after a band-pass), so its figures here are not those.")
    w("")
    reg = finger[finger["ref"].notna()]
    for name in list(dict.fromkeys(finger["record"])):
        part = finger[finger["record"] == name]
        rp = reg[reg["record"] == name]
        w(f"- `{name}`: {len(part)} windows, {len(rp)} with a regular reference "
          f"(reference mean {fmt(rp['ref'].mean(), 1)} per minute); pulse_rate rules: "
          + ", ".join(f"{rule} {n}" for rule, n in part["beat_rule"].value_counts().items())
          + f"; pulse_rate ×2/×3 on regular-reference windows: {harmonic_errors(rp, 'beat')}, "
          f"×½: {halved_errors(rp, 'beat')}; session ×2/×3: {harmonic_errors(rp, 'ours')}.")
    w("")
    return lines


def recipe_section(hr, finger, peers, plot_ok: bool) -> list[str]:
    lines = ["## Harmonic-safe heart rate and quality gating, in detail", ""]
    w = lines.append
    w("`pulse_rate` (the core's pulse-window analysis, called here through the C ABI of "
      "`orvane_tools.h`) checks beat sets found for the strongest line and its relations "
      "against each other for harmonics; its `quality` combines how alike neighbouring "
      "beats' waveforms are, the precision and regularity of their intervals, their coverage "
      "and the agreement of the chosen relation (docs/more-accurate-rates.md has the rules). "
      "It runs on exactly the windows above.")
    w("")
    lines += recipe_tables(hr, finger, peers)
    if plot_ok:
        w(f"![MAE against the share of windows kept]({GATING_PLOT})")
        w("")
    w(f"Cost: one `pulse_rate` call, through ctypes, took {fmt(float(hr['recipe_ms'].mean()))} ms "
      f"per 10 s window on average (median {fmt(float(hr['recipe_ms'].median()))} ms) "
      "during this run, against the session call's cost above.")
    w("")
    rules = hr.groupby("beat_rule")
    w("Which rule decided, BIDMC: " + "; ".join(
        f"{rule} {len(g)} windows (MAE {fmt(stats(g, 'beat')['mae'])})"
        for rule, g in sorted(rules, key=lambda item: -len(item[1]))) + ".")
    w("")
    w("### Per record (BIDMC heart rate)")
    w("")
    w(f"MAE / share of windows with an estimate; \"kept\": share of windows with quality "
      f"≥ {RECOMMENDED_THRESHOLD} and the pulse_rate MAE on them.")
    w("")
    cols = "| record | HR ref | pulse_rate | session |" + (" HeartPy | NeuroKit2 |" if peers else "")
    w(cols + " mean quality | kept | MAE kept | spectral only / no rhythm | notes |")
    w("|" + "---|" * (cols.count("|") - 1 + 5))
    for name in sorted(hr["record"].unique()):
        h = hr[hr["record"] == name]
        cells = [name, fmt(h["ref"].mean(), 1)]
        for col in ["beat", "ours"] + (["hp", "nk"] if peers else []):
            st = stats(h, col)
            cells.append(f"{fmt(st['mae'], 1)} / {pct(st['cover'])}")
        kept = h[(h["quality"] >= RECOMMENDED_THRESHOLD) & h["beat"].notna()]
        cells += [fmt(h["quality"].mean()), pct(len(kept) / len(h)),
                  fmt(stats(kept, "beat")["mae"], 1),
                  str(int(h["beat_rule"].isin(["spectral only", "no rhythm"]).sum())),
                  h["notes"].iloc[0]]
        w("| " + " | ".join(cells) + " |")
    w("")
    if peers:
        w("### Where pulse_rate still loses, and why")
        w("")
        losing = []
        for name in sorted(hr["record"].unique()):
            h = hr[hr["record"] == name]
            b, p_ = stats(h, "beat")["mae"], stats(h, "hp")["mae"]
            if b > p_ + 0.3:
                big = h[(h["beat"] - h["ref"]).abs() > 5]
                losing.append((name, b, p_, len(big), float((big["quality"] < RECOMMENDED_THRESHOLD)
                                                           .mean()) if len(big) else math.nan,
                               h["notes"].iloc[0], float(h["spectral_conf"].mean())))
        if not losing:
            w("No record where HeartPy's MAE is more than 0.3 bpm below pulse_rate's.")
        else:
            w("Records where HeartPy's MAE is more than 0.3 bpm below pulse_rate's (pulse_rate / "
              "HeartPy MAE; windows more than 5 bpm off and the share of them that quality "
              f"< {RECOMMENDED_THRESHOLD} removes; mean spectral confidence; notes):")
            w("")
            for name, b, p_, nbig, share, notes, conf in losing:
                w(f"- {name}: {fmt(b)} / {fmt(p_)}; {nbig} windows > 5 bpm off, "
                  f"{pct(share)} of them gated out; spectral confidence {fmt(conf)}"
                  + (f"; {notes}" if notes else ""))
            w("")
        irr, reg = hr[hr["irregular"]], hr[~hr["irregular"]]
        w(f"On regular-rhythm records pulse_rate's MAE is {fmt(stats(reg, 'beat')['mae'])} "
          f"(HeartPy {fmt(stats(reg, 'hp')['mae'])}); on irregular ones "
          f"{fmt(stats(irr, 'beat')['mae'])} (HeartPy {fmt(stats(irr, 'hp')['mae'])}). "
          "Why it still loses: (1) in an irregular rhythm some beats are too weak or too "
          "early to make a pulse (the monitor counts them from the ECG), so any PPG count "
          "runs low, and which weak waves a detector takes decides the error; pulse_rate's "
          "regularity score, and so the quality, is low there, which is what gating uses. "
          "(2) Where the PPG sits at its limit or goes flat for seconds, a 10 s window holds "
          "only a few beats, and a single extra or missed wave moves the mean interval by "
          "10 % or more.")
        w("")
    return lines


def list_records(w, items, header: str, none_text: str) -> None:
    """Writes (record, MAEs, confidence, notes) items under a header."""
    if not items:
        w(none_text)
        return
    w(header)
    for name, maes, conf, notes in items:
        w(f"  - {name}: {' / '.join(fmt(m, 1) for m in maes)}, confidence {fmt(conf)}"
          + (f"; {notes}" if notes else ""))


def discussion(hr, rr, hrv, peers) -> list[str]:
    """Where a peer does better, with the figures that explain it."""
    lines = ["## Where a peer is more accurate, and why", ""]
    w = lines.append
    if not peers:
        w("Peers were not run (--no-peers, or neither NeuroKit2 nor HeartPy is installed).")
        return lines

    def mae(df, col, ref="ref"):
        return stats(df, col, ref)["mae"]

    ours_hr, nk_hr_, hp_hr_ = mae(hr, "ours"), mae(hr, "nk"), mae(hr, "hp")
    worse_hr = []
    for name in sorted(hr["record"].unique()):
        h = hr[hr["record"] == name]
        best = min(mae(h, "nk"), mae(h, "hp"))
        if mae(h, "ours") > best + 1.0:
            worse_hr.append((name, [mae(h, "ours"), mae(h, "nk"), mae(h, "hp")],
                             h["spectral_conf"].mean(), h["notes"].iloc[0]))
    w(f"- Heart rate overall: orvane_core MAE {fmt(ours_hr)} bpm, NeuroKit2 {fmt(nk_hr_)}, "
      f"HeartPy {fmt(hp_hr_)}.")
    list_records(w, worse_hr, "  Records where a peer beats us by more than 1 bpm (ours / "
                 "NeuroKit2 / HeartPy MAE, our mean spectral confidence, notes):",
                 "  No record where a peer beats us by more than 1 bpm.")
    # The same error split by rhythm.
    irr = hr[hr["irregular"]]
    reg = hr[~hr["irregular"]]
    w(f"  On regular-rhythm records our HR MAE is {fmt(mae(reg, 'ours'))} bpm (NeuroKit2 "
      f"{fmt(mae(reg, 'nk'))}, HeartPy {fmt(mae(reg, 'hp'))}); on irregular ones "
      f"{fmt(mae(irr, 'ours'))} (NeuroKit2 {fmt(mae(irr, 'nk'))}, HeartPy "
      f"{fmt(mae(irr, 'hp'))}).")
    if worse_hr:
        example = " (record 40 does this repeatedly)" if any(
            item[0] == "40" for item in worse_hr) else ""
        w("  Why: the session's heart rate is the strongest line of the spectrum of a 10 s "
          "window, while the peers count beats. (1) With irregular beat intervals the pulse "
          "energy spreads over many bins and the strongest one can lie well away from the "
          "mean beat rate. (2) A PPG that drops to its limit or goes flat for a few "
          f"seconds{example} puts a large low-frequency step into a 10 s window; the "
          "strongest line then sits near the bottom of the 40 – 220 bpm band, whereas a "
          "beat count only loses the beats of the gap.")
    big = hr[(hr["ours"] - hr["ref"]).abs() > 10]
    if len(big):
        w(f"  Of our {len(big)} heart-rate windows more than 10 bpm off the monitor, "
          f"{pct(float((big['spectral_conf'] < 0.5).mean()))} have a spectral confidence below "
          f"0.5, and {pct(float((big['ours'] < big['ref']).mean()))} are below the "
          "reference. The session reports the input confidence instead (see the confidence "
          "table above).")
    w("")
    ours_rr, nk_rr_, hp_rr_ = mae(rr, "ours"), mae(rr, "nk"), mae(rr, "hp")
    w(f"- Respiratory rate overall: orvane_core MAE {fmt(ours_rr)} /min, NeuroKit2 "
      f"{fmt(nk_rr_)}, HeartPy (from PPG) {fmt(hp_rr_)}.")
    worse_rr = []
    for name in sorted(rr["record"].unique()):
        r = rr[rr["record"] == name]
        if mae(r, "ours") > mae(r, "nk") + 1.0:
            worse_rr.append((name, [mae(r, "ours"), mae(r, "nk")], r["spectral_conf"].mean(),
                             r["notes"].iloc[0]))
    list_records(w, worse_rr, "  Records where NeuroKit2 beats us by more than 1 /min (ours / "
                 "NeuroKit2 MAE, our mean spectral confidence, notes):",
                 "  No record where NeuroKit2 beats us by more than 1 /min.")
    clipped = rr[rr["clipped"]]
    unclipped = rr[~rr["clipped"]]
    if len(clipped) and len(unclipped):
        w(f"  On records whose RESP is clipped for 30 % or more of the samples our MAE is "
          f"{fmt(mae(clipped, 'ours'))} (NeuroKit2 {fmt(mae(clipped, 'nk'))}) against "
          f"{fmt(mae(unclipped, 'ours'))} (NeuroKit2 {fmt(mae(unclipped, 'nk'))}) elsewhere"
          + (": clipping, which squares the breath wave, does not hurt the spectral estimate "
             "here, since the fundamental of a square wave stays its strongest line."
             if mae(clipped, "ours") <= mae(unclipped, "ours") else
             ": a clipped, nearly square breath wave moves power into harmonics, which the "
             "strongest-line rule can pick."))
    hard = [n for n in sorted(rr["record"].unique())
            if mae(rr[rr["record"] == n], "ours") > 1.5]
    if hard:
        w("  Our larger respiratory errors (record MAE above 1.5 /min), with the two "
          "annotators' whole-record rates: " + "; ".join(
              f"{n}: {fmt(mae(rr[rr['record'] == n], 'ours'), 1)} "
              f"({fmt(rr[rr['record'] == n]['ann1'].iloc[0], 1)} vs "
              f"{fmt(rr[rr['record'] == n]['ann2'].iloc[0], 1)})" for n in hard)
          + ". Where the annotators themselves differ, the reference is uncertain by about "
          "as much; a 30 s spectrum also reports one rate per window, so breathing whose "
          "rate changes within the window is averaged.")
    w("")
    regular = hrv[~hrv["irregular"]]
    hrv_worse = 0
    for vid, _, _, _, label, unit in HRV_METRICS:
        part = regular[regular["metric"] == vid]
        o, n, p = mae(part, "ours"), mae(part, "nk"), mae(part, "hp")
        best = min(x for x in (n, p) if not math.isnan(x)) if not (math.isnan(n) and
                                                                   math.isnan(p)) else math.nan
        if not math.isnan(best) and o > best:
            hrv_worse += 1
            who = "NeuroKit2" if best == n else "HeartPy"
            w(f"- {label}: {who} is closer to the ECG on regular records (MAE {fmt(best)} "
              f"against our {fmt(o)} {unit}; our coverage "
              f"{pct(stats(part, 'ours')['cover'])}).")
    if not hrv_worse:
        w("- HRV: on the regular records neither peer is closer to the ECG than orvane_core "
          "on any of the five metrics (MAE; coverage differs for SD1/SD2, below).")
    sd = regular[regular["metric"] == "hrv_sd1sd2"]
    if len(sd):
        w(f"- SD1/SD2: the session accepts values within 0 … 1 only; on the regular records "
          f"the ECG's own SD1/SD2 exceeds 1 in {pct(float((sd['ref'] > 1).mean()))} of the "
          f"windows, and our coverage is {pct(stats(sd, 'ours')['cover'])}.")
        w("")
    w("HRV from a 30 Hz PPG is limited by beat timing: one sample is 33 ms, so beat-to-beat "
      "differences (RMSSD, pNN50, SD1) depend on how each tool interpolates the peak "
      "position, and a 60 s window holds only 60 to 120 beats, which makes LF/HF "
      "(0.04 – 0.15 Hz band: 2 to 9 cycles per window) a noisy number for every tool. "
      "The session also drops LF/HF values above 10.")
    return lines


PAGE_BEGIN = "<!-- measured tables: written by bench/accuracy.py, do not edit by hand -->"
PAGE_END = "<!-- end of measured tables -->"


def update_page(page: Path, tables: list[str], args, plot_ok: bool) -> None:
    """Rewrites the block between the markers of the recipe page, if it has
    them, with the tables of this run."""
    if not page.exists():
        return
    text = page.read_text()
    if PAGE_BEGIN not in text or PAGE_END not in text:
        return
    head, rest = text.split(PAGE_BEGIN, 1)
    _, tail = rest.split(PAGE_END, 1)
    block = [PAGE_BEGIN, "",
             "Measured by `build/venv/bin/python bench/accuracy.py"
             + (f" --records {' '.join(args.records)}" if args.records else "") + "` on "
             + time.strftime("%Y-%m-%d") + "."]
    block += [""] + [line.replace("####", "###", 1) if line.startswith("####") else line
                     for line in tables]
    if plot_ok:
        block += [f"![MAE against the share of windows kept]({GATING_PLOT})", ""]
    block.append(PAGE_END)
    page.write_text(head + "\n".join(block) + tail)


def main() -> int:
    parser = argparse.ArgumentParser(description="orvane_core accuracy on real recordings")
    parser.add_argument("--data", type=Path, required=True,
                        help="folder holding bidmc/, heartpy_ppg_examples/ and "
                             "neurokit_bio_resting/")
    parser.add_argument("--records", nargs="*", help="record numbers, e.g. 01 18 (default all)")
    parser.add_argument("--step", type=int, default=10, help="seconds between HR/RR windows")
    parser.add_argument("--hrv-step", type=int, default=30, help="seconds between HRV windows")
    parser.add_argument("--no-peers", action="store_true", help="skip NeuroKit2 and HeartPy")
    parser.add_argument("--out", type=Path, default=DEFAULT_OUT)
    parser.add_argument("--no-finger", action="store_true",
                        help="skip the HeartPy finger/ring and NeuroKit resting recordings")
    parser.add_argument("--robustness-step", type=float, default=30.0,
                        help="seconds between BIDMC windows of the robustness suite (0: skip)")
    parser.add_argument("--page", type=Path, default=None,
                        help="a page whose measured block (between its markers) is rewritten")
    args = parser.parse_args()

    bidmc = args.data / BIDMC_DIR
    if not (bidmc / "records_summary.csv").exists():
        sys.exit(f"BIDMC data not found in {bidmc}; pass the shared data folder as --data DIR.")
    peers = not args.no_peers and (nk is not None or hp is not None)
    if not args.no_peers and (nk is None or hp is None):
        missing = [n for n, m in (("neurokit2", nk), ("heartpy", hp)) if m is None]
        print(f"note: {', '.join(missing)} not installed; their columns stay empty. "
              f"Install with: {PEERS_HINT}", file=sys.stderr)
    env_lines = environment(PEER_PACKAGES)
    summary, qc = read_tables(bidmc)
    names = args.records or sorted(summary)
    started = time.perf_counter()
    frames = {"hr": [], "rr": [], "hrv": []}
    per_record_ms = []
    for name in names:
        t0 = time.perf_counter()
        rec = load_record(bidmc, name, summary, qc)
        rows = run_record(rec, args.step, args.hrv_step, peers)
        per_record_ms.append(rows.pop("ms_per_call"))
        for key, value in rows.items():
            df = pd.DataFrame(value)
            df["notes"] = record_notes(rec.info)
            df["irregular"] = rec.info.get("rr_outlier_frac", 0) >= IRREGULAR_OUTLIER_FRAC
            df["clipped"] = rec.info.get("resp_sat_frac", 0) >= 0.3
            df["ann1"] = rec.info.get("rr_ann1_bpm", math.nan)
            df["ann2"] = rec.info.get("rr_ann2_bpm", math.nan)
            frames[key].append(df)
        h = frames["hr"][-1]
        r = frames["rr"][-1]
        print(f"record {name}: HR MAE {fmt(stats(h, 'ours')['mae'])} bpm, RR MAE "
              f"{fmt(stats(r, 'ours')['mae'])} /min ({time.perf_counter() - t0:.1f} s)",
              flush=True)
    hr, rr, hrv = (pd.concat(frames[k], ignore_index=True) for k in ("hr", "rr", "hrv"))
    finger = resting = None
    if not args.no_finger and (args.data / RESTING_DIR / RESTING_FILE).exists():
        resting = run_resting(args.data / RESTING_DIR, 5, peers)
    if not args.no_finger and (args.data / FINGER_DIR).exists():
        t0 = time.perf_counter()
        finger = run_finger(finger_ppg.load(args.data / FINGER_DIR), 5, peers)
        print(f"finger and ring PPG: {len(finger)} windows, pulse_rate MAE "
              f"{fmt(stats(finger[finger['ref'].notna()], 'beat')['mae'])} bpm "
              f"({time.perf_counter() - t0:.1f} s)", flush=True)
    robust = []
    if args.robustness_step > 0:
        import robustness
        robust = robustness.report_lines(robustness.collect(args.data, args.robustness_step),
                                         args.robustness_step, "##")
    plot_ok = gating_plot(args.out.parent / GATING_PLOT, hr, finger)
    elapsed = time.perf_counter() - started
    lines = write_report(args.out, hr, rr, hrv, per_record_ms, args, elapsed, peers,
                         env_lines, finger, plot_ok, resting, robust)
    if args.page is not None:
        update_page(args.page, recipe_tables(hr, finger, peers), args, plot_ok)
    start = lines.index("## Summary")
    print("\n".join(lines[start:start + 20]))
    print(f"\nreport written to {args.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
