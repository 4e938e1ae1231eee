// SPDX-License-Identifier: Apache-2.0
// The 0..1 quality of a pulse-window analysis: how far to trust its rate.
//
// A rate confirmed by a beat set scores
//   quality = sqrt(spectral confidence * regularity) * coverage *
//             repetition * agreement,
// where repetition is the window's (detrended) autocorrelation at the beats'
// period, clamped at 0, and agreement credits only the relation the rule
// chose: 1 when the rate is within 3 % of spectral_rate / relation, 0 beyond
// 10 %. Beats that look like two waves per beat keep a quarter of that. An
// unconfirmed spectral line ("spectral only") scores 0.1 * its confidence;
// no rate scores 0.
#pragma once

#include "pulse/pulse_rate.hpp"

namespace orvane {

// What the quality is made of, as the analysis found it.
struct QualityParts {
  PulseRule rule = PulseRule::NoSignal;
  float rate = 0;                 // chosen rate, per minute; 0 = none
  float spectral_rate = 0;        // strongest line, per minute
  float spectral_confidence = 0;  // 0..1
  PulseRelation relation;         // spectral_rate / rate as the rule chose it
  float regularity = 0;           // 0..1, of the counted beat intervals
  float coverage = 0;             // 0..1, share of the window they span
  float repetition = 0;           // -1..1, autocorrelation at the beats' period
  bool doubtful_beats = false;    // the beats look like two waves per beat
};

// 0..1; 0 whenever parts.rate is not a positive number. Non-finite parts
// give 0, never a NaN.
float pulse_quality(const QualityParts& parts);

}  // namespace orvane
