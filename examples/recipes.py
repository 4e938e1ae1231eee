# SPDX-License-Identifier: Apache-2.0
"""Recipes on top of orvane_core: a beat-based heart rate, a signal-quality
index for a pulse window, and quality gating of a session's values.

The session's heart rate is the strongest line of a 10 s spectrum. That is
cheap and steady, but it has two known weak spots: a finger pulse with a
sharp systolic peak and a deep dicrotic notch can put more power into its
second or third harmonic than into its fundamental (the rate comes out
doubled or tripled), and a dropout or a step in the window puts its power
near the bottom of the band (the rate comes out far too low). The recipes
below use only the module's published functions and NumPy:

- ``beat_rate(signal, fs)``: heart rate from detected beats, guided by the
  spectral rate, with a harmonic check between the two;
- ``quality(signal, fs)``: a 0-1 index of how far a pulse window can be
  trusted, from the spectral confidence, the regularity of the beats and the
  agreement of the two rates;
- ``gated(result, threshold, quality)``: the values of a ``SessionResult``
  worth showing when the pulse window's quality is known.

Importable as a module (``import recipes`` with examples/ on the path) or by
path. Signals are one-dimensional float32 NumPy arrays sampled at ``fs`` Hz;
rates are per minute.
"""
from __future__ import annotations

import math
from typing import Dict, List, NamedTuple, Optional, Sequence

import numpy as np

import orvane_core as oc

# Heart-rate band (per minute): the module's own band for heart rate.
MIN_RATE = 40.0
MAX_RATE = 220.0

# Harmonic numbers the check relates the spectral line and the beats by.
HARMONICS = (2, 3)
# A candidate's beats must come out within this fraction of the rate that
# guided them; otherwise the detector did not find that rhythm.
SELF_CONSISTENCY = 0.2
# Beats whose regularity (the module's detection confidence) is below this
# do not count as evidence for a candidate rate.
MIN_REGULARITY = 0.3
# A candidate other than the strongest line needs a spectral line of its own
# (within 3 per minute of it) holding at least this share of the strongest
# line's power. Below the strongest line (a fundamental whose harmonic won)
# MIN_LINE: a dicrotic pulse still has a clear fundamental, while an
# irregular or amplitude-alternating rhythm has little at half its rate.
# Above it (a pulse whose line lost to a step's leakage) MIN_LINE_UP.
MIN_LINE = 0.3
MIN_LINE_UP = 0.1
# How far (per minute per second of window) the beats may run faster than
# the rate that guides the detector: its upper rate is the hint plus half of
# this times the window's length, so over 10 s beats up to 60 per minute
# faster than the hint get through, which an irregular rhythm's short
# intervals need. A dicrotic wave at half a period can then get through too;
# the held rerun and the fold (beat_rate, steps 3 and 4) take it out again.
RATE_CHANGE = 12.0
# A second-harmonic line holding at least this share of the strongest line's
# power marks a pulse with a strong dicrotic wave: the detector then also
# runs held to its default drift (5 per minute over 10 s), whose shortest
# beat distance keeps a wave at half a period out.
STRONG_HARMONIC = 0.5
# ... and only when the permissive detection ran this much faster than the
# hint (it took extra waves), not merely irregular (a fibrillating rhythm,
# whose short intervals the held detector would merge), nor at about twice
# the hint (then the line is below the beats, a candidate of its own).
EXTRA_WAVES = 1.1
# Beats alternate (two different waves taken as beats) when the median rises
# of the even and the odd beats differ by more than ALTERNATE_RISE of the
# larger (a beat rises from the lowest point since the beat before: on the
# BIDMC and ring recordings beats found at the right rate stay below 0.37 in
# 99 % of windows, beats taken twice per beat sit near 0.7), or each beat's
# waveform is more alike to the beat after next than to the next one by more
# than ALTERNATE_SHAPE (a correlation difference). Interval alternation is not used: a fibrillating
# rhythm shows it by chance, while a dicrotic wave sits near half a period.
ALTERNATE_RISE = 0.45
ALTERNATE_SHAPE = 0.12
# Every other beat is plainly another wave (a dicrotic wave as tall as the
# systolic one, which can leave little power at the pulse's own rate) when
# its rise alternates as above and its shape differs by more than
# OTHER_SHAPE. Waves taken twice per beat on the finger recordings sit at
# 0.27 or more in three windows out of four; true beats that alternate in
# height (BIDMC, rise above ALTERNATE_RISE) stay below 0.15.
OTHER_SHAPE = 0.2
# Width (per minute) of the bottom of the band where the strongest line is
# taken for a step's leakage rather than a pulse.
EDGE = 3.0
# Interval cleaning, in median intervals: a peak closer than SHORT_GAP to its
# neighbour is a notch or a noise bump (the lower of the two goes); a gap
# longer than LONG_GAP is a missed beat or a dropout (the sequence splits, so
# the gap is not counted as an interval).
SHORT_GAP = 0.5
LONG_GAP = 1.6
# Agreement between the beat rate and the (harmonic-corrected) spectral line:
# full within 3 %, none beyond 10 %.
AGREE_FULL = 0.03
AGREE_NONE = 0.10

# Vitals computed from the pulse waveform; a pulse-window quality speaks for
# these and for no others.
PULSE_VITALS = frozenset({
    "heart_rate", "hrv_sdnn", "hrv_rmssd", "hrv_pnn50", "hrv_lfhf", "hrv_sd1sd2",
    "stress_index",
})


class BeatRate(NamedTuple):
    """What ``beat_rate`` found in one pulse window."""

    rate: float                 # per minute; 0 when there is no estimate
    regularity: float           # 0-1, the module's confidence for the beat intervals
    spectral_rate: float        # strongest spectral line, per minute (0 if none)
    spectral_confidence: float  # 0-1, share of the band's power near that line
    harmonic: float             # spectral_rate / rate as the check related them (1, 2, 3, 1/2, 1/3)
    rule: str                   # which rule decided, see beat_rate
    beats: List[List[float]]    # the beat positions (samples) used, split at gaps


def _as_signal(signal) -> np.ndarray:
    x = np.ascontiguousarray(signal, dtype=np.float32)
    if x.ndim != 1:
        raise ValueError("signal must be one-dimensional")
    return x


def _fill_gaps(x: np.ndarray) -> tuple:
    """Non-finite samples (a dropped connection, a masked stretch) are bridged
    by straight lines so that the spectrum and the detector see a finite
    signal; the mask says where no beat may be taken from."""
    bad = ~np.isfinite(x)
    if not bad.any():
        return x, bad
    if bad.all():
        return np.zeros_like(x), bad
    idx = np.arange(len(x))
    filled = x.copy()
    filled[bad] = np.interp(idx[bad], idx[~bad], x[~bad]).astype(np.float32)
    return np.ascontiguousarray(filled), bad


def _clean(x: np.ndarray, positions: Sequence[float], bad: np.ndarray) -> List[List[float]]:
    """Beat positions -> sequences for estimate_rate_from_detections.

    Peaks inside bridged stretches are dropped; of two peaks closer than
    SHORT_GAP median intervals the lower one goes (a dicrotic bump or noise);
    a gap longer than LONG_GAP median intervals starts a new sequence, so a
    missed beat or a dropout is not averaged in as one long interval."""
    pos = [p for p in positions if not bad[min(int(round(p)), len(x) - 1)]]
    if len(pos) < 2:
        return [pos] if pos else []
    pos = list(pos)
    while len(pos) >= 3:
        gaps = np.diff(pos)
        median = float(np.median(gaps))
        i = int(np.argmin(gaps))
        if gaps[i] >= SHORT_GAP * median:
            break
        lower = i if x[int(round(pos[i]))] < x[int(round(pos[i + 1]))] else i + 1
        del pos[lower]
    gaps = np.diff(pos)
    median = float(np.median(gaps))
    sequences = [[pos[0]]]
    for p, gap in zip(pos[1:], gaps):
        if gap > LONG_GAP * median:
            sequences.append([p])
        else:
            sequences[-1].append(p)
    return sequences


def _beat_rises(x: np.ndarray, seq: Sequence[float]) -> List[float]:
    """Each beat's rise from the lowest sample since the beat before it (for
    a sequence's first beat, within one interval before it). A rise is
    measured locally, so a wandering baseline (a ring sliding on the finger)
    does not make beats look taller or shorter in turn."""
    idx = [min(int(round(p)), len(x) - 1) for p in seq]
    if len(idx) < 2:
        return [0.0 for _ in idx]
    starts = [max(0, 2 * idx[0] - idx[1])] + idx[:-1]
    return [float(x[i]) - float(np.min(x[lo:i + 1])) for lo, i in zip(starts, idx)]


def _rise_alternation(x: np.ndarray, sequences: List[List[float]]) -> float:
    """Difference between the median rise of the even- and the odd-numbered
    beats over the larger of the two (0-1). Two waves taken per beat give a
    large value: the systolic wave rises from the diastolic trough, the
    dicrotic wave only from the notch. Medians, so that a lone wave at a
    dropout's edge does not decide it."""
    even, odd = [], []
    for seq in sequences:
        if len(seq) >= 3:
            rises = _beat_rises(x, seq)
            even += rises[0::2]
            odd += rises[1::2]
    if len(even) < 2 or len(odd) < 2:
        return 0.0
    a, b = float(np.median(even)), float(np.median(odd))
    top = max(a, b)
    return abs(a - b) / top if top > 0 else 0.0


def _shape_alternation(x: np.ndarray, sequences: List[List[float]]) -> float:
    """How much more alike each beat's waveform is to the beat after next
    than to the next one (mean correlation of beats two apart minus that of
    neighbours, -2..2). The waveform around each beat (0.4 median intervals
    either side) is compared, so beat-to-beat jitter does not blur it."""
    peaks = [int(round(p)) for seq in sequences for p in seq]
    gaps = [b - a for seq in sequences for a, b in zip(seq, seq[1:])]
    if len(gaps) < 3:
        return 0.0
    half = max(2, int(round(0.4 * float(np.median(gaps)))))
    shapes = {}
    for p in peaks:
        if half <= p < len(x) - half:
            seg = x[p - half:p + half + 1].astype(np.float64)
            seg = seg - seg.mean()
            norm = math.sqrt(float(np.dot(seg, seg)))
            if norm > 0:
                shapes[p] = seg / norm
    near, far = [], []
    for seq in sequences:
        idx = [int(round(p)) for p in seq]
        for i in range(len(idx) - 1):
            if idx[i] in shapes and idx[i + 1] in shapes:
                near.append(float(np.dot(shapes[idx[i]], shapes[idx[i + 1]])))
            if i + 2 < len(idx) and idx[i] in shapes and idx[i + 2] in shapes:
                far.append(float(np.dot(shapes[idx[i]], shapes[idx[i + 2]])))
    if len(near) < 2 or len(far) < 2:
        return 0.0
    return float(np.mean(far) - np.mean(near))


def _alternates(x: np.ndarray, sequences: List[List[float]]) -> bool:
    """True when every other beat is a different wave (see ALTERNATE_*)."""
    return (_rise_alternation(x, sequences) > ALTERNATE_RISE
            or _shape_alternation(x, sequences) > ALTERNATE_SHAPE)


def _other_waves(x: np.ndarray, sequences: List[List[float]]) -> bool:
    """True when every other beat is plainly another wave: it rises far less
    (see ALTERNATE_RISE) and its shape differs (see OTHER_SHAPE)."""
    return (_rise_alternation(x, sequences) > ALTERNATE_RISE
            and _shape_alternation(x, sequences) > OTHER_SHAPE)


def _line_power(x: np.ndarray, fs: float, rates: Sequence[float]) -> List[float]:
    """Power of the strongest bin within 3 per minute of each rate, as a
    fraction of the strongest line in the heart band (Hann-windowed,
    mean-removed periodogram with bins of at most 0.005 Hz, as the
    module's)."""
    n = len(x)
    nfft = 1 << max(int(math.ceil(math.log2(max(n, fs / 0.005)))), 1)
    y = (x - np.mean(x, dtype=np.float64)) * np.hanning(n)
    power = np.abs(np.fft.rfft(y, nfft)) ** 2
    rate = np.fft.rfftfreq(nfft, 1.0 / fs) * 60.0
    band = (rate >= MIN_RATE) & (rate <= MAX_RATE)
    peak = float(power[band].max()) if band.any() else 0.0
    if peak <= 0:
        return [0.0 for _ in rates]
    return [float(power[(rate >= r - 3) & (rate <= r + 3)].max(initial=0.0)) / peak
            for r in rates]


def _fold(x: np.ndarray, sequences: List[List[float]], fs: float):
    """Every other beat of alternating beats: of each sequence's even- and
    odd-numbered beats, the set that rises more (the systolic waves).
    Returns (rate, regularity, sequences) as estimate_rate_from_detections
    sees the folded beats."""
    folded = []
    for seq in sequences:
        rises = _beat_rises(x, seq)
        even = float(np.mean(rises[0::2])) if rises[0::2] else -math.inf
        odd = float(np.mean(rises[1::2])) if rises[1::2] else -math.inf
        folded.append(seq[0::2] if even >= odd else seq[1::2])
    rate, regularity = oc.estimate_rate_from_detections(folded, fs)
    return rate, regularity, folded


def _nearest_ratio(spectral: float, rate: float) -> float:
    """The harmonic number (1, 2, 3, 1/2, 1/3) closest to spectral / rate."""
    ratios = [1.0] + [float(k) for k in HARMONICS] + [1.0 / k for k in HARMONICS]
    if spectral <= 0 or rate <= 0:
        return 1.0
    return min(ratios, key=lambda r: abs(math.log(spectral / rate / r)))


def beat_rate(signal, fs: float) -> BeatRate:
    """Heart rate (per minute) from the beats of one pulse window.

    1. The spectral rate S (the strongest line) and its confidence come from
       ``estimate_heart_rate``.
    2. Candidates: S, and S/2, S/3, 2S, 3S within 40-220 per minute. The
       strongest line need not be the pulse's fundamental: a dicrotic finger
       pulse can put more power at 2x or 3x its beat rate (the line sits
       above the beats), and a step or a dropout puts it near the bottom of
       the band (the line sits below the beats). A candidate other than S is
       tried only when the spectrum has a line of its own there (at least
       30 % of the strongest line's power below S, 10 % above S). S itself
       is not tried when it lies within 3 per minute of the band's bottom
       (a step's leakage).
    3. Beats for each candidate: ``find_peaks`` with the candidate as
       ``rate_hint``, letting the beats run up to 60 per minute faster than
       the hint over 10 s (an irregular rhythm has short intervals), then
       cleaned (``_clean``: lower of two too-close peaks dropped, sequences
       split at missed beats) and turned into a rate and a regularity by
       ``estimate_rate_from_detections``. When the spectrum has a strong line
       (half the strongest) at twice the hint and the beats ran faster than
       the hint (for S itself: 10-50 % faster, or alternating), the detector
       took the dicrotic wave too; it runs again held to its default drift
       (5 per minute), whose shortest beat distance keeps a wave at half a
       period out. A candidate counts when its beats come out within 20 % of
       it with a regularity of 0.3 or more.
    4. Harmonic check, deciding by the evidence in both. When S's own beats
       count, the candidates above S are dropped (they would be S's
       harmonics taken as beats). A counting candidate's beats are two
       waves per beat, systolic and dicrotic, and are folded to every other
       beat (the set that rises more), when
       - they alternate (``_alternates``: every other beat rises less than
         55 % as far from the trough before it, or each beat is shaped more
         like the beat after next than like the next one) and the spectrum
         has a line at half their rate (30 % of the strongest); or,
       - whatever the spectrum, every other wave is plainly another wave
         (``_other_waves``: it rises less than 55 % as far *and* its shape
         differs, correlation difference above 0.2). A dicrotic wave nearly
         as tall as the systolic one leaves little power at the pulse's own
         rate, so the line alone misses it; the rise is measured from the
         lowest point since the previous beat, so a wandering baseline does
         not fake it.
       A candidate above S (beats at 2S or 3S) is folded only on the second,
       plain evidence: folded it lands back on S. Of what remains the
       fastest gives the rate. A subharmonic never wins, because the true
       rhythm's beats are faster and do not alternate.
    5. When no candidate counts, the beats speak for themselves:
       ``find_peaks`` without a hint, and the more regular of that and S's
       own beats gives the rate (rule "beats only"). Those beats are folded
       when every other wave is plainly another wave (its rise, and its
       shape in these beats or in the other detection at about the same
       rate) and the folded rate is S or has S at its second or third
       harmonic. Which beats to trust is chosen before folding, since a fold
       makes irregular beats look regular. No rate is reported (rule "no
       rhythm", rate 0) when the intervals are so uneven (coefficient of
       variation 0.3 or more: regularity 0) or the rate so far outside
       40-220 per minute.

    Returns a ``BeatRate``; ``rule`` names what decided: "spectral line"
    (the beats confirm S), "harmonic above beats" (S is about 2 or 3 times
    the rate), "line below beats" (the rate is about 2 or 3 times S), "beats
    only", "no rhythm", or "no beats" (nothing to detect). ``regularity`` is the
    beats' confidence from ``estimate_rate_from_detections``. Non-finite
    samples are bridged and no beat is taken from them.
    """
    x, bad = _fill_gaps(_as_signal(signal))
    fs = float(fs)
    if len(x) < 3 or bad.all():
        return BeatRate(0.0, 0.0, 0.0, 0.0, 1.0, "no beats", [])
    spectral, spectral_conf = oc.estimate_heart_rate(x, fs)

    def detect(hint: Optional[float], drift: float):
        positions = oc.find_peaks(x, fs, True, rate_hint=hint, min_rate=MIN_RATE,
                                  max_rate=MAX_RATE, max_rate_change=drift)
        sequences = _clean(x, positions, bad)
        rate, regularity = oc.estimate_rate_from_detections(sequences, fs)
        return rate, regularity, sequences

    if spectral <= 0:
        found = detect(None, RATE_CHANGE)
        if found[0] <= 0:
            return BeatRate(0.0, 0.0, 0.0, 0.0, 1.0, "no beats", [])
        if found[1] <= 0 or not MIN_RATE <= found[0] <= MAX_RATE:
            return BeatRate(0.0, 0.0, 0.0, 0.0, 1.0, "no rhythm", [])
        return BeatRate(found[0], found[1], 0.0, 0.0, 1.0, "beats only", found[2])

    def agrees(found, hint: float) -> bool:
        return (MIN_RATE <= found[0] <= MAX_RATE and found[1] >= MIN_REGULARITY
                and abs(found[0] - hint) <= SELF_CONSISTENCY * hint)

    ratios = [1.0] + [r for k in HARMONICS for r in (float(k), 1.0 / k)
                      if MIN_RATE <= spectral / r <= MAX_RATE]
    hints = [spectral / r for r in ratios]
    lines = _line_power(x, fs, hints + [2 * h for h in hints])
    base = None
    counting = []
    for i, (ratio, hint) in enumerate(zip(ratios, hints)):
        if ratio != 1.0 and lines[i] < (MIN_LINE if ratio > 1.0 else MIN_LINE_UP):
            continue
        found = detect(hint, RATE_CHANGE)
        if ratio == 1.0:
            base = found
            if spectral < MIN_RATE + EDGE:
                # A line at the very bottom of the band is the leakage of a
                # step or a dropout (its power falls from 0 Hz), not a pulse.
                continue
        # A strong second harmonic and beats running faster than the hint:
        # the permissive detector took the dicrotic wave too; hold it to its
        # default drift. For S itself only when the beats ran 10-50 % faster
        # or alternate: beats at about twice S with a steady shape are the
        # "line below beats" case, and an irregular rhythm's beats, held,
        # would merge its short intervals into a false regular rhythm.
        took_extra = (found[0] > hint if ratio > 1.0
                      else ratio == 1.0 and found[0] > EXTRA_WAVES * hint
                      and (found[0] < 1.5 * hint or _alternates(x, found[2])))
        if (took_extra and not agrees(found, hint)
                and lines[len(hints) + i] >= STRONG_HARMONIC):
            found = detect(hint, 1.0)
        if agrees(found, hint):
            counting.append((ratio, found))

    def two_waves(found, plainly: bool) -> bool:
        # Two waves per beat (step 4): every other wave plainly another wave,
        # or, unless `plainly`, alternating waves with a line at half their
        # rate. Never when S is a step's leakage, whose flank reaches any
        # low rate.
        half = found[0] / 2
        if half < MIN_RATE or spectral < MIN_RATE + EDGE:
            return False
        if _other_waves(x, found[2]):
            return True
        return (not plainly and _alternates(x, found[2])
                and _line_power(x, fs, [half])[0] >= MIN_LINE)

    if counting:
        if any(r == 1.0 for r, _ in counting):
            # S's own beats hold: a faster candidate would be S's harmonic
            # taken as beats.
            counting = [(r, f) for r, f in counting if r >= 1.0]
        # Two waves per beat keep every other one (step 4). A candidate
        # above S (the line below its beats), folded, lands back on S: only
        # plain evidence may take it there.
        settled = []
        for ratio, found in counting:
            if two_waves(found, plainly=ratio < 1.0):
                found = _fold(x, found[2], fs)
            if MIN_RATE <= found[0] <= MAX_RATE and found[1] >= MIN_REGULARITY:
                settled.append(found)
        if settled:
            found = max(settled, key=lambda f: f[0])
            ratio = _nearest_ratio(spectral, found[0])
            rule = ("spectral line" if ratio == 1.0 else
                    "harmonic above beats" if ratio > 1.0 else "line below beats")
            return BeatRate(found[0], found[1], spectral, spectral_conf, ratio, rule, found[2])

    free = detect(None, RATE_CHANGE)
    found = free if free[0] > 0 and free[1] > base[1] else base
    # Without a candidate to lean on, a line at half the rate is too weak a
    # sign (an irregular rhythm's beats alternate by chance, BIDMC's
    # fibrillating records among them); only plain evidence folds (step 5).
    other = base if found is free else free
    if (found[0] / 2 >= MIN_RATE and spectral >= MIN_RATE + EDGE
            and _rise_alternation(x, found[2]) > ALTERNATE_RISE
            and max(_shape_alternation(x, f[2]) for f in (found, other)
                    if abs(f[0] - found[0]) <= SELF_CONSISTENCY * found[0]) > OTHER_SHAPE):
        folded = _fold(x, found[2], fs)
        if any(abs(folded[0] - spectral / k) <= SELF_CONSISTENCY * spectral / k
               for k in (1,) + HARMONICS):
            found = folded
    if found[0] <= 0:
        return BeatRate(0.0, 0.0, spectral, spectral_conf, 1.0, "no beats", [])
    if found[1] <= 0 or not MIN_RATE <= found[0] <= MAX_RATE:
        return BeatRate(0.0, 0.0, spectral, spectral_conf, 1.0, "no rhythm", [])
    return BeatRate(found[0], found[1], spectral, spectral_conf,
                    _nearest_ratio(spectral, found[0]), "beats only", found[2])


def agreement(estimate: BeatRate) -> float:
    """1 when the beat rate and the spectral line (divided by the harmonic
    number the check related them by) are within 3 % of each other, falling
    linearly to 0 at 10 %."""
    if estimate.rate <= 0 or estimate.spectral_rate <= 0:
        return 0.0
    expected = estimate.spectral_rate / estimate.harmonic
    off = abs(estimate.rate - expected) / estimate.rate
    return float(min(1.0, max(0.0, (AGREE_NONE - off) / (AGREE_NONE - AGREE_FULL))))


def quality(signal, fs: float, estimate: Optional[BeatRate] = None) -> float:
    """Signal-quality index (0-1) of one pulse window:

        quality = sqrt(spectral_confidence * regularity) * agreement

    - spectral_confidence: ``estimate_heart_rate``'s confidence, the share of
      the band's power within 5 per minute of the strongest line (low for
      noise, dropouts and irregular rhythms);
    - regularity: ``estimate_rate_from_detections``'s confidence for the
      beats ``beat_rate`` used, 1 - CV/0.3 of the beat intervals (0 from a
      coefficient of variation of 0.3);
    - agreement: ``agreement`` of the beat rate with the spectral line,
      1 within 3 %, 0 beyond 10 %.

    The geometric mean keeps either confidence from hiding the other; the
    agreement factor vetoes windows where the two methods tell different
    stories. Pass ``estimate`` when ``beat_rate`` already ran on the window.
    """
    if estimate is None:
        estimate = beat_rate(signal, fs)
    if estimate.rate <= 0:
        return 0.0
    base = math.sqrt(max(0.0, estimate.spectral_confidence) * max(0.0, estimate.regularity))
    return float(min(1.0, base * agreement(estimate)))


def gated(result, threshold: float, quality: float) -> Dict[str, "oc.VitalResult"]:
    """The vitals of a ``SessionResult`` to show, given the quality of the
    pulse window they came from (``quality`` of the last 10 s of the pulse
    signal fed to the session).

    A vital computed from the pulse waveform (heart rate, HRV, stress index)
    is kept only when ``quality >= threshold``; every other vital (the
    respiratory ones come from a different signal) is kept as it is.
    A NaN quality counts as failing. Returns a new dict; the result is not
    changed."""
    keep = quality >= threshold  # False for NaN
    return {vid: vital for vid, vital in result.vitals.items()
            if keep or vid not in PULSE_VITALS}

