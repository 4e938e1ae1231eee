# SPDX-License-Identifier: Apache-2.0
"""Heart rate from one pulse window, checked beat by beat against the
spectrum, with a 0-1 quality that says how far to trust it.

A session's heart rate is the strongest line of the last 10 s of pulse
signal. A sharp finger pulse can put more power into its second or third
harmonic than into its own rate, a dropout puts a step's power at the bottom
of the band, and noise has a strongest line too. ``pulse_rate`` finds the
beats, relates them to the spectral line (1, 2, 3, 1/2 or 1/3 times) and
reports which rule decided; ``quality`` is low whenever the beats and the
spectrum do not tell the same story. ``PulseTracker`` runs the same analysis
over the last window of a stream.

Signals are pulse waveforms in any unit (a camera model's pulse output, PPG
counts), sampled at ``fs`` Hz; rates are per minute.
"""
from __future__ import annotations

from typing import TYPE_CHECKING, Any, NamedTuple, Sequence, Tuple, Union

from orvane_tools import _pulse

if TYPE_CHECKING:
    import numpy as np
    import numpy.typing as npt

    # Lists, tuples and one-dimensional NumPy arrays of numbers.
    _Signal = Union[Sequence[float], npt.NDArray[np.floating[Any]], npt.NDArray[np.integer[Any]]]

__all__ = ["RULES", "PulseRate", "PulseTracker", "pulse_rate"]

#: Names of the rules that can decide an analysis, in the order of their
#: numbers in the C header (orvane_tools.h):
#: "no signal", "spectral line", "harmonic above beats", "line below beats",
#: "spectral only", "no rhythm".
RULES: Tuple[str, ...] = _pulse.RULES


class PulseRate(NamedTuple):
    """One analysis of a pulse window.

    A plain named tuple: it pickles, compares by value, and
    ``result._asdict()`` or ``pandas.DataFrame(list_of_results)`` turn it
    into a dict or a table.
    """

    #: Heart rate, per minute (40-220); 0 when there is none.
    rate: float
    #: 0-1: how far the rate can be trusted; 0 whenever rate is 0.
    quality: float
    #: The strongest line of the window's spectrum, per minute; 0 when none.
    spectral_rate: float
    #: 0-1: the share of the band's power near that line.
    spectral_confidence: float
    #: spectral_rate / rate as the rule related them: 1, 2, 3, 1/2 or 1/3.
    relation: float
    #: Which rule decided, one of RULES.
    rule: str
    #: 0-1: regularity of the counted beat intervals.
    regularity: float
    #: 0-1: share of the window the counted beat intervals span.
    coverage: float
    #: Beats the rate was counted from.
    beats: int


def pulse_rate(signal: _Signal, fs: float) -> PulseRate:
    """Heart rate and quality of one pulse window (10 s is the intended
    length; from 4 s up works).

    ``signal``: the window's samples, a list or a one-dimensional NumPy
    array; non-finite samples count as missing and never give a beat.
    ``fs``: sampling rate in Hz. No input raises except one of the wrong
    type (TypeError): an empty, constant, all-NaN or too short window, or an
    fs that is not positive and finite, gives rate 0, quality 0 and rule
    "no signal" or "no rhythm".
    """
    return PulseRate._make(_pulse.pulse_rate(signal, fs))


class PulseTracker:
    """The pulse-window analysis over the last ``window_seconds`` of a
    stream, for hosts that receive samples batch by batch.

    Feed each batch as it arrives and read ``latest``: it equals
    ``pulse_rate`` of the last ``window_seconds`` of samples fed (all of
    them while fewer have arrived), and reports "no signal" until 4 s have
    been fed. Memory is the window, allocated once. An ``fs`` that is not
    positive and finite (or above 10 kHz), or a window outside 0-60 s, gives
    a tracker that always reports "no signal".
    """

    __slots__ = ("_native",)

    def __init__(self, fs: float, window_seconds: float = 10.0) -> None:
        self._native = _pulse.Tracker(fs, window_seconds)

    def feed(self, samples: _Signal) -> None:
        """Appends one batch of samples (list or one-dimensional array)."""
        self._native.feed(samples)

    @property
    def latest(self) -> PulseRate:
        """The analysis of the current window (computed only when samples
        arrived since the last read)."""
        return PulseRate._make(self._native.latest())

    def reset(self) -> None:
        """Forgets every sample: a new subject, or a lost connection."""
        self._native.reset()

    @property
    def fs(self) -> float:
        """Sampling rate in Hz; 0 for a tracker given an unusable one."""
        return self._native.fs

    @property
    def size(self) -> int:
        """Samples in the window now, at most ``capacity``."""
        return self._native.size

    @property
    def capacity(self) -> int:
        """Samples the window holds: ``fs * window_seconds``, rounded up."""
        return self._native.capacity

    def __repr__(self) -> str:
        return f"PulseTracker(fs={self.fs}, size={self.size}, capacity={self.capacity})"
