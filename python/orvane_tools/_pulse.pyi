# SPDX-License-Identifier: Apache-2.0
# The native module behind orvane_tools.pulse (private to the package).
from typing import Any, Sequence, Tuple, Union, final

import numpy as np
import numpy.typing as npt

_Signal = Union[Sequence[float], npt.NDArray[np.floating[Any]], npt.NDArray[np.integer[Any]]]
# rate, quality, spectral_rate, spectral_confidence, relation, rule,
# regularity, coverage, beats
_Analysis = Tuple[float, float, float, float, float, str, float, float, int]

RULES: Tuple[str, ...]

def pulse_rate(signal: _Signal, fs: float) -> _Analysis:
    """One analysis of a pulse window, as a tuple."""

@final
class Tracker:
    """The pulse-window analysis of the last window_seconds of a stream of samples at fs Hz."""

    def __new__(cls, fs: float, window_seconds: float = 10.0) -> Tracker: ...
    def feed(self, samples: _Signal) -> None:
        """Appends one batch of pulse samples."""
    def latest(self) -> _Analysis:
        """The analysis of the current window, as a tuple."""
    def reset(self) -> None:
        """Forgets every sample fed so far."""
    @property
    def fs(self) -> float:
        """Sampling rate (Hz); 0 when the tracker was given an unusable one."""
    @property
    def size(self) -> int:
        """Samples held, at most capacity."""
    @property
    def capacity(self) -> int:
        """Samples the window holds."""
