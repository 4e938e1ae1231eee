# SPDX-License-Identifier: Apache-2.0
"""Many recordings, and many live streams, on Ray.

Two patterns, both with plain data crossing process boundaries (the
module's objects cannot be pickled):

- one Ray task per recording: the task builds its own Session and returns a
  dict (analyse_record of batch_pool.py);
- one Ray actor per group of live streams: the actor owns one Session per
  stream id and answers each one-second batch with a dict of vitals. A
  Session is stateful, so all batches of one stream must reach the same
  actor; grouping streams bounds the number of processes.

Ray is an optional extra, never needed by `import orvane_core`; this script
installs it into the running environment when it is missing (--no-install
to refuse).

    build/venv/bin/python examples/batch_ray.py                 # bundled record, 2 CPUs
    build/venv/bin/python examples/batch_ray.py --data DIR --cpus 2 --limit 4

Recordings as in batch_pool.py: the BIDMC record bundled in examples/data by
default; --data DIR takes the CSV folder of the full BIDMC PPG and
Respiration Dataset (https://physionet.org/content/bidmc/1.0.0/,
bidmc_NN_Signals.csv).
"""
from __future__ import annotations

import argparse
import importlib
import os
import subprocess
import sys
import time
from pathlib import Path
from typing import Any, Dict, List

EXAMPLES = str(Path(__file__).resolve().parent)
sys.path.insert(0, EXAMPLES)
import batch_pool  # noqa: E402  (record loading and per-record analysis)

import orvane_core as oc  # noqa: E402


def import_ray(install: bool = True) -> Any:
    try:
        return importlib.import_module("ray")
    except ImportError:
        if not install:
            raise
    subprocess.run([sys.executable, "-m", "pip", "install", "-q", "ray"], check=True)
    return importlib.import_module("ray")


def start_ray(ray: Any, cpus: int) -> None:
    """ray.init for this machine. Workers are separate processes that import
    the task's module by name, so they get this folder on their path."""
    path = os.environ.get("PYTHONPATH", "")
    if EXAMPLES not in path.split(os.pathsep):
        os.environ["PYTHONPATH"] = os.pathsep.join(p for p in (EXAMPLES, path) if p)
    ray.init(num_cpus=cpus, include_dashboard=False, logging_level="ERROR",
             log_to_driver=False)


# --8<-- [start:ray_patterns]
class StreamGroup:
    """Owns one Session per live stream of its group. Wrapped with
    ray.remote(...) below; usable without Ray as a plain class."""

    def __init__(self) -> None:
        self.sessions: Dict[str, oc.Session] = {}

    def push(self, stream_id: str, timestamps: List[float], ppg: List[float],
             resp: List[float]) -> Dict[str, Any]:
        session = self.sessions.get(stream_id)
        if session is None:
            session = self.sessions[stream_id] = oc.Session(batch_pool.session_config())
        ones = [1.0] * len(timestamps)
        batch = oc.SessionInput(None, {"ppg": oc.SignalInput(ppg, ones),
                                       "resp": oc.SignalInput(resp, ones)}, timestamps)
        vitals = session.process(batch, "Incremental").vitals
        return {"stream": stream_id, "t": timestamps[-1] if timestamps else None,
                "vitals": {k: (v.value, v.confidence) for k, v in vitals.items()}}

    def close(self, stream_id: str) -> None:
        self.sessions.pop(stream_id, None)


def run_tasks(ray: Any, paths: List[Path]) -> List[Dict[str, Any]]:
    """analyse_record as one Ray task per recording, results in input order."""
    task = ray.remote(num_cpus=1)(batch_pool.analyse_record)
    summaries: List[Dict[str, Any]] = ray.get([task.remote(str(p)) for p in paths])
    return summaries


def run_streams(ray: Any, paths: List[Path], groups: int, seconds: int) -> Dict[str, Any]:
    """Replays the recordings as live streams, one-second batches, spread over
    `groups` StreamGroup actors (stream i goes to actor i % groups)."""
    actor_class = ray.remote(num_cpus=1)(StreamGroup)
    actors = [actor_class.remote() for _ in range(groups)]
    records = {batch_pool.record_name(p): batch_pool.load_record(p) for p in paths}
    step = int(batch_pool.FPS)
    latest: Dict[str, Any] = {}
    for second in range(seconds):
        lo, hi = second * step, (second + 1) * step
        pending = []
        for i, (name, rec) in enumerate(records.items()):
            if hi > len(rec["t"]):
                continue
            pending.append(actors[i % groups].push.remote(
                name, rec["t"][lo:hi].tolist(), rec["ppg"][lo:hi].tolist(),
                rec["resp"][lo:hi].tolist()))
        for answer in ray.get(pending):   # one round trip per second of video
            latest[answer["stream"]] = answer
    return latest


# --8<-- [end:ray_patterns]


def main() -> int:
    parser = argparse.ArgumentParser(description=(__doc__ or "").split("\n\n")[0])
    parser.add_argument("--cpus", type=int, default=2)
    parser.add_argument("--limit", type=int, default=None, help="first N records only")
    parser.add_argument("--stream-seconds", type=int, default=60)
    parser.add_argument("--no-install", action="store_true")
    parser.add_argument("--data", type=Path, default=batch_pool.BUNDLED,
                        help="folder of BIDMC CSV files (default: the record in examples/data)")
    args = parser.parse_args()
    ray = import_ray(install=not args.no_install)
    paths = batch_pool.record_paths(args.data)[: args.limit]
    if not paths:
        print(f"no BIDMC records in {args.data} (expected bidmc_NN_Signals.csv[.gz])",
              file=sys.stderr)
        return 1
    start_ray(ray, args.cpus)
    try:
        start = time.perf_counter()
        results = run_tasks(ray, paths)
        wall = time.perf_counter() - start
        for r in results:
            print(f"{r['record']}: last HR {r['last'].get('heart_rate', float('nan')):6.1f}"
                  f"  RR {r['last'].get('respiratory_rate', float('nan')):5.1f}")
        print(f"tasks: {len(results)} records on {args.cpus} CPUs in {wall:.1f} s"
              f" ({len(results) / wall:.2f} records/s, first call includes worker start)")
        start = time.perf_counter()
        latest = run_streams(ray, paths[:4], groups=args.cpus, seconds=args.stream_seconds)
        wall = time.perf_counter() - start
        for name, answer in sorted(latest.items()):
            hr = answer["vitals"].get("heart_rate", (float("nan"), 0.0))[0]
            print(f"stream {name} at {answer['t']:.1f} s: HR {hr:.1f}")
        print(f"actors: {len(latest)} live streams x {args.stream_seconds} s on "
              f"{args.cpus} actors in {wall:.1f} s")
    finally:
        ray.shutdown()
    return 0


if __name__ == "__main__":
    sys.exit(main())
