// SPDX-License-Identifier: Apache-2.0
// The 0..1 quality of a pulse-window analysis: how far to trust its rate.
//
// A rate counted from a beat set scores
//   quality = shape * sqrt(regularity * precision * coverage * agreement *
//                          0.6^holes * exp(-2 * outliers) /
//                          (1 + 3 * |rate - line| / rate) /
//                          (1 + missed_end / 2 per minute))
// where
//   shape     = mean correlation of neighbouring beats' waveforms (0.4
//               period either side of each beat), clamped at 0: noise bumps
//               and a harmonic's two waves per beat taken as beats are
//               unlike their neighbours, the beats of a pulse are alike;
//   precision = 1 / (1 + spread / 12 per minute), spread = rate *
//               (1 - regularity) / sqrt(beats - 1): how far the mean of
//               few or uneven intervals may sit from the true rate;
//   agreement = credit for the relation the rule chose only: 1 when the rate
//               is within 5 % of spectral_rate / relation, 0 beyond 15 %
//               (a 10 s window resolves its line to about 0.1 Hz, 6 per
//               minute, so a line a few per cent off the beats' mean is
//               no disagreement);
//   holes     = missed beats the count put back: each is a guess (a beat
//               too weak to detect, or a real pause), and where one was
//               missed a neighbour may have been taken wrongly as well;
//   outliers  = share of the intervals between neighbouring beats more than
//               15 % from the rate's period (a missed, an extra or a
//               misplaced beat);
//   line      = spectral_rate / relation: within the 5 % that agreement
//               credits in full, a rate nearer its line was still right
//               more often (the line averages the whole window, a beat set
//               can lose or gain a beat at its ends);
//   missed_end = rate * spread * excess / (beats - 1), per minute: the
//               likely error of a count over the beats' span against a
//               count of the window's beats when the span stops short of an
//               end. excess = the farther end's distance from the span, in
//               periods, less 0.7 (nearer, the end's beat is in the span or
//               the next one is still to come), at most 1; spread = standard
//               deviation of the intervals at the period over the period
//               (0.3 with fewer than two): the interval left out differs
//               from the mean by about that much, and counts 1 / (beats - 1)
//               of the rate.
// Beats that look like two waves per beat keep half of it. An unconfirmed
// spectral line ("spectral only") scores 0.1 * sqrt(spectral confidence),
// below most confirmed beat sets, and a quarter of that for a line at the
// bottom of the band (a sway's or a step's leakage more often than a
// pulse); no rate scores 0. None of these
// measures depends on which rule chose the rate.
#pragma once

#include <cstdint>
#include <span>

#include "pulse/pulse_rate.hpp"

namespace orvane {

// What the quality is made of, as the analysis found it.
struct QualityParts {
  PulseRule rule = PulseRule::NoSignal;
  float rate = 0;                       // chosen rate, per minute; 0 = none
  float spectral_rate = 0;              // strongest line, per minute
  float spectral_confidence = 0;        // 0..1
  PulseRelation relation;               // spectral_rate / rate as the rule chose it
  float regularity = 0;                 // 0..1, of the beat intervals
  float coverage = 0;                   // 0..1, share of the window they span
  std::uint32_t holes = 0;              // missed beats put back in the rate
  bool doubtful_beats = false;          // the beats look like two waves per beat
  bool at_band_floor = false;           // the line sits at the bottom of the band
  float fs = 0;                         // sampling rate, Hz
  std::span<const float> samples = {};  // the window as analysed (any unit, finite)
  std::span<const float> beats = {};    // the rate's beat positions, samples, increasing
};

// 0..1; 0 whenever parts.rate is not a positive number. Non-finite parts
// give 0, never a NaN.
float pulse_quality(const QualityParts& parts);

// Mean correlation (0..1, negative clamped to 0) of the waveforms around
// neighbouring beats, 0.4 `period` (samples) either side of each; beats too
// near the window's ends to hold a whole waveform are skipped. 0 with fewer
// than two comparable pairs.
float beat_shape(std::span<const float> samples, std::span<const float> beats, float period);

}  // namespace orvane
