# SPDX-License-Identifier: Apache-2.0
"""Many recordings on all cores with a fork-based multiprocessing pool: the
path without extra dependencies.

Each worker process builds its own Session per recording and returns plain
data (dicts of floats and strings): the module's objects cannot be pickled,
and every call holds the interpreter lock, so threads would share one core.
Forked workers inherit the parent's imported modules, so no worker pays the
import again (a spawn-based pool would re-import NumPy in every worker).

    build/venv/bin/python examples/batch_pool.py                # 31 BIDMC records, 2 workers
    build/venv/bin/python examples/batch_pool.py --workers 1 --limit 4
"""
from __future__ import annotations

import argparse
import gzip
import multiprocessing
import sys
import time
from pathlib import Path
from typing import Any, Dict, List

import numpy as np

import orvane_core as oc

REPO = Path(__file__).resolve().parents[1]
BIDMC = REPO.parent / "shared" / "data" / "bidmc"
SOURCE_HZ = 125.0   # BIDMC signals
FPS = 30.0          # the frame rate of a camera pipeline
VITALS = ["heart_rate", "respiratory_rate", "hrv_sdnn", "hrv_rmssd", "ie_ratio"]


def record_paths(folder: Path = BIDMC) -> List[Path]:
    """The BIDMC signal files, in record order."""
    return sorted(folder.glob("bidmc_*_Signals.csv.gz"))


def load_record(path: Path) -> Dict[str, np.ndarray]:
    """PPG (PLETH) and impedance respiration (RESP) of one record, resampled
    from 125 Hz to 30 Hz by linear interpolation, as float32."""
    with gzip.open(path, "rt") as f:
        header = f.readline().strip().split(",")
        table = np.loadtxt(f, delimiter=",", dtype=np.float64, ndmin=2)
    columns = {name: table[:, i] for i, name in enumerate(header)}
    n = len(table)
    source_t = np.arange(n) / SOURCE_HZ
    t = np.arange(int((n - 1) / SOURCE_HZ * FPS) + 1) / FPS
    return {
        "t": t,
        "ppg": np.interp(t, source_t, columns["PLETH"]).astype(np.float32),
        "resp": np.interp(t, source_t, columns["RESP"]).astype(np.float32),
    }


def session_config() -> oc.SessionConfig:
    return oc.SessionConfig(model_name="bidmc-reference", supported_vitals=VITALS,
                            fps_target=FPS, input_size=40, n_inputs=4, roi_method="face")


def analyse_record(path: Path) -> Dict[str, Any]:
    """Streams one record to a fresh Session in one-second batches, as a live
    host would, and returns plain data: per-second heart and respiratory
    rate, the last value of every vital and the time spent."""
    start, cpu_start = time.perf_counter(), time.process_time()
    rec = load_record(Path(path))
    session = oc.Session(session_config())
    step = int(FPS)
    seconds: List[float] = []
    hr: List[float] = []
    rr: List[float] = []
    last: Dict[str, float] = {}
    for lo in range(0, len(rec["t"]), step):
        hi = min(lo + step, len(rec["t"]))
        ones = [1.0] * (hi - lo)
        batch = oc.SessionInput(
            face=None,
            signals={"ppg": oc.SignalInput(rec["ppg"][lo:hi], ones),
                     "resp": oc.SignalInput(rec["resp"][lo:hi], ones)},
            timestamp=rec["t"][lo:hi],
        )
        vitals = session.process(batch, "Incremental").vitals
        seconds.append(float(rec["t"][hi - 1]))
        hr.append(vitals["heart_rate"].value if "heart_rate" in vitals else float("nan"))
        rr.append(vitals["respiratory_rate"].value if "respiratory_rate" in vitals
                  else float("nan"))
        last.update({k: v.value for k, v in vitals.items()})
    return {"record": Path(path).name.split("_Signals")[0], "frames": len(rec["t"]),
            "seconds": seconds, "heart_rate": hr, "respiratory_rate": rr, "last": last,
            "elapsed_s": time.perf_counter() - start,
            "cpu_s": time.process_time() - cpu_start}


def run_pool(paths: List[Path], workers: int) -> List[Dict[str, Any]]:
    """analyse_record over paths on `workers` forked processes, in order."""
    context = multiprocessing.get_context("fork")
    with context.Pool(processes=workers) as pool:
        # chunksize 1: records take similar time, and this keeps both
        # workers busy until the end of a short list.
        return pool.map(analyse_record, paths, chunksize=1)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--workers", type=int, default=2)
    parser.add_argument("--limit", type=int, default=None, help="first N records only")
    args = parser.parse_args()
    paths = record_paths()[: args.limit]
    if not paths:
        print(f"no BIDMC records in {BIDMC}", file=sys.stderr)
        return 1
    start = time.perf_counter()
    results = run_pool(paths, args.workers)
    wall = time.perf_counter() - start
    for r in results:
        print(f"{r['record']}: last HR {r['last'].get('heart_rate', float('nan')):6.1f}"
              f"  RR {r['last'].get('respiratory_rate', float('nan')):5.1f}"
              f"  ({r['elapsed_s']:.2f} s in its worker)")
    print(f"{len(results)} records on {args.workers} workers in {wall:.1f} s"
          f" ({len(results) / wall:.2f} records/s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
