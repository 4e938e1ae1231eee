# SPDX-License-Identifier: Apache-2.0
"""The pulse-window analysis of liborvane_core (orvane_tools.h) for the
benches, through ctypes: a C host's view, no Python package needed.

The library is build/release/src/ffi/liborvane_core.so unless
ORVANE_CORE_LIB names another.
"""
from __future__ import annotations

import ctypes
import os
from pathlib import Path
from typing import NamedTuple

import numpy as np

REPO = Path(__file__).resolve().parents[1]
LIB_PATH = os.environ.get("ORVANE_CORE_LIB", str(REPO / "build/release/src/ffi/liborvane_core.so"))


class _Result(ctypes.Structure):
    _fields_ = [("rate", ctypes.c_float), ("quality", ctypes.c_float),
                ("spectral_rate", ctypes.c_float), ("spectral_confidence", ctypes.c_float),
                ("relation_numerator", ctypes.c_int32), ("relation_denominator", ctypes.c_int32),
                ("rule", ctypes.c_int32), ("regularity", ctypes.c_float),
                ("coverage", ctypes.c_float), ("beats", ctypes.c_uint32)]


class PulseRate(NamedTuple):
    rate: float
    quality: float
    spectral_rate: float
    spectral_confidence: float
    relation: float
    rule: str
    regularity: float
    coverage: float
    beats: int


_lib = ctypes.CDLL(LIB_PATH)
_lib.orvane_pulse_rate.restype = ctypes.c_int32
_lib.orvane_pulse_rate.argtypes = [ctypes.POINTER(ctypes.c_float), ctypes.c_size_t,
                                   ctypes.c_float, ctypes.POINTER(_Result)]
_lib.orvane_pulse_rule_name.restype = ctypes.c_char_p
_lib.orvane_pulse_rule_name.argtypes = [ctypes.c_int32]


def pulse_rate(signal, fs: float) -> PulseRate:
    """orvane_pulse_rate over one window (float32 copy of `signal`)."""
    x = np.ascontiguousarray(signal, dtype=np.float32)
    out = _Result()
    code = _lib.orvane_pulse_rate(x.ctypes.data_as(ctypes.POINTER(ctypes.c_float)), len(x),
                                  float(fs), ctypes.byref(out))
    if code != 0:
        raise ValueError(f"orvane_pulse_rate returned {code}")
    return PulseRate(out.rate, out.quality, out.spectral_rate, out.spectral_confidence,
                     out.relation_numerator / out.relation_denominator,
                     _lib.orvane_pulse_rule_name(out.rule).decode(), out.regularity,
                     out.coverage, out.beats)
