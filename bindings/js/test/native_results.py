#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Runs the bundled recording through the native C ABI (liborvane_core.so,
through ctypes as the C ABI tests do) and writes every call's argument and
result bytes, for the JavaScript tests to hold the WebAssembly module to.

The run (the JavaScript side repeats it from the same CSV):
  stream  a Session fed one-second batches; every 60th call asks for a
          10-second Windowed result, the others are Incremental;
  global  one Global call over the whole recording with rolling vitals.

Output: a sequence of entries, each a 1-byte tag length, the tag (ASCII), a
4-byte little-endian length and that many bytes. Tags: "config", "input",
"mode", "result", in call order.

    ORVANE_CORE_LIB=build/release/src/ffi/liborvane_core.so \\
      python bindings/js/test/native_results.py OUT [--time]

With --time it also prints the native time of each process call of the
stream (mean and median, ms), measured around the C call alone.
"""
import gzip
import statistics
import struct
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(ROOT / "tests" / "cabi"))

import abi  # noqa: E402  (after the path it lives on)
from abi import (boolean, f32, f64, fn, mapping, option, seq, string, take,  # noqa: E402
                 u64, waveform_mode)

RECORDING = ROOT / "examples" / "data" / "bidmc_18_30hz.csv.gz"
FPS = 30
VITALS = ["heart_rate", "respiratory_rate", "hrv_sdnn", "hrv_rmssd", "hrv_pnn50", "hrv_lfhf",
          "hrv_sd1sd2", "ppg_waveform", "respiratory_waveform"]
WAVEFORMS = ["ppg_waveform", "respiratory_waveform"]


def load():
    t, ppg, resp = [], [], []
    with gzip.open(RECORDING, "rt") as f:
        next(f)
        for line in f:
            a, b, c = line.split(",")
            t.append(float(a))
            ppg.append(float(b))
            resp.append(float(c))
    return t, ppg, resp


def config(rolling):
    return (string("bidmc-reference") + seq(string, VITALS) + option(lambda v: seq(string, v), WAVEFORMS)
            + f32(FPS) + u64(72) + u64(4) + string("face") + option(boolean, rolling))


def batch(t, ppg, resp, lo, hi):
    signal = lambda xs: seq(f32, xs) + seq(f32, [1.0] * len(xs))
    signals = [("ppg_waveform", ppg[lo:hi]), ("respiratory_waveform", resp[lo:hi])]
    return b"\x00" + mapping(signal, signals) + seq(f64, t[lo:hi])


def stream_mode(call):
    return waveform_mode("Windowed", 10.0) if call % 60 == 59 else waveform_mode("Incremental")


def main():
    out_path, timing = Path(sys.argv[1]), "--time" in sys.argv[2:]
    t, ppg, resp = load()
    entries, times = [], []

    def process(session, data, mode):
        entries.extend([("input", data), ("mode", mode)])
        status = abi.CallStatus()
        args = (fn("clone_session", session), abi.to_buffer(data), abi.to_buffer(mode))
        start = time.perf_counter()
        result = abi.LIB.hbind_orvane_core_fn_method_session_process(*args, status)
        times.append(time.perf_counter() - start)
        assert status.code == 0
        entries.append(("result", take(result)))

    entries.append(("config", config(None)))
    session = fn("constructor_session_new", entries[-1][1])
    for call, lo in enumerate(range(0, len(t), FPS)):
        process(session, batch(t, ppg, resp, lo, min(lo + FPS, len(t))), stream_mode(call))
    fn("free_session", session)
    stream_times = list(times)

    entries.append(("config", config(True)))
    session = fn("constructor_session_new", entries[-1][1])
    process(session, batch(t, ppg, resp, 0, len(t)), waveform_mode("Global"))
    fn("free_session", session)

    with open(out_path, "wb") as f:
        for tag, data in entries:
            f.write(bytes([len(tag)]) + tag.encode() + struct.pack("<I", len(data)) + data)
    if timing:
        print(f"native: {len(stream_times)} stream calls, mean "
              f"{1e3 * statistics.mean(stream_times):.4f} ms, median "
              f"{1e3 * statistics.median(stream_times):.4f} ms; global call "
              f"{1e3 * times[-1]:.1f} ms")


if __name__ == "__main__":
    main()
