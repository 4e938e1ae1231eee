# SPDX-License-Identifier: Apache-2.0
"""orvane_tools.h through ctypes: the pulse-window analysis and its tracker
as a C host calls them, the return codes for unusable arguments, and the
abort for a pointer that is not a live tracker."""
import ctypes
import math
import random
import subprocess
import sys
import threading

import pytest

from abi import LIB_PATH

FS = 30.0
OK, NULL_ARGUMENT, TOO_LONG = 0, -1, -2
MAX_SAMPLES = 600000
RULES = ["no signal", "spectral line", "harmonic above beats", "line below beats",
         "spectral only", "no rhythm"]


class Result(ctypes.Structure):
    _fields_ = [("rate", ctypes.c_float), ("quality", ctypes.c_float),
                ("spectral_rate", ctypes.c_float), ("spectral_confidence", ctypes.c_float),
                ("relation_numerator", ctypes.c_int32), ("relation_denominator", ctypes.c_int32),
                ("rule", ctypes.c_int32), ("regularity", ctypes.c_float),
                ("coverage", ctypes.c_float), ("beats", ctypes.c_uint32)]


_F = ctypes.POINTER(ctypes.c_float)
_R = ctypes.POINTER(Result)
lib = ctypes.CDLL(LIB_PATH)
for name, res, args in [
    ("orvane_pulse_rate", ctypes.c_int32, [_F, ctypes.c_size_t, ctypes.c_float, _R]),
    ("orvane_pulse_rule_name", ctypes.c_char_p, [ctypes.c_int32]),
    ("orvane_pulse_tracker_new", ctypes.c_void_p, [ctypes.c_float, ctypes.c_float]),
    ("orvane_pulse_tracker_feed", ctypes.c_int32, [ctypes.c_void_p, _F, ctypes.c_size_t]),
    ("orvane_pulse_tracker_latest", ctypes.c_int32, [ctypes.c_void_p, _R]),
    ("orvane_pulse_tracker_reset", ctypes.c_int32, [ctypes.c_void_p]),
    ("orvane_pulse_tracker_free", None, [ctypes.c_void_p]),
]:
    fn = getattr(lib, name)
    fn.restype, fn.argtypes = res, args


def floats(values):
    return (ctypes.c_float * len(values))(*values)


def pulse(rate, seconds, fs=FS):
    """A pulse with a sharp systolic and a small dicrotic wave per beat."""
    out = []
    for j in range(int(seconds * fs)):
        phase = (j / fs * rate / 60.0) % 1.0
        out.append(math.exp(-((phase - 0.2) / 0.08) ** 2)
                   + 0.25 * math.exp(-((phase - 0.6) / 0.06) ** 2))
    return out


def analyse(values, fs=FS):
    r = Result()
    assert lib.orvane_pulse_rate(floats(values), len(values), fs, ctypes.byref(r)) == OK
    return r


@pytest.mark.parametrize("rate", [50.0, 75.0, 130.0])
def test_rate_of_a_clean_pulse(rate):
    r = analyse(pulse(rate, 10))
    assert abs(r.rate - rate) < 0.03 * rate
    assert 0.5 < r.quality <= 1.0
    assert RULES[r.rule] == lib.orvane_pulse_rule_name(r.rule).decode()
    assert r.spectral_rate / (r.relation_numerator / r.relation_denominator) == \
        pytest.approx(r.rate, rel=0.1)
    assert r.beats >= 7


@pytest.mark.parametrize("values, fs", [
    ([], FS), ([1.0], FS), ([2.0] * 300, FS), ([math.nan] * 300, FS),
    ([math.inf] * 300, FS), ([-math.inf] * 300, FS),
    (pulse(70, 10), 0.0), (pulse(70, 10), -30.0), (pulse(70, 10), math.nan),
    (pulse(70, 10), math.inf),
], ids=["empty", "one", "constant", "nan", "inf", "-inf", "fs0", "fs<0", "fsnan", "fsinf"])
def test_bad_input_is_no_signal(values, fs):
    r = analyse(values, fs)
    assert (r.rate, r.quality, RULES[r.rule]) == (0.0, 0.0, "no signal")


def test_unusable_arguments_return_codes_and_leave_the_result():
    r = Result(rate=-5.0)
    x = floats(pulse(70, 10))
    assert lib.orvane_pulse_rate(None, 10, FS, ctypes.byref(r)) == NULL_ARGUMENT
    assert lib.orvane_pulse_rate(x, len(x), FS, None) == NULL_ARGUMENT
    # The length is checked before any sample is read.
    assert lib.orvane_pulse_rate(x, MAX_SAMPLES + 1, FS, ctypes.byref(r)) == TOO_LONG
    assert r.rate == -5.0
    assert lib.orvane_pulse_rate(None, 0, FS, ctypes.byref(r)) == OK
    assert r.rate == 0.0


def fields(r):
    return tuple(getattr(r, name) for name, _ in Result._fields_)


def test_scratch_memory_kept_between_calls_leaks_nothing_into_the_next():
    # Each thread keeps its scratch memory from call to call: a long window,
    # a noisy one or a bad one before must not change the next answer, on
    # this thread or on several at once (ctypes lets go of the interpreter
    # lock during the call, so the threads do run together).
    rng = random.Random(4)
    windows = [pulse(55, 10), pulse(120, 60), [rng.gauss(0, 1) for _ in range(300)],
               [math.nan] * 300, pulse(95, 6, fs=25.0), pulse(70, 10)]
    rates = [FS, FS, FS, FS, 25.0, FS]
    alone = []
    for values, fs in zip(windows, rates):
        # A fresh thread has fresh scratch memory: the reference answer.
        out = []
        t = threading.Thread(target=lambda v=values, f=fs: out.append(fields(analyse(v, f))))
        t.start()
        t.join()
        alone.append(out[0])
    assert [fields(analyse(v, f)) for v, f in zip(windows, rates)] == alone
    assert [fields(analyse(v, f)) for v, f in reversed(list(zip(windows, rates)))] == alone[::-1]
    failures = []

    def work(offset):
        for k in range(4 * len(windows)):
            i = (k + offset) % len(windows)
            if fields(analyse(windows[i], rates[i])) != alone[i]:
                failures.append((offset, i))

    threads = [threading.Thread(target=work, args=(o,)) for o in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []
    assert alone[0][0] == pytest.approx(55, rel=0.03) and alone[5][0] == pytest.approx(70, rel=0.03)


def test_rule_names_are_stable():
    assert [lib.orvane_pulse_rule_name(i).decode() for i in range(len(RULES))] == RULES
    for outside in (-1, len(RULES), 2**31 - 1):
        assert lib.orvane_pulse_rule_name(outside) == b"unknown"


def test_tracker_follows_batches_and_resets():
    t = lib.orvane_pulse_tracker_new(FS, 10.0)
    assert t
    try:
        r = Result()
        x = pulse(80, 12)
        for start in range(0, len(x), 30):
            batch = floats(x[start:start + 30])
            assert lib.orvane_pulse_tracker_feed(t, batch, len(batch)) == OK
            assert lib.orvane_pulse_tracker_latest(t, ctypes.byref(r)) == OK
            if start + 30 < 120:
                assert RULES[r.rule] == "no signal"
        assert abs(r.rate - 80) < 2.5
        # The tracker's window is the last 10 s: the same as one call on it.
        want = analyse(x[-300:])
        assert (r.rate, r.quality) == (want.rate, want.quality)
        assert lib.orvane_pulse_tracker_feed(t, None, 0) == OK
        assert lib.orvane_pulse_tracker_reset(t) == OK
        assert lib.orvane_pulse_tracker_latest(t, ctypes.byref(r)) == OK
        assert (r.rate, RULES[r.rule]) == (0.0, "no signal")
    finally:
        lib.orvane_pulse_tracker_free(t)


def test_tracker_unusable_arguments():
    for fs, window in [(0.0, 10.0), (-1.0, 10.0), (math.nan, 10.0), (1e5, 10.0),
                       (FS, 0.0), (FS, -1.0), (FS, math.inf), (FS, 61.0)]:
        assert not lib.orvane_pulse_tracker_new(fs, window), (fs, window)
    t = lib.orvane_pulse_tracker_new(FS, 10.0)
    try:
        r = Result()
        assert lib.orvane_pulse_tracker_feed(None, floats([1.0]), 1) == NULL_ARGUMENT
        assert lib.orvane_pulse_tracker_feed(t, None, 5) == NULL_ARGUMENT
        assert lib.orvane_pulse_tracker_latest(None, ctypes.byref(r)) == NULL_ARGUMENT
        assert lib.orvane_pulse_tracker_latest(t, None) == NULL_ARGUMENT
        assert lib.orvane_pulse_tracker_reset(None) == NULL_ARGUMENT
    finally:
        lib.orvane_pulse_tracker_free(t)
    lib.orvane_pulse_tracker_free(None)  # does nothing


def test_a_pointer_that_is_not_a_tracker_aborts_with_a_message():
    child = f"""
import ctypes
lib = ctypes.CDLL({LIB_PATH!r})
lib.orvane_pulse_tracker_reset.argtypes = [ctypes.c_void_p]
fake = ctypes.create_string_buffer(256)
lib.orvane_pulse_tracker_reset(ctypes.addressof(fake))
"""
    done = subprocess.run([sys.executable, "-c", child], capture_output=True, text=True,
                          timeout=60)
    assert done.returncode != 0
    assert "orvane_pulse_tracker: not a live tracker" in done.stderr
