// SPDX-License-Identifier: Apache-2.0
// The quality of a pulse-window analysis: it must stay a number in 0..1 for
// any parts, be 0 without a rate, and rank a window by how far its rate can
// be trusted: beats unlike each other (noise bumps, or a harmonic's two
// waves per beat taken as beats) and uneven intervals score lower, an
// unconfirmed spectral line lower than confirmed beats.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <span>
#include <vector>

#include "pulse/pulse_rate.hpp"
#include "pulse/quality.hpp"

using namespace orvane;

namespace {

constexpr float kFs = 30.0f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One beat's waveform at phase p (0..1 of a period): a systolic wave that
// rises fast and falls slowly, and a rounder dicrotic wave `dicrotic` as
// tall, 0.45 period later.
float wave(double p, float dicrotic) {
  const double s = p - 0.2;
  const double a = s / (s < 0 ? 0.04 : 0.12);
  const double b = (p - 0.65) / 0.07;
  return static_cast<float>(std::exp(-0.5 * a * a) + dicrotic * std::exp(-0.5 * b * b));
}

// A 10 s pulse at `rate` per minute with white noise of standard deviation
// `noise`, and its systolic peaks (samples).
struct Fixture {
  std::vector<float> x;
  std::vector<float> peaks;
};
Fixture pulse(float rate, float dicrotic, float noise, unsigned seed = 1) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> gauss(0.0f, 1.0f);
  Fixture f;
  const double period = 60.0 * kFs / rate;
  for (std::size_t j = 0; j < 300; ++j) {
    const double p = static_cast<double>(j) / period;
    f.x.push_back(wave(p - std::floor(p), dicrotic) + noise * gauss(rng));
  }
  for (double t = 0.2 * period; t < 300.0; t += period) f.peaks.push_back(static_cast<float>(t));
  return f;
}

// Parts of a beat-confirmed 75 per minute line over `f`.
QualityParts confirmed(const Fixture& f) {
  return {.rule = PulseRule::SpectralLine,
          .rate = 75.0f,
          .spectral_rate = 75.0f,
          .spectral_confidence = 0.8f,
          .relation = {1, 1},
          .regularity = 0.95f,
          .coverage = 0.9f,
          .fs = kFs,
          .samples = f.x,
          .beats = f.peaks};
}

}  // namespace

// Whatever the parts, the quality is a number in 0..1, and 0 without a rate.
TEST(PulseQuality, BoundedForAnyParts) {
  const Fixture f = pulse(75.0f, 0.3f, 0.0f);
  const std::vector<float> far_beats{0.0f, 1e9f, kInf, kNaN, -5.0f, 299.4f};
  struct Case {
    const char* name;
    void (*change)(QualityParts&);
    bool none;  // the quality must be exactly 0
  };
  const Case cases[] = {
      {"as found", [](QualityParts&) {}, false},
      {"rate 0", [](QualityParts& p) { p.rate = 0.0f; }, true},
      {"rate NaN", [](QualityParts& p) { p.rate = kNaN; }, true},
      {"rate -inf", [](QualityParts& p) { p.rate = -kInf; }, true},
      {"rate +inf", [](QualityParts& p) { p.rate = kInf; }, false},
      {"rule no signal", [](QualityParts& p) { p.rule = PulseRule::NoSignal; }, true},
      {"rule no rhythm", [](QualityParts& p) { p.rule = PulseRule::NoRhythm; }, true},
      {"confidence NaN", [](QualityParts& p) { p.spectral_confidence = kNaN; }, false},
      {"regularity NaN", [](QualityParts& p) { p.regularity = kNaN; }, false},
      {"regularity 7", [](QualityParts& p) { p.regularity = 7.0f; }, false},
      {"coverage -1", [](QualityParts& p) { p.coverage = -1.0f; }, true},
      {"coverage inf", [](QualityParts& p) { p.coverage = kInf; }, false},
      {"fs 0", [](QualityParts& p) { p.fs = 0.0f; }, true},
      {"fs NaN", [](QualityParts& p) { p.fs = kNaN; }, true},
      {"spectral rate NaN", [](QualityParts& p) { p.spectral_rate = kNaN; }, true},
      {"no beats", [](QualityParts& p) { p.beats = {}; }, true},
      {"no samples", [](QualityParts& p) { p.samples = {}; }, true},
      {"spectral only, confidence inf",
       [](QualityParts& p) {
         p.rule = PulseRule::SpectralOnly;
         p.spectral_confidence = kInf;
       },
       false},
      {"spectral only, confidence NaN",
       [](QualityParts& p) {
         p.rule = PulseRule::SpectralOnly;
         p.spectral_confidence = kNaN;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QualityParts parts = confirmed(f);
    c.change(parts);
    const float q = pulse_quality(parts);
    EXPECT_GE(q, 0.0f);
    EXPECT_LE(q, 1.0f);
    if (c.none) {
      EXPECT_EQ(q, 0.0f);
    }
  }
  // Beat positions outside the window (or not numbers) are skipped, never read.
  QualityParts parts = confirmed(f);
  parts.beats = far_beats;
  const float q = pulse_quality(parts);
  EXPECT_GE(q, 0.0f);
  EXPECT_LE(q, 1.0f);
  EXPECT_GT(pulse_quality(confirmed(f)), 0.5f);
}

// The waveforms around neighbouring beats: alike for a pulse, unlike for
// two waves per beat taken as beats or for bumps of noise.
TEST(PulseQuality, BeatShapeTellsBeatsFromOtherWaves) {
  const Fixture clean = pulse(75.0f, 0.3f, 0.0f);
  const float period = 60.0f * kFs / 75.0f;
  EXPECT_GT(beat_shape(clean.x, clean.peaks, period), 0.99f);

  // A tall dicrotic wave taken as a beat too: every other "beat" is the
  // other wave, and the period is half the pulse's.
  const Fixture dicrotic = pulse(75.0f, 0.9f, 0.0f);
  std::vector<float> both;
  for (const float p : dicrotic.peaks) {
    both.push_back(p);
    both.push_back(p + 0.45f * period);
  }
  EXPECT_LT(beat_shape(dicrotic.x, both, 0.5f * period), 0.8f);
  EXPECT_GT(beat_shape(dicrotic.x, dicrotic.peaks, period), 0.99f);

  // Noise at the same positions.
  std::mt19937 rng(5);
  std::normal_distribution<float> gauss(0.0f, 1.0f);
  std::vector<float> noise(300);
  for (float& v : noise) v = gauss(rng);
  EXPECT_LT(beat_shape(noise, clean.peaks, period), 0.4f);

  // Fewer than two comparable pairs, or no room for a waveform: 0.
  EXPECT_EQ(beat_shape(clean.x, std::span(clean.peaks).first(2), period), 0.0f);
  EXPECT_EQ(beat_shape(std::span(clean.x).first(10), clean.peaks, period), 0.0f);
  EXPECT_EQ(beat_shape(clean.x, clean.peaks, 1e30f), 0.0f);
  EXPECT_EQ(beat_shape(clean.x, clean.peaks, kNaN), 0.0f);
}

// Ranking within the formula: each part that says the rate is less sure
// lowers the quality, and an unconfirmed line stays below confirmed beats.
TEST(PulseQuality, RanksWhatMakesARateLessSure) {
  const Fixture f = pulse(75.0f, 0.3f, 0.0f);
  const float base = pulse_quality(confirmed(f));
  struct Case {
    const char* name;
    void (*change)(QualityParts&);
  };
  const Case cases[] = {
      {"uneven intervals", [](QualityParts& p) { p.regularity = 0.6f; }},
      {"half the window", [](QualityParts& p) { p.coverage = 0.5f; }},
      {"a few beats", [](QualityParts& p) { p.beats = p.beats.first(4); }},
      {"rate 6 % off the chosen relation", [](QualityParts& p) { p.rate = 79.5f; }},
      {"two waves per beat", [](QualityParts& p) { p.doubtful_beats = true; }},
      {"a missed beat put back", [](QualityParts& p) { p.holes = 1; }},
      {"the line 2 % from the rate", [](QualityParts& p) { p.spectral_rate = 76.5f; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QualityParts parts = confirmed(f);
    c.change(parts);
    EXPECT_LT(pulse_quality(parts), base);
  }
  // One late beat (a pause 30 % longer than the period, every beat shaped
  // alike): its interval is an outlier, so the rate is less sure even with
  // the same regularity and coverage.
  const float period = 60.0f * kFs / 75.0f;
  std::vector<float> late_x(300, 0.0f), late_peaks;
  for (float t = 0.2f * period; t < 300.0f; t += (late_peaks.size() == 6 ? 1.3f : 1.0f) * period) {
    late_peaks.push_back(t);
  }
  for (std::size_t j = 0; j < late_x.size(); ++j) {
    for (const float b : late_peaks) {
      const double p = (static_cast<double>(j) - b) / period + 0.2;
      if (p > -0.5 && p < 1.0) late_x[j] += wave(p, 0.3f);
    }
  }
  const Fixture paused{late_x, {}};
  QualityParts late = confirmed(paused);
  late.beats = std::span(late_peaks).first(8);
  QualityParts regular = confirmed(f);
  regular.beats = std::span(f.peaks).first(8);
  ASSERT_GT(beat_shape(late_x, late.beats, period), 0.99f) << "fixture's beats no longer alike";
  EXPECT_LT(pulse_quality(late), 0.95f * pulse_quality(regular));

  // A beat left out at an end: the same uneven beats (intervals 0.9 and 1.1
  // periods in turn) end half a period before the window's end, or a period
  // and a half before it, where a reference counts one more beat and its
  // interval. Only the window's length differs.
  std::vector<float> uneven_x(400, 0.0f), uneven_peaks;
  for (float t = 0.5f * period; uneven_peaks.size() < 11;
       t += (uneven_peaks.size() % 2 == 0 ? 0.9f : 1.1f) * period) {
    uneven_peaks.push_back(t);
  }
  for (std::size_t j = 0; j < uneven_x.size(); ++j) {
    for (const float b : uneven_peaks) {
      const double p = (static_cast<double>(j) - b) / period + 0.2;
      if (p > -0.5 && p < 1.0) uneven_x[j] += wave(p, 0.3f);
    }
  }
  const auto window_to = [&](float tail) {
    return static_cast<std::size_t>(uneven_peaks.back() + tail * period) + 1;
  };
  const Fixture uneven{uneven_x, uneven_peaks};
  QualityParts reaching = confirmed(uneven);
  reaching.samples = std::span(uneven_x).first(window_to(0.5f));
  QualityParts short_of_end = reaching;
  short_of_end.samples = std::span(uneven_x).first(window_to(1.5f));
  EXPECT_LT(pulse_quality(short_of_end), 0.95f * pulse_quality(reaching));

  // Agreement counts only for the relation chosen: the same rate read as
  // half of a line at 150 scores, read as the line itself it does not.
  QualityParts harmonic = confirmed(f);
  harmonic.spectral_rate = 150.0f;
  harmonic.relation = {2, 1};
  harmonic.rule = PulseRule::HarmonicAboveBeats;
  EXPECT_GT(pulse_quality(harmonic), 0.5f);
  harmonic.relation = {3, 1};
  EXPECT_EQ(pulse_quality(harmonic), 0.0f);

  QualityParts line = confirmed(f);
  line.rule = PulseRule::SpectralOnly;
  line.spectral_confidence = 1.0f;
  line.beats = {};
  EXPECT_LE(pulse_quality(line), 0.1f);
  // The same line at the bottom of the band, where a sway leaks more often
  // than a pulse sits, ranks below it but still above no rate.
  QualityParts floor = line;
  floor.at_band_floor = true;
  EXPECT_LT(pulse_quality(floor), pulse_quality(line));
  EXPECT_GT(pulse_quality(floor), 0.0f);
}

// Through the whole analysis: a clean window scores above the same pulse
// in noise, and above noise alone, at several rates.
TEST(PulseQuality, CleanWindowAboveNoisyOne) {
  std::mt19937 rng(11);
  std::normal_distribution<float> gauss(0.0f, 1.0f);
  std::vector<float> noise(300);
  for (float& v : noise) v = gauss(rng);
  const float noise_quality = pulse_rate(noise, kFs).quality;
  for (const float rate : {55.0f, 75.0f, 120.0f}) {
    SCOPED_TRACE(rate);
    const PulseRate clean = pulse_rate(pulse(rate, 0.3f, 0.02f).x, kFs);
    const PulseRate noisy = pulse_rate(pulse(rate, 0.3f, 0.5f).x, kFs);
    EXPECT_NEAR(clean.rate, rate, 2.0f);
    EXPECT_GT(clean.quality, 0.5f);
    EXPECT_GT(clean.quality, noisy.quality);
    EXPECT_GT(clean.quality, noise_quality);
  }
}
