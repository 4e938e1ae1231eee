# SPDX-License-Identifier: Apache-2.0
"""Plain-data views of orvane_core results: dicts for JSON, pickling and
process pools, and pandas DataFrames for analysis.

The module's result objects are snapshots that cannot be pickled; these
helpers copy what they hold into builtin types. Pure Python: pandas is
imported only by the *_frame functions.

    import results                      # examples/ on sys.path
    plain = results.result_to_dict(session_result)
    table = results.vitals_frame(session_result)
"""
from __future__ import annotations

import math
from typing import Any, Dict, List, Optional


def vital_to_dict(vital: Any) -> Dict[str, Any]:
    """A VitalResult as {'value', 'confidence', 'unit', 'note'}."""
    return {"value": vital.value, "confidence": vital.confidence,
            "unit": vital.unit, "note": vital.note}


def waveform_to_dict(waveform: Any) -> Dict[str, Any]:
    """A WaveformResult as {'data', 'confidence', 'unit', 'note'} (lists of floats)."""
    return {"data": list(waveform.data), "confidence": list(waveform.confidence),
            "unit": waveform.unit, "note": waveform.note}


def result_to_dict(result: Any) -> Dict[str, Any]:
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


def vitals_rows(result: Any, **extra: Any) -> List[Dict[str, Any]]:
    """One row per vital: {'vital', 'value', 'confidence', 'unit', **extra}.

    extra adds constant columns (a record name, the time of the call) so
    that rows of many calls can be stacked into one table.
    """
    return [{"vital": k, "value": v.value, "confidence": v.confidence,
             "unit": v.unit, **extra} for k, v in result.vitals.items()]


def _pandas() -> Any:
    try:
        import pandas
    except ImportError as exc:  # an optional extra, not a dependency of the module
        raise ImportError("these helpers need pandas: pip install pandas") from exc
    return pandas


def vitals_frame(result: Any, **extra: Any) -> Any:
    """The vitals of one result as a DataFrame indexed by vital id."""
    rows = vitals_rows(result, **extra)
    frame = _pandas().DataFrame(rows, columns=["vital", "value", "confidence", "unit",
                                               *extra])
    return frame.set_index("vital")


def series_frame(result: Any, which: str = "rolling_vitals",
                 with_confidence: bool = False) -> Any:
    """Per-frame series of one result as a DataFrame indexed by timestamp.

    which is "rolling_vitals" (one column per vital, NaN where no estimate
    exists yet) or "waveforms". The series end at the newest frame, so they
    are aligned on the last len(series) timestamps; with Global results
    (the only ones that carry rolling vitals) they cover every timestamp.
    """
    pandas = _pandas()
    series: Optional[Dict[str, Any]] = getattr(result, which)
    timestamps = list(result.timestamp)
    columns: Dict[str, List[float]] = {}
    for name, waveform in (series or {}).items():
        for suffix, values in (("", waveform.data), ("_confidence", waveform.confidence)):
            if suffix and not with_confidence:
                continue
            values = list(values)
            pad = len(timestamps) - len(values)
            columns[name + suffix] = [math.nan] * pad + values if pad > 0 else values
    frame = pandas.DataFrame(columns, index=pandas.Index(timestamps, name="timestamp"))
    return frame
