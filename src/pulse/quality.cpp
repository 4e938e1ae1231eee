// SPDX-License-Identifier: Apache-2.0
#include "pulse/quality.hpp"

#include <algorithm>
#include <cmath>

#include "pulse/beat_set.hpp"

namespace orvane {

namespace {

// Agreement of the beat rate with S / relation: full within 5 %, none at 15 %.
constexpr float kAgreeFull = 0.05f;
constexpr float kAgreeNone = 0.15f;
// Share of the product left for each missed beat the count put back.
constexpr float kPerHole = 0.6f;
// Share of the product (a half of the quality) left to a line whose beats
// look like two waves per beat when no slower rate could be confirmed.
constexpr float kDoubtfulBeats = 0.25f;
// Product (before the root) of an unconfirmed spectral line, per unit of its
// confidence: low enough to rank below confirmed beats, which are right far
// more often.
constexpr float kSpectralOnlyQuality = 0.01f;
// Share of that product left to a line at the bottom of the band: a sway or
// a step leaks there far more often than a pulse sits there.
constexpr float kBandFloor = 0.0625f;
// Spread of the beat rate (per minute, see precision()) at which precision
// is one half.
constexpr float kRateSpread = 12.0f;
// An interval more than kOffPeriod of the rate's period away from it is an
// outlier (a missed, an extra or a misplaced beat); the product keeps
// exp(-kPerOutlierShare * share of such intervals).
constexpr float kOffPeriod = 0.15f;
constexpr float kPerOutlierShare = 2.0f;
// Closeness of the rate to the line it was checked against: the product
// keeps 1 / (1 + kLineDistance * |rate - line| / rate). Within the 5 % that
// agreement credits in full, a rate nearer the line was still the rate more
// often (the line averages the whole window, a beat set can lose or gain a
// beat at its ends).
constexpr float kLineDistance = 3.0f;
// A window end more than kEdgeFree periods from the nearest beat most likely
// holds a beat the span left out, which a reference counting the window's
// beats takes in; the product keeps 1 / (1 + missed_end() / kMissedEndError),
// kMissedEndError per minute: errors of a few tenths per minute are where a
// count over the beats' span and a count of the window's beats part.
constexpr float kEdgeFree = 0.7f;
constexpr float kMissedEndError = 2.0f;
// Spread (share of the period) taken for intervals too few to measure one.
constexpr float kUnknownSpread = 0.3f;

float agreement(float rate, float expected) {
  if (!(rate > 0.0f) || !(expected > 0.0f)) return 0.0f;
  const float off = std::fabs(rate - expected) / rate;
  return std::clamp((kAgreeNone - off) / (kAgreeNone - kAgreeFull), 0.0f, 1.0f);
}

// How close the mean beat interval is likely to be to the true one: a rate
// from few or uneven intervals may be off by a few per minute even when
// every beat is real.
float precision(float rate, float regularity, std::size_t beats) {
  if (beats < 2) return 0.0f;
  const float spread = rate * (1.0f - regularity) / std::sqrt(static_cast<float>(beats - 1));
  return 1.0f / (1.0f + spread / kRateSpread);
}

// Share (0..1) of the intervals between neighbouring beats that lie more
// than kOffPeriod of `period` (samples) from it; 0 with fewer than two
// beats.
float outlier_share(std::span<const float> beats, float period) {
  if (beats.size() < 2) return 0.0f;
  std::size_t off = 0;
  for (std::size_t k = 1; k < beats.size(); ++k) {
    if (!(std::fabs(beats[k] - beats[k - 1] - period) <= kOffPeriod * period)) ++off;
  }
  return static_cast<float>(off) / static_cast<float>(beats.size() - 1);
}

// Likely error (per minute) of a rate counted over the span of its beats
// against a count of every beat in the window: a beat left out at an end
// (the end lies over kEdgeFree periods from the span) changes the count by
// an interval that differs from the mean by about the intervals' spread, so
//   rate * spread / period * excess / (beats - 1),
// excess = the farther end's distance in periods less kEdgeFree, at most 1;
// spread = standard deviation of the intervals within kBeatTolerance of the
// `period` (samples), kUnknownSpread periods with fewer than two. `length`
// is the window's, samples.
float missed_end(float rate, std::span<const float> beats, float period, std::size_t length) {
  if (beats.size() < 2 || length == 0) return 0.0f;
  const float head = beats.front();
  const float tail = static_cast<float>(length - 1) - beats.back();
  const float excess = std::clamp(std::max(head, tail) / period - kEdgeFree, 0.0f, 1.0f);
  if (!(excess > 0.0f)) return 0.0f;
  double sum = 0.0, squares = 0.0;
  int n = 0;
  for (std::size_t k = 1; k < beats.size(); ++k) {
    const float interval = beats[k] - beats[k - 1];
    if (!one_beat(interval, period)) continue;
    const double d = interval;
    sum += d;
    squares += d * d;
    ++n;
  }
  float spread = kUnknownSpread;
  if (n >= 2) {
    const double mean = sum / n;
    spread = static_cast<float>(std::sqrt(std::max(0.0, squares / n - mean * mean)) / period);
  }
  return rate * spread * excess / static_cast<float>(beats.size() - 1);
}

}  // namespace

float beat_shape(std::span<const float> x, std::span<const float> beats, float period) {
  if (x.empty() || !(period > 0.0f) || !std::isfinite(period)) return 0.0f;
  const std::size_t half = shape_half_width(period);
  double sum = 0.0;
  int pairs = 0;
  for (std::size_t k = 0; k + 1 < beats.size(); ++k) {
    if (const auto r = waveform_correlation(x, beats[k], beats[k + 1], half)) {
      sum += *r;
      ++pairs;
    }
  }
  if (pairs < 2) return 0.0f;
  const double mean = sum / pairs;
  return mean > 0.0 ? static_cast<float>(std::min(mean, 1.0)) : 0.0f;
}

float pulse_quality(const QualityParts& p) {
  if (!(p.rate > 0.0f)) return 0.0f;
  float q = 0.0f;
  switch (p.rule) {
    case PulseRule::NoSignal:
    case PulseRule::NoRhythm:
      return 0.0f;
    case PulseRule::SpectralOnly:
      q = kSpectralOnlyQuality * p.spectral_confidence;
      if (p.at_band_floor) q *= kBandFloor;
      break;
    case PulseRule::SpectralLine:
    case PulseRule::HarmonicAboveBeats:
    case PulseRule::LineBelowBeats: {
      if (!(p.fs > 0.0f)) return 0.0f;
      const float regularity = std::clamp(p.regularity, 0.0f, 1.0f);
      const float sure = precision(p.rate, regularity, p.beats.size());
      const float period = 60.0f * p.fs / p.rate;
      const float shape = beat_shape(p.samples, p.beats, period);
      const float line = p.spectral_rate / p.relation.value();
      q = shape * shape * regularity * sure * p.coverage * agreement(p.rate, line) *
          std::pow(kPerHole, static_cast<float>(p.holes)) *
          std::exp(-kPerOutlierShare * outlier_share(p.beats, period)) /
          (1.0f + kLineDistance * std::fabs(p.rate - line) / p.rate) /
          (1.0f + missed_end(p.rate, p.beats, period, p.samples.size()) / kMissedEndError);
      if (p.doubtful_beats) q *= kDoubtfulBeats;
      break;
    }
  }
  // The root of the product: shape counts twice over the rest. std::clamp would pass a NaN through;
  // a NaN quality must read as none.
  return q > 0.0f ? std::min(std::sqrt(q), 1.0f) : 0.0f;
}

}  // namespace orvane
