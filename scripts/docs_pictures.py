# SPDX-License-Identifier: Apache-2.0
"""Draws the two pictures of the guide from the library's own answers:

- docs/img/modes_timeline.png: which frames a session stores and which each
  call returns, for a run of Incremental, Windowed and Global calls;
- docs/img/roi_geometry.png: the ROI of every method for one face box, the
  Apple Vision box conversion and clipping to the frame.

Needs matplotlib (an optional extra; `bash scripts/docs.sh --pictures`
installs it).

    build/venv/bin/python scripts/docs_pictures.py
"""
from __future__ import annotations

import sys
from pathlib import Path

import numpy as np

import orvane_core as oc

REPO = Path(__file__).resolve().parents[1]
IMG = REPO / "docs" / "img"
FPS = 10.0   # a low frame rate keeps the picture readable; the rules scale with it


def batch(t0: float, t1: float) -> oc.SessionInput:
    """Frames from t0 to t1 inclusive at FPS, one pulse-like signal."""
    t = np.round(np.arange(round(t0 * FPS), round(t1 * FPS) + 1) / FPS, 6)
    ppg = np.sin(2 * np.pi * 1.2 * t).astype(np.float32)
    return oc.SessionInput(None, {"ppg": oc.SignalInput(ppg, np.ones(len(t)))}, t)


def modes_timeline(path: Path) -> None:
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    session = oc.Session(oc.SessionConfig("demo", ["heart_rate"], FPS, 40, 4, "face"))
    calls = [
        ("frames 0–30 s", batch(0, 30), "Incremental"),
        ("frames 28–50 s\n(2 s sent again)", batch(28, 50), "Incremental"),
        ("frames 50–80 s", batch(50, 80), "Incremental"),
        ("no new frames", oc.SessionInput(None, {}, []), ("Windowed", 10.0)),
        ("no new frames", oc.SessionInput(None, {}, []), "Global"),
        ("frames 80–95 s", batch(80, 95), "Incremental"),
        ("frames 95–100 s", batch(95, 100), "Global"),
    ]
    rows = []
    for label, inp, mode in calls:
        sent = (inp.timestamp[0], inp.timestamp[-1]) if inp.timestamp else None
        result = session.process(inp, mode)
        # The whole history after the call: an empty Global call returns it
        # and changes nothing (no frames to add, trimming skipped, and the
        # Incremental mark is already at the newest frame).
        probe = result if mode == "Global" else session.process(oc.SessionInput(None, {}, []), "Global")
        stored = (probe.timestamp[0], probe.timestamp[-1])
        returned = (result.timestamp[0], result.timestamp[-1]) if result.timestamp else None
        mode_text = mode if isinstance(mode, str) else f"('{mode[0]}', {mode[1]:g})"
        rows.append((f"{mode_text}\n{label}", sent, stored, returned, len(result.timestamp)))

    fig, ax = plt.subplots(figsize=(9.5, 4.6), dpi=110)
    for i, (label, sent, stored, returned, n) in enumerate(rows):
        y = len(rows) - 1 - i
        ax.barh(y, stored[1] - stored[0], left=stored[0], height=0.7, color="#d9d9d9",
                label="stored history after the call" if i == 0 else None)
        if sent:
            ax.barh(y + 0.28, sent[1] - sent[0], left=sent[0], height=0.14, color="#00A3FC",
                    label="frames in the batch" if i == 0 else None)
        if returned:
            ax.barh(y - 0.08, returned[1] - returned[0], left=returned[0], height=0.38,
                    color="#E62100", label="frames returned" if i == 0 else None)
        ax.text(101.5, y, f"{n} frames", va="center", fontsize=8)
    ax.set_yticks(range(len(rows)))
    ax.set_yticklabels([r[0] for r in reversed(rows)], fontsize=8)
    ax.set_xlim(0, 112)
    ax.set_xlabel(f"frame time, s (fps_target {FPS:g}: history limit 60 s = {int(FPS * 60)} frames)")
    ax.set_title("Which frames each call stores and returns (calls top to bottom)", fontsize=10)
    ax.legend(loc="lower left", fontsize=8, ncol=3, bbox_to_anchor=(0, -0.32))
    ax.grid(axis="x", alpha=0.3)
    fig.tight_layout()
    fig.savefig(path, metadata={"Software": None})
    plt.close(fig)


def roi_geometry(path: Path) -> None:
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib.patches import Rectangle

    face = oc.Rect(220, 140, 200, 200)
    colours = {"face": "#E62100", "forehead": "#00A3FC", "upper_body": "#7B61FF",
               "upper_body_cropped": "#00C7BE"}
    fig, axes = plt.subplots(1, 2, figsize=(10, 6.2), dpi=110)

    def frame(ax, title):
        ax.add_patch(Rectangle((0, 0), 640, 480, fill=False, lw=1.5, color="black"))
        ax.set_xlim(-60, 700)
        ax.set_ylim(660, -40)    # image coordinates: y grows downward
        ax.set_aspect("equal")
        ax.set_title(title, fontsize=9)
        ax.text(4, -8, "frame 640 × 480 (container)", fontsize=7)

    def box(ax, r, colour, label, style="-"):
        ax.add_patch(Rectangle((r.x, r.y), r.width, r.height, fill=False, lw=1.6,
                               color=colour, ls=style, label=label))

    ax = axes[0]
    frame(ax, "calculate_roi(face, method) for each method name")
    box(ax, face, "black", f"face box {face}", ":")
    for method, colour in colours.items():
        box(ax, oc.calculate_roi(face, method), colour, f"'{method}'")
    ax.legend(fontsize=7, loc="upper center", bbox_to_anchor=(0.5, -0.08))

    ax = axes[1]
    frame(ax, "detector='apple_vision', container=(640, 480), force_even=True")
    low = oc.Rect(400, 260, 200, 200)
    box(ax, low, "black", f"face box {low}", ":")
    adjusted = oc.calculate_roi(low, (0.0, 0.0, 0.0, 0.0), detector="apple_vision")
    box(ax, adjusted, "grey", f"Apple Vision box as default {adjusted}", "--")
    unclipped = oc.calculate_roi(low, "upper_body", detector="apple_vision")
    box(ax, unclipped, colours["upper_body"], f"'upper_body' unclipped {unclipped}", "--")
    clipped = oc.calculate_roi(low, "upper_body", detector="apple_vision",
                               container=(640, 480), force_even=True)
    box(ax, clipped, colours["upper_body"], f"clipped and even {clipped}")
    ax.legend(fontsize=7, loc="upper center", bbox_to_anchor=(0.5, -0.08))
    fig.tight_layout()
    fig.savefig(path, metadata={"Software": None})
    plt.close(fig)


def main() -> int:
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        print(f"needs matplotlib: {sys.executable} -m pip install matplotlib", file=sys.stderr)
        return 1
    IMG.mkdir(parents=True, exist_ok=True)
    modes_timeline(IMG / "modes_timeline.png")
    roi_geometry(IMG / "roi_geometry.png")
    print("wrote docs/img/modes_timeline.png and docs/img/roi_geometry.png")
    return 0


if __name__ == "__main__":
    sys.exit(main())
