# SPDX-License-Identifier: Apache-2.0
"""The recipes in examples/recipes.py on synthetic pulse windows: each window
is built to show one rule (a pulse whose second harmonic outweighs its
fundamental, a window with no pulse, a dropout) against the session's
strongest-line rate."""
from __future__ import annotations

import importlib.util
import math
from pathlib import Path

import numpy as np
import pytest

import orvane_core as oc

from conftest import FS, sinusoid

REPO = Path(__file__).resolve().parents[2]
_spec = importlib.util.spec_from_file_location("recipes", REPO / "examples" / "recipes.py")
recipes = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(recipes)


def pulse(bpm, seconds=10.0, dicrotic=0.0, notch=0.45, wobble=0.0):
    """A finger-like pulse: a systolic wave with a fast rise (4 % of a
    period) and a slower fall (12 %), plus an optional dicrotic wave of
    relative height `dicrotic`, `notch` of a period after the systolic peak.
    The rate may swing by `wobble` per minute at 0.1 Hz (beat intervals
    then vary as in a resting heart)."""
    t = np.arange(int(round(seconds * FS))) / FS
    rate = bpm + wobble * np.sin(2 * np.pi * 0.1 * t)
    phase = np.cumsum(rate / 60.0 / FS) % 1.0

    def wrapped(centre):
        d = phase - centre
        return np.where(d < -0.5, d + 1, np.where(d > 0.5, d - 1, d))

    d = wrapped(0.2)
    systolic = np.exp(-0.5 * (d / np.where(d < 0, 0.04, 0.12)) ** 2)
    wave = np.exp(-0.5 * (wrapped(0.2 + notch) / 0.07) ** 2)
    return (systolic + dicrotic * wave).astype(np.float32)


@pytest.mark.parametrize("bpm", [55.0, 70.0, 90.0])
def test_dicrotic_pulse_whose_harmonic_wins_gives_the_beat_rate(bpm):
    x = pulse(bpm, dicrotic=0.8)
    spectral, _ = oc.estimate_heart_rate(x, FS)
    assert spectral == pytest.approx(2 * bpm, abs=1.0)  # the fault the check is for
    est = recipes.beat_rate(x, FS)
    assert est.rate == pytest.approx(bpm, abs=1.0)
    assert est.rule == "harmonic above beats" and est.harmonic == 2.0
    # The two estimates are related by the harmonic, so they agree.
    assert recipes.quality(x, FS, est) > 0.6


def tall_dicrotic(bpm, wobble=3.0):
    """A pulse whose dicrotic wave is about two thirds as tall as its
    systolic wave, built from its first three harmonics with the second the
    strongest: each beat has a deep trough, a systolic peak, a shallow notch
    and a dicrotic wave that rises about a third as far as the systolic one.
    The pulse's own rate keeps only about a fifth of the second harmonic's
    power. The rate swings by `wobble` per minute at 0.1 Hz."""
    t = np.arange(int(10 * FS)) / FS
    theta = 2 * np.pi * np.cumsum((bpm + wobble * np.sin(2 * np.pi * 0.1 * t)) / 60.0 / FS)
    return (0.45 * np.cos(theta + 5.1) + np.cos(2 * theta)
            + 0.39 * np.cos(3 * theta + 1.24)).astype(np.float32)


@pytest.mark.parametrize("bpm", [50.0, 73.0, 100.0])
@pytest.mark.parametrize("wobble", [0.0, 3.0])
def test_tall_dicrotic_wave_over_a_weak_fundamental_gives_the_beat_rate(bpm, wobble):
    # The spectrum alone cannot tell this from a pulse at twice the rate:
    # the line at the true rate is too weak to vouch for it. The waves
    # themselves can: every other one rises far less and is shaped
    # differently.
    x = tall_dicrotic(bpm, wobble)
    spectral, _ = oc.estimate_heart_rate(x, FS)
    assert spectral == pytest.approx(2 * bpm, abs=1.5)
    est = recipes.beat_rate(x, FS)
    assert est.rate == pytest.approx(bpm, abs=1.0), est
    assert est.rule == "harmonic above beats" and est.harmonic == 2.0
    assert recipes.quality(x, FS, est) > 0.6


@pytest.mark.parametrize("bpm", [55.0, 60.0])
@pytest.mark.parametrize("dicrotic", [0.5, 0.7])
def test_beats_taking_both_waves_fold_onto_the_spectral_line(bpm, dicrotic):
    # Here the strongest line is right, but the detector, guided by it or
    # not, takes the dicrotic wave 40 % of a period after each systolic
    # peak as a beat of its own: no candidate's beats hold, and the beats
    # left to speak for themselves run at twice the rate.
    x = pulse(bpm, dicrotic=dicrotic, notch=0.4, wobble=4.0)
    spectral, _ = oc.estimate_heart_rate(x, FS)
    assert spectral == pytest.approx(bpm, abs=1.5)
    est = recipes.beat_rate(x, FS)
    assert est.rate == pytest.approx(bpm, abs=1.5), est
    assert est.rule == "beats only"
    assert recipes.quality(x, FS, est) > 0.4


@pytest.mark.parametrize("bpm", [45.0, 72.0, 130.0, 180.0])
def test_steady_pulse_keeps_the_spectral_rate(bpm):
    # No dicrotic wave: the strongest line is the fundamental, and the
    # subharmonic candidates must not win.
    for x in (pulse(bpm), sinusoid(bpm / 60.0, 10.0)):
        est = recipes.beat_rate(x, FS)
        assert est.rate == pytest.approx(bpm, abs=1.0), est
        assert est.rule == "spectral line"
        assert recipes.quality(x, FS, est) > 0.6


def test_window_without_pulse_has_low_quality():
    clean = recipes.quality(pulse(75.0), FS)
    for seed in range(6):
        noise = np.random.default_rng(seed).standard_normal(300).astype(np.float32)
        est = recipes.beat_rate(noise, FS)
        # Detections in noise are irregular and disagree with the strongest
        # line, whichever rate comes out.
        assert est.regularity < 0.5
        assert recipes.quality(noise, FS, est) < 0.15 < clean


def dropout(x, kind):
    """Three seconds (samples 90-180) of x lost in one of three ways."""
    y = x.copy()
    if kind == "flat":
        y[90:180] = y[89]
    elif kind == "nan":
        y[90:180] = np.nan
    else:  # the sensor at its limit, far above the pulse
        y[90:180] = 4.0
    return y


@pytest.mark.parametrize("kind", ["flat", "nan", "limit"])
def test_dropout_is_not_counted_as_a_long_beat(kind):
    x = dropout(pulse(80.0), kind)
    est = recipes.beat_rate(x, FS)
    assert est.rate == pytest.approx(80.0, abs=1.5)
    assert len(est.beats) >= 2  # split at the gap
    # Taken as one sequence, the gap would be one long interval.
    filled = np.nan_to_num(x, nan=float(x[89])).astype(np.float32)
    plain, _ = oc.estimate_rate_from_detections([oc.find_peaks(filled, FS, True)], FS)
    assert plain < 70.0
    assert recipes.quality(x, FS, est) < recipes.quality(pulse(80.0), FS)


def test_dropout_to_the_limit_moves_the_line_below_the_beats():
    x = dropout(pulse(80.0), "limit")
    spectral, _ = oc.estimate_heart_rate(x, FS)
    assert spectral < 60.0  # the step's leakage wins the spectrum
    est = recipes.beat_rate(x, FS)
    assert est.rate == pytest.approx(80.0, abs=1.5)
    # The two methods disagree, so the window cannot score well.
    assert recipes.quality(x, FS, est) < 0.1


def test_pulse_on_a_large_offset_is_detected():
    # A raw ring sensor: a pulse of 10 units on an offset of 16000. The
    # detector keeps every beat of the 10 s at 75 per minute despite the
    # offset, and the recipe's rate agrees.
    x = (pulse(75.0, wobble=3.0) * 10 + 16000).astype(np.float32)
    assert len(oc.find_peaks(x, FS, True, rate_hint=75.0)) in (12, 13)
    assert recipes.beat_rate(x, FS).rate == pytest.approx(75.0, abs=1.0)
    assert recipes.quality(x, FS) > 0.6


@pytest.mark.parametrize("signal", [
    np.zeros(0, np.float32), np.zeros(2, np.float32), np.zeros(300, np.float32),
    np.full(300, np.nan, np.float32),
])
def test_degenerate_windows_give_no_rate(signal):
    est = recipes.beat_rate(signal, FS)
    assert est.rate == 0.0 and est.rule == "no beats"
    assert recipes.quality(signal, FS) == 0.0


def test_signal_must_be_one_dimensional():
    with pytest.raises(ValueError, match="one-dimensional"):
        recipes.beat_rate(np.zeros((2, 150), np.float32), FS)


@pytest.mark.parametrize("rate, spectral, harmonic, expected", [
    (60.0, 60.0, 1.0, 1.0),
    (60.0, 121.0, 2.0, 1.0),        # 0.8 % off once the harmonic is taken out
    (60.0, 63.6, 1.0, 4.0 / 7.0),   # 6 %: between full (3 %) and none (10 %)
    (60.0, 67.0, 1.0, 0.0),
    (0.0, 60.0, 1.0, 0.0),
])
def test_agreement_of_beat_rate_and_spectral_line(rate, spectral, harmonic, expected):
    est = recipes.BeatRate(rate, 1.0, spectral, 1.0, harmonic, "spectral line", [])
    assert recipes.agreement(est) == pytest.approx(expected, abs=1e-6)
    assert recipes.quality(None, FS, est) == pytest.approx(expected if rate else 0.0, abs=1e-6)


@pytest.fixture(scope="module")
def session_result():
    config = oc.SessionConfig("model", ["heart_rate", "respiratory_rate", "hrv_sdnn"],
                              FS, 40, 4, "face")
    session = oc.Session(config)
    n = int(30 * FS)
    t = np.arange(n) / FS
    batch = oc.SessionInput(None, {
        "ppg": oc.SignalInput(pulse(72.0, 30.0, wobble=8.0).tolist(), [1.0] * n),
        "resp": oc.SignalInput(np.sin(2 * np.pi * 0.25 * t).astype(np.float32).tolist(), [1.0] * n),
    }, t.tolist())
    result = session.process(batch, "Incremental")
    assert {"heart_rate", "respiratory_rate", "hrv_sdnn"} <= set(result.vitals)
    return result


@pytest.mark.parametrize("q, shown", [
    (0.8, {"heart_rate", "respiratory_rate", "hrv_sdnn"}),
    (0.5, {"heart_rate", "respiratory_rate", "hrv_sdnn"}),   # at the threshold
    (0.2, {"respiratory_rate"}),
    (math.nan, {"respiratory_rate"}),
])
def test_gated_hides_pulse_vitals_below_the_threshold(session_result, q, shown):
    kept = recipes.gated(session_result, 0.5, q)
    assert set(kept) == shown
    for vid in shown:
        assert kept[vid].value == session_result.vitals[vid].value
    assert "heart_rate" in session_result.vitals  # the result itself is untouched
