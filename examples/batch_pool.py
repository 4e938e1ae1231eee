# SPDX-License-Identifier: Apache-2.0
"""Many recordings on all cores with a fork-based multiprocessing pool: the
path without extra dependencies.

Each worker process builds its own Session per recording and returns plain
data (dicts of floats and strings): the module's objects cannot be pickled,
and every call holds the interpreter lock, so threads would share one core.
Forked workers inherit the parent's imported modules, so no worker pays the
import again (a spawn-based pool would re-import NumPy in every worker).

    build/venv/bin/python examples/batch_pool.py                  # the bundled record
    build/venv/bin/python examples/batch_pool.py --data DIR --workers 2 --limit 4

Recordings: by default the one bundled in examples/data (BIDMC record 18,
already at 30 Hz, bidmc_18_30hz.csv.gz). The full set is the BIDMC PPG and
Respiration Dataset (53 ICU recordings of 8 min at 125 Hz, ODC-By 1.0) from
PhysioNet, https://physionet.org/content/bidmc/1.0.0/ : pass its CSV folder
with --data DIR, which holds bidmc_01_Signals.csv, bidmc_02_Signals.csv, ...
(gzipped copies, .csv.gz, work too) with PLETH and RESP columns.
"""
from __future__ import annotations

import argparse
import gzip
import multiprocessing
import sys
import time
from pathlib import Path
from typing import TYPE_CHECKING, Any, Dict, List

if TYPE_CHECKING:  # the stub's closed set of vital names, for annotations only
    from orvane_core import _VitalId

import numpy as np

import orvane_core as oc

BUNDLED = Path(__file__).resolve().parent / "data"
SOURCE_HZ = 125.0   # BIDMC signals
FPS = 30.0          # the frame rate of a camera pipeline
VITALS: "List[_VitalId]" = ["heart_rate", "respiratory_rate", "hrv_sdnn", "hrv_rmssd", "ie_ratio"]
FULL_SET = ("bidmc_*_Signals.csv", "bidmc_*_Signals.csv.gz")   # 125 Hz, PhysioNet's CSV
RESAMPLED = ("bidmc_*_30hz.csv.gz",)                          # 30 Hz, examples/data


def record_paths(folder: Path = BUNDLED) -> List[Path]:
    """The BIDMC signal files of a folder, in record order: the full set's
    125 Hz files when it holds them, else the 30 Hz excerpts bundled here."""
    for patterns in (FULL_SET, RESAMPLED):
        found = sorted(p for pattern in patterns for p in folder.glob(pattern))
        if found:
            return found
    return []


def record_name(path: Path) -> str:
    """'bidmc_18' for bidmc_18_Signals.csv.gz or bidmc_18_30hz.csv.gz."""
    return "_".join(Path(path).name.split("_")[:2])


def read_table(path: Path) -> Dict[str, np.ndarray]:
    """The columns of a CSV file (gzipped or not) by header name."""
    opener: Any = gzip.open if path.suffix == ".gz" else open
    with opener(path, "rt") as f:
        header = [name.strip() for name in f.readline().split(",")]
        table = np.loadtxt(f, delimiter=",", dtype=np.float64, ndmin=2)
    return {name: table[:, i] for i, name in enumerate(header)}


def load_record(path: Path) -> Dict[str, np.ndarray]:
    """PPG (PLETH) and impedance respiration (RESP) of one record at 30 Hz as
    float32, with the times in seconds. A 125 Hz file of the full set is
    resampled by linear interpolation; a bundled file is at 30 Hz already."""
    path = Path(path)
    columns = read_table(path)
    if "time_s" in columns:
        return {"t": columns["time_s"], "ppg": columns["ppg"].astype(np.float32),
                "resp": columns["resp"].astype(np.float32)}
    n = len(columns["PLETH"])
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
    return {"record": record_name(path), "frames": len(rec["t"]),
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
    parser = argparse.ArgumentParser(description=(__doc__ or "").split("\n\n")[0])
    parser.add_argument("--workers", type=int, default=2)
    parser.add_argument("--limit", type=int, default=None, help="first N records only")
    parser.add_argument("--data", type=Path, default=BUNDLED,
                        help="folder of BIDMC CSV files (default: the record in examples/data)")
    args = parser.parse_args()
    paths = record_paths(args.data)[: args.limit]
    if not paths:
        print(f"no BIDMC records in {args.data} (expected bidmc_NN_Signals.csv[.gz])",
              file=sys.stderr)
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
