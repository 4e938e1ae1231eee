# SPDX-License-Identifier: Apache-2.0
"""Hiding a session's pulse-derived values when the pulse window they came
from is not good enough to show."""
from __future__ import annotations

import math
from typing import TYPE_CHECKING, Dict, FrozenSet, Union

from orvane_tools.pulse import PulseRate

if TYPE_CHECKING:
    from orvane_core import SessionResult, VitalResult

__all__ = ["PULSE_VITALS", "gated"]

#: Vitals computed from the pulse waveform: a pulse window's quality speaks
#: for these and for no others.
PULSE_VITALS: FrozenSet[str] = frozenset({
    "heart_rate", "hrv_sdnn", "hrv_rmssd", "hrv_pnn50", "hrv_lfhf", "hrv_sd1sd2",
    "stress_index",
})


def gated(result: SessionResult, threshold: float,
          quality: Union[float, PulseRate]) -> Dict[str, VitalResult]:
    """The vitals of a ``SessionResult`` worth showing, given the quality of
    the pulse window the session was fed (the ``PulseRate`` of its last 10 s
    of pulse signal, or that analysis's ``quality``).

    A vital computed from the pulse waveform (heart rate, HRV, stress index:
    ``PULSE_VITALS``) is kept only when ``quality >= threshold``; every other
    vital (the respiratory ones come from another signal) is kept as it is.
    A NaN quality or threshold hides the pulse vitals: an unknown quality is
    never taken as good enough. Returns a new dict; the result is not
    changed.
    """
    q = quality.quality if isinstance(quality, PulseRate) else float(quality)
    keep = not math.isnan(float(threshold)) and q >= threshold  # False for a NaN q
    return {vid: vital for vid, vital in result.vitals.items()
            if keep or vid not in PULSE_VITALS}
