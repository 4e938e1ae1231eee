# SPDX-License-Identifier: Apache-2.0
"""orvane_tools: what orvane_core's published behaviour does not offer,
shipped beside it in the same wheel.

- ``pulse_rate(signal, fs)``: heart rate of one pulse window that survives a
  dominant harmonic, a dropout or noise, with a 0-1 ``quality``;
- ``PulseTracker``: the same over the last window of a stream;
- ``gated(result, threshold, quality)``: a session's vitals worth showing;
- ``result_to_dict``, ``vitals_rows``, ``vitals_frame``, ``series_frame``:
  session results as builtin values or pandas tables.

orvane_core itself is unchanged by this package.
"""
from orvane_tools.gating import PULSE_VITALS, gated
from orvane_tools.pulse import RULES, PulseRate, PulseTracker, pulse_rate
from orvane_tools.results import (result_to_dict, series_frame, vital_to_dict, vitals_frame,
                                  vitals_rows, waveform_to_dict)

__all__ = [
    "PULSE_VITALS",
    "RULES",
    "PulseRate",
    "PulseTracker",
    "gated",
    "pulse_rate",
    "result_to_dict",
    "series_frame",
    "vital_to_dict",
    "vitals_frame",
    "vitals_rows",
    "waveform_to_dict",
]
