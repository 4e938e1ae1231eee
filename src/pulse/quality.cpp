// SPDX-License-Identifier: Apache-2.0
#include "pulse/quality.hpp"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// Agreement of the beat rate with S / relation: full within 3 %, none at 10 %.
constexpr float kAgreeFull = 0.03f;
constexpr float kAgreeNone = 0.10f;
// Share of the quality left to a line whose beats look like two waves per
// beat when no slower rate could be confirmed.
constexpr float kDoubtfulBeats = 0.25f;
// Quality of an unconfirmed spectral line, per unit of its confidence.
constexpr float kSpectralOnlyQuality = 0.1f;

float agreement(float rate, float expected) {
  if (!(rate > 0.0f) || !(expected > 0.0f)) return 0.0f;
  const float off = std::fabs(rate - expected) / rate;
  return std::clamp((kAgreeNone - off) / (kAgreeNone - kAgreeFull), 0.0f, 1.0f);
}

}  // namespace

float pulse_quality(const QualityParts& p) {
  if (!(p.rate > 0.0f)) return 0.0f;
  float q = 0.0f;
  switch (p.rule) {
    case PulseRule::NoSignal:
    case PulseRule::NoRhythm:
      return 0.0f;
    case PulseRule::SpectralOnly:
      q = kSpectralOnlyQuality * p.spectral_confidence;
      break;
    case PulseRule::SpectralLine:
    case PulseRule::HarmonicAboveBeats:
    case PulseRule::LineBelowBeats: {
      const float base = std::sqrt(std::max(0.0f, p.spectral_confidence) * p.regularity);
      const float repeats = std::max(0.0f, p.repetition);
      q = base * p.coverage * repeats *
          agreement(p.rate, p.spectral_rate / p.relation.value());
      if (p.doubtful_beats) q *= kDoubtfulBeats;
      break;
    }
  }
  // std::clamp passes a NaN through; a NaN quality must read as none.
  return q > 0.0f ? std::min(q, 1.0f) : 0.0f;
}

}  // namespace orvane
