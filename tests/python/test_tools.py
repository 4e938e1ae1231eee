# SPDX-License-Identifier: Apache-2.0
"""orvane_tools.pulse_rate and PulseTracker on synthetic pulse windows whose
true rate is known, on inputs that must give no rate, and on the ways a
caller can pass signals and get them wrong."""
import math
import pickle
import threading

import hypothesis.extra.numpy as hnp
import numpy as np
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import orvane_core as oc
import orvane_tools as ot

from conftest import FS, sinusoid


def pulse(bpm, seconds=10.0, dicrotic=0.0, notch=0.45, wobble=0.0, fs=FS):
    """A finger-like pulse: a systolic wave with a fast rise (4 % of a
    period) and a slower fall (12 %), plus an optional dicrotic wave of
    relative height `dicrotic`, `notch` of a period after the systolic peak.
    The rate may swing by `wobble` per minute at 0.1 Hz (beat intervals then
    vary as in a resting heart)."""
    t = np.arange(int(round(seconds * fs))) / fs
    rate = bpm + wobble * np.sin(2 * np.pi * 0.1 * t)
    phase = np.cumsum(rate / 60.0 / fs) % 1.0

    def wrapped(centre):
        d = phase - centre
        return np.where(d < -0.5, d + 1, np.where(d > 0.5, d - 1, d))

    d = wrapped(0.2)
    systolic = np.exp(-0.5 * (d / np.where(d < 0, 0.04, 0.12)) ** 2)
    wave = np.exp(-0.5 * (wrapped(0.2 + notch) / 0.07) ** 2)
    return (systolic + dicrotic * wave).astype(np.float32)


def assert_no_rate(r):
    assert (r.rate, r.quality) == (0.0, 0.0), r
    assert r.rule in ("no signal", "no rhythm"), r


# ---- Rates of clean pulses --------------------------------------------------

@pytest.mark.parametrize("bpm", [45.0, 72.0, 130.0, 180.0])
@pytest.mark.parametrize("shape", ["finger", "sinusoid"])
def test_clean_pulse_gives_its_rate_with_high_quality(bpm, shape):
    x = pulse(bpm, wobble=2.0) if shape == "finger" else sinusoid(bpm / 60.0, 10.0)
    r = ot.pulse_rate(x, FS)
    assert r.rate == pytest.approx(bpm, abs=1.5), r
    assert r.spectral_rate == pytest.approx(bpm, abs=1.5), r
    assert (r.rule, r.relation) == ("spectral line", 1.0), r
    assert r.quality > 0.5 and 0.5 < r.spectral_confidence <= 1.0, r
    assert 0.0 < r.regularity <= 1.0 and 0.5 < r.coverage <= 1.0, r
    # A 10 s window at this rate holds about bpm / 6 beats.
    assert abs(r.beats - bpm / 6.0) <= 2, r


@pytest.mark.parametrize("bpm, dicrotic", [(55.0, 0.8), (70.0, 0.8), (90.0, 0.8), (95.0, 0.5)])
@pytest.mark.parametrize("start", [0.0, 1.3, 3.0])
def test_dicrotic_pulse_whose_harmonic_wins_gives_the_beat_rate(bpm, dicrotic, start):
    # Where the window starts within the beat must not matter: a stream's
    # windows start anywhere.
    first = int(start * FS)
    x = pulse(bpm, 14.0, dicrotic=dicrotic)[first:first + 300]
    spectral, _ = oc.estimate_heart_rate(x, FS)
    assert spectral == pytest.approx(2 * bpm, abs=1.0)  # the session would report this
    r = ot.pulse_rate(x, FS)
    assert r.rate == pytest.approx(bpm, abs=1.0), r
    assert (r.rule, r.relation) == ("harmonic above beats", 2.0), r
    assert r.spectral_rate == pytest.approx(2 * bpm, abs=1.0)
    assert r.quality > 0.4, r


def test_noise_is_never_a_confident_rate():
    clean = ot.pulse_rate(pulse(75.0), FS).quality
    for seed in range(6):
        noise = np.random.default_rng(seed).standard_normal(300).astype(np.float32)
        r = ot.pulse_rate(noise, FS)
        assert r.quality < 0.2 < clean, r
        assert r.rate == 0.0 or 40.0 <= r.rate <= 220.0, r


@pytest.mark.parametrize("convert", [
    lambda x: x,                                       # float32, in place
    lambda x: x.astype(np.float64),
    lambda x: x.tolist(),
    lambda x: tuple(x.tolist()),
    lambda x: np.repeat(x, 2)[::2],                    # strided view of the same samples
    lambda x: np.round(x * 1000).astype(np.int32),     # integer counts, scale aside
], ids=["float32", "float64", "list", "tuple", "strided", "int32"])
def test_every_accepted_signal_kind_gives_the_same_analysis(convert):
    x = pulse(80.0, wobble=3.0)
    expected = ot.pulse_rate(x, FS)
    got = ot.pulse_rate(convert(x), FS)
    assert got.rule == expected.rule and got.relation == expected.relation
    assert got.rate == pytest.approx(expected.rate, abs=0.05)
    assert got.quality == pytest.approx(expected.quality, abs=0.02)


# ---- Inputs that give no rate ------------------------------------------------

@pytest.mark.parametrize("signal, fs", [
    ([], FS),
    ([1.0], FS),
    (np.zeros(300, np.float32), FS),
    (np.full(300, 7.5, np.float32), FS),
    (np.full(300, np.nan, np.float32), FS),
    (np.full(300, np.inf, np.float32), FS),
    (np.where(np.arange(300) % 2 == 0, np.inf, -np.inf).astype(np.float32), FS),
    (pulse(72.0), 0.0),
    (pulse(72.0), -30.0),
    (pulse(72.0), math.nan),
    (pulse(72.0), math.inf),
], ids=["empty", "one sample", "zeros", "constant", "all NaN", "all inf", "+-inf",
        "fs 0", "fs negative", "fs NaN", "fs inf"])
def test_degenerate_input_gives_rate_0_and_quality_0(signal, fs):
    assert_no_rate(ot.pulse_rate(signal, fs))


@pytest.mark.parametrize("scale", [1e-30, 1e30])
def test_rate_does_not_depend_on_the_signal_unit(scale):
    # A raw sensor may report tiny or huge numbers; squaring them must
    # neither underflow to silence nor overflow to infinity.
    x = pulse(72.0, wobble=2.0)
    plain = ot.pulse_rate(x, FS)
    scaled = ot.pulse_rate((x.astype(np.float64) * scale).astype(np.float32), FS)
    assert scaled.rate == pytest.approx(plain.rate, abs=0.1), scaled
    assert scaled.quality == pytest.approx(plain.quality, abs=0.05), scaled


@pytest.mark.parametrize("damage", ["nan run", "inf spikes", "offset"])
def test_damaged_pulse_keeps_its_rate_or_gives_none(damage):
    x = pulse(80.0, wobble=2.0)
    if damage == "nan run":
        x[120:180] = np.nan
    elif damage == "inf spikes":
        x[[30, 151, 222]] = np.inf
    else:  # a raw ring sensor: a pulse of 10 units on an offset of 16000
        x = (x * 10 + 16000).astype(np.float32)
    r = ot.pulse_rate(x, FS)
    assert 0.0 <= r.quality <= 1.0
    if r.rate:
        assert r.rate == pytest.approx(80.0, abs=2.0), r
    if damage == "offset":
        assert r.quality > 0.5, r


RELATIONS = (1.0, 2.0, 3.0, 1 / 2, 1 / 3)


def assert_well_formed(r):
    """What every analysis must satisfy, whatever it was given."""
    assert r.rule in ot.RULES and r.relation in RELATIONS, r
    assert r.rate == 0.0 or 40.0 <= r.rate <= 220.0, r
    for share in (r.quality, r.spectral_confidence, r.regularity, r.coverage):
        assert 0.0 <= share <= 1.0, r  # also false for NaN
    # The line is the session's own spectral estimate, reported as it is
    # (its peak interpolation may land outside the band; rate never does).
    assert math.isfinite(r.spectral_rate) and r.spectral_rate >= 0.0, r
    if r.rate == 0.0:
        assert r.quality == 0.0, r


@settings(max_examples=300, deadline=None)
@given(
    signal=st.one_of(
        hnp.arrays(np.float32, st.integers(0, 700), elements=st.floats(width=32)),
        # A pulse with arbitrary samples written over it: NaN runs, spikes,
        # values at the float limits.
        st.builds(lambda bpm, spots, value: np.where(spots, np.float32(value), pulse(bpm)),
                  st.floats(30.0, 240.0),
                  hnp.arrays(np.bool_, 300),
                  st.floats(width=32))),
    fs=st.one_of(st.floats(width=32), st.sampled_from([30.0, 25.0, 60.0, 1e-3, 1e4])))
def test_any_samples_give_a_well_formed_analysis(signal, fs):
    assert_well_formed(ot.pulse_rate(signal, fs))


# ---- Streaming ---------------------------------------------------------------

@pytest.mark.parametrize("batch", [1, 7, 30, 450])
def test_tracker_equals_one_shot_analysis_of_its_window(batch):
    # 25 s of a pulse whose rate changes, fed in batches of `batch` samples
    # (450: more than the window in one batch).
    x = np.concatenate([pulse(70.0, 12.0, wobble=3.0), pulse(95.0, 13.0, dicrotic=0.3)])
    tracker = ot.PulseTracker(FS)
    assert tracker.capacity == 300 and tracker.size == 0 and tracker.fs == FS
    fed = 0
    checked = 0
    while fed < len(x):
        chunk = x[fed:fed + batch]
        tracker.feed(chunk if batch % 2 else chunk.tolist())
        fed += len(chunk)
        if fed < 4 * FS:
            assert tracker.latest.rule == "no signal"
        elif fed % 60 < batch or fed == len(x):
            window = x[max(0, fed - 300):fed]
            assert tracker.latest == ot.pulse_rate(window, FS)
            checked += 1
        assert tracker.size == min(fed, 300)
    assert checked >= 2
    assert tracker.latest.rate == pytest.approx(95.0, abs=1.5)


def test_tracker_reset_forgets_the_window():
    tracker = ot.PulseTracker(FS, window_seconds=8.0)
    tracker.feed(pulse(70.0))
    assert tracker.capacity == 240 and tracker.latest.rate > 0
    tracker.reset()
    assert tracker.size == 0 and tracker.latest.rule == "no signal"
    tracker.feed(pulse(120.0, 8.0))
    assert tracker.latest == ot.pulse_rate(pulse(120.0, 8.0), FS)


@pytest.mark.parametrize("fs, window", [(0.0, 10.0), (-1.0, 10.0), (math.nan, 10.0),
                                        (1e9, 10.0), (FS, 0.0), (FS, 1e6), (FS, math.inf)])
def test_tracker_with_unusable_settings_reports_no_signal(fs, window):
    # A careless argument must not ask for gigabytes; the tracker stays
    # empty instead.
    tracker = ot.PulseTracker(fs, window)
    tracker.feed(pulse(72.0))
    assert tracker.capacity == 0 and tracker.size == 0
    assert_no_rate(tracker.latest)


# ---- Types and errors ----------------------------------------------------------

@pytest.mark.parametrize("call, message", [
    (lambda: ot.pulse_rate("abc", FS), "argument 'signal'"),
    (lambda: ot.pulse_rate(None, FS), "argument 'signal'"),
    (lambda: ot.pulse_rate(np.zeros((2, 150)), FS), r"ndarray\[float64, 2-D\]"),
    (lambda: ot.pulse_rate([1.0, "x"], FS), "argument 'signal'"),
    (lambda: ot.pulse_rate([1.0], "30"), "argument 'fs'"),
    (lambda: ot.pulse_rate([1.0]), "missing 1 required positional argument: 'fs'"),
    (lambda: ot.pulse_rate([1.0], fs=FS, rate=1), "unexpected keyword argument 'rate'"),
    (lambda: ot.PulseTracker("30"), "argument 'fs'"),
    (lambda: ot.PulseTracker(FS).feed(np.zeros((3, 3), np.float32)), "2-D"),
], ids=["str", "None", "2-D", "str item", "fs str", "no fs", "bad keyword", "tracker fs",
        "tracker 2-D"])
def test_wrong_argument_types_raise_type_error(call, message):
    with pytest.raises(TypeError, match=message):
        call()


def test_result_is_a_plain_value():
    r = ot.pulse_rate(pulse(66.0), FS)
    assert isinstance(r.rate, float) and isinstance(r.beats, int) and r.rule in ot.RULES
    assert pickle.loads(pickle.dumps(r)) == r
    assert list(r._asdict()) == ["rate", "quality", "spectral_rate", "spectral_confidence",
                                 "relation", "rule", "regularity", "coverage", "beats"]
    assert ot.RULES == ("no signal", "spectral line", "harmonic above beats",
                        "line below beats", "spectral only", "no rhythm")


def test_threads_analysing_at_once_get_their_own_results():
    # The analysis runs without the interpreter lock, each thread with its
    # own scratch memory: results must not leak from one window to another.
    signals = [pulse(bpm, wobble=2.0) for bpm in (50.0, 75.0, 110.0, 160.0)]
    expected = [ot.pulse_rate(x, FS) for x in signals]
    failures = []

    def work(i):
        for _ in range(50):
            if ot.pulse_rate(signals[i], FS) != expected[i]:
                failures.append(i)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(signals))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []


def test_signal_changed_while_it_is_converted_is_read_safely():
    # An item whose conversion empties the list being read: the samples are
    # copied one by one, so the call sees the change as a short list and
    # fails cleanly instead of reading freed items.
    samples = [0.0] * 300

    class Shrinking:
        def __float__(self):
            samples.clear()
            return 1.0

    samples[10] = Shrinking()
    with pytest.raises(IndexError):
        ot.pulse_rate(samples, FS)
    tracker = ot.PulseTracker(FS)
    samples[:] = [0.0] * 300
    samples[10] = Shrinking()
    with pytest.raises(IndexError):
        tracker.feed(samples)
    assert tracker.size == 0
