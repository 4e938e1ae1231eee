# SPDX-License-Identifier: Apache-2.0
"""Arguments whose conversion runs Python code that changes an earlier argument.

A float-like argument's __float__ may resize a NumPy array given earlier (legal with
refcheck=False, and it frees the array's old data block). The functions must compute from
what the array holds when the library reads it, never from freed memory. The same tests run
against the AddressSanitizer build of the module (scripts/test.sh), where any read of freed
memory ends the run.
"""

import numpy as np
import pytest

import orvane_core as oc
from conftest import FS, sinusoid


class Resizes:
    """A float (the sampling rate) whose conversion resizes `array` to `shape` first."""

    def __init__(self, array, shape, value=FS):
        self.array, self.shape, self.value = array, shape, value

    def __float__(self):
        self.array.resize(self.shape, refcheck=False)
        return self.value


def pulse(n=600):
    return np.ascontiguousarray(sinusoid(1.2, n / FS))


# Each call takes the signal first and a float-like second (fs), so the float's conversion
# runs after the signal's.
CALLS = {
    "estimate_heart_rate": lambda x, fs: oc.estimate_heart_rate(x, fs),
    "estimate_respiratory_rate": lambda x, fs: oc.estimate_respiratory_rate(x, fs),
    "estimate_hrv_metric": lambda x, fs: oc.estimate_hrv_metric(
        x, fs, "sdnn", np.ones(600, np.float32)),
    "find_peaks": lambda x, fs: oc.find_peaks(x, fs, True),
}


@pytest.mark.parametrize("name", CALLS)
@pytest.mark.parametrize("length", [1, 40, 300, 6000], ids=lambda n: f"to_{n}")
def test_signal_resized_by_a_later_argument_is_read_as_resized(name, length):
    call = CALLS[name]
    x = pulse()
    result = call(x, Resizes(x, (length,)))
    assert len(x) == length
    # The same call on a fresh copy of what the array holds after the resize: a read of the
    # freed block (or of the old length) gives another answer, or a crash under ASan.
    assert result == call(x.copy(), FS)


@pytest.mark.parametrize("name", CALLS)
def test_signal_reshaped_to_two_dimensions_by_a_later_argument_is_refused(name):
    x = pulse()
    with pytest.raises(TypeError, match=r"ndarray\[float32, 2-D\]"):
        CALLS[name](x, Resizes(x, (2, 300)))


def test_hrv_confidence_resized_by_a_later_argument_is_read_as_resized():
    x = pulse()
    confidence = np.ones(600, np.float32)

    class Hint:
        def __float__(self):
            confidence.resize((3,), refcheck=False)
            return 72.0

    result = oc.estimate_hrv_metric(x, FS, "sdnn", confidence, rate_hint=Hint())
    assert result == oc.estimate_hrv_metric(x, FS, "sdnn", confidence.copy(), rate_hint=72.0)


def test_session_input_changed_while_the_mode_converts_is_read_as_given():
    # The mode converts after the input; a seconds object whose __float__ empties the input
    # must not change what the session receives.
    config = oc.SessionConfig("m", [], FS, 40, 4, "face", ["ppg_waveform"])

    def given():
        return oc.SessionInput(None, {"ppg": oc.SignalInput(pulse(30), np.ones(30, np.float32))},
                               list(np.arange(30) / FS))

    inp = given()

    class Seconds:
        def __float__(self):
            inp.timestamp = [0.0]
            inp.signals = {}
            return 10.0

    got = oc.Session(config).process(inp, ("Windowed", Seconds()))
    want = oc.Session(config).process(given(), ("Windowed", 10.0))
    assert len(got.timestamp) == 30 and got.timestamp == want.timestamp
    assert got.waveforms["ppg_waveform"].data == want.waveforms["ppg_waveform"].data
    assert inp.timestamp == [0.0]
