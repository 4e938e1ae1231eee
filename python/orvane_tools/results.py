# SPDX-License-Identifier: Apache-2.0
"""Plain-data views of orvane_core results: dicts for JSON, pickling and
process pools, and pandas DataFrames for analysis.

orvane_core's result objects are snapshots that cannot be pickled; these
helpers copy what they hold into builtin types. pandas is imported only by
the *_frame functions, and only they need it.
"""
from __future__ import annotations

import importlib
import math
from typing import TYPE_CHECKING, Any, Dict, List

if TYPE_CHECKING:
    from orvane_core import SessionResult, VitalResult, WaveformResult

__all__ = ["result_to_dict", "series_frame", "vital_to_dict", "vitals_frame", "vitals_rows",
           "waveform_to_dict"]


def vital_to_dict(vital: VitalResult) -> Dict[str, Any]:
    """A VitalResult as {'value', 'confidence', 'unit', 'note'}."""
    return {"value": vital.value, "confidence": vital.confidence,
            "unit": vital.unit, "note": vital.note}


def waveform_to_dict(waveform: WaveformResult) -> Dict[str, Any]:
    """A WaveformResult as {'data', 'confidence', 'unit', 'note'} (lists of floats)."""
    return {"data": list(waveform.data), "confidence": list(waveform.confidence),
            "unit": waveform.unit, "note": waveform.note}


def result_to_dict(result: SessionResult) -> Dict[str, Any]:
    """Everything a SessionResult holds, as nested builtin values.

    rolling_vitals stays None when the result has none, so a caller can tell
    "not asked for" from "asked for, nothing estimable" ({}) only through the
    configuration, exactly as with the result object itself.
    """
    face = result.face
    rolling = result.rolling_vitals
    return {
        "timestamp": list(result.timestamp),
        "fps": result.fps,
        "message": result.message,
        "vitals": {k: vital_to_dict(v) for k, v in result.vitals.items()},
        "waveforms": {k: waveform_to_dict(w) for k, w in result.waveforms.items()},
        "rolling_vitals": None if rolling is None
        else {k: waveform_to_dict(w) for k, w in rolling.items()},
        "face": None if face is None else {
            "coordinates": [list(c) for c in face.coordinates],
            "confidence": list(face.confidence),
            "note": face.note,
        },
    }


def vitals_rows(result: SessionResult, **extra: Any) -> List[Dict[str, Any]]:
    """One row per vital: {'vital', 'value', 'confidence', 'unit', **extra}.

    extra adds constant columns (a record name, the time of the call) so
    that rows of many calls can be stacked into one table.
    """
    return [{"vital": k, "value": v.value, "confidence": v.confidence,
             "unit": v.unit, **extra} for k, v in result.vitals.items()]


def _pandas() -> Any:
    try:
        return importlib.import_module("pandas")
    except ImportError as exc:  # an optional extra, not a dependency of the package
        raise ImportError("these helpers need pandas: pip install pandas") from exc


def vitals_frame(result: SessionResult, **extra: Any) -> Any:
    """The vitals of one result as a pandas DataFrame indexed by vital id."""
    rows = vitals_rows(result, **extra)
    frame = _pandas().DataFrame(rows, columns=["vital", "value", "confidence", "unit",
                                               *extra])
    return frame.set_index("vital")


def series_frame(result: SessionResult, which: str = "rolling_vitals",
                 with_confidence: bool = False) -> Any:
    """Per-frame series of one result as a pandas DataFrame indexed by
    timestamp.

    which is "rolling_vitals" (one column per vital, NaN where no estimate
    exists yet) or "waveforms". The series end at the newest frame, so they
    are aligned on the last len(series) timestamps; with Global results
    (the only ones that carry rolling vitals) they cover every timestamp.
    """
    if which not in ("rolling_vitals", "waveforms"):
        raise ValueError(f"which must be 'rolling_vitals' or 'waveforms', not {which!r}")
    pandas = _pandas()
    series = result.rolling_vitals if which == "rolling_vitals" else result.waveforms
    timestamps = list(result.timestamp)
    columns: Dict[str, List[float]] = {}
    for name, waveform in (series or {}).items():
        for suffix, data in (("", waveform.data), ("_confidence", waveform.confidence)):
            if suffix and not with_confidence:
                continue
            values = list(data)
            pad = len(timestamps) - len(values)
            columns[name + suffix] = [math.nan] * pad + values if pad > 0 else values
    return pandas.DataFrame(columns, index=pandas.Index(timestamps, name="timestamp"))
