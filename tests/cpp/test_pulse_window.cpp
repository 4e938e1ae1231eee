// SPDX-License-Identifier: Apache-2.0
// The window preparation before beats and spectrum: a baseline wander many
// times the pulse (a breathing sway, a hand drifting) must not take the rate,
// and taking it off must leave the beats where they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <span>
#include <vector>

#include "pulse/pulse_rate.hpp"
#include "pulse/window.hpp"

using namespace orvane;

namespace {

constexpr float kFs = 30.0f;
constexpr std::size_t kN = 300;  // 10 s

// A pulse at `rate` per minute: a systolic wave rising fast and falling
// slowly, and a dicrotic wave a third as tall 0.45 period later.
std::vector<float> pulse(float rate) {
  std::vector<float> x(kN);
  const double period = 60.0 * kFs / rate;
  for (std::size_t j = 0; j < kN; ++j) {
    double p = static_cast<double>(j) / period;
    p -= std::floor(p);
    const double s = p - 0.2;
    const double a = s / (s < 0 ? 0.04 : 0.12);
    const double b = (p - 0.65) / 0.07;
    x[j] = static_cast<float>(std::exp(-0.5 * a * a) + 0.3 * std::exp(-0.5 * b * b));
  }
  return x;
}

float sd(const std::vector<float>& x) {
  double m = 0.0, s = 0.0;
  for (const float v : x) m += v;
  m /= static_cast<double>(x.size());
  for (const float v : x) s += (v - m) * (v - m);
  return static_cast<float>(std::sqrt(s / static_cast<double>(x.size())));
}

// `x` plus a wander of `times` its standard deviation, all of it below the
// slowest pulse: half a slow sway (0.05-0.3 Hz), half a drift (a random
// walk's slow course: ten components from 0.03 to 0.3 Hz with amplitudes
// falling as 1/f and random phases), each scaled to unit deviation.
std::vector<float> wandering(std::vector<float> x, float times, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  const double f = 0.05 + 0.25 * uniform(rng);
  const double phase = 2.0 * std::numbers::pi * uniform(rng);
  std::vector<double> drift(x.size(), 0.0);
  for (int k = 1; k <= 10; ++k) {
    const double fk = 0.03 * k;
    const double pk = 2.0 * std::numbers::pi * uniform(rng);
    for (std::size_t j = 0; j < x.size(); ++j) {
      drift[j] += std::sin(2.0 * std::numbers::pi * fk * static_cast<double>(j) / kFs + pk) / k;
    }
  }
  double var = 0.0;
  for (const double d : drift) var += d * d;
  const double drift_sd = std::sqrt(var / static_cast<double>(drift.size()));
  const double scale = times * sd(x) / 2.0;
  for (std::size_t j = 0; j < x.size(); ++j) {
    const double t = static_cast<double>(j) / kFs;
    const double sway = std::sqrt(2.0) * std::sin(2.0 * std::numbers::pi * f * t + phase);
    x[j] += static_cast<float>(scale * (sway + drift[j] / drift_sd));
  }
  return x;
}

// Positions of the local maxima of `x` that stand above `share` of its
// range.
std::vector<std::size_t> tops(std::span<const float> x, float share) {
  const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
  const float bar = *lo + share * (*hi - *lo);
  std::vector<std::size_t> out;
  for (std::size_t j = 1; j + 1 < x.size(); ++j) {
    if (x[j] > bar && x[j] > x[j - 1] && x[j] >= x[j + 1]) out.push_back(j);
  }
  return out;
}

}  // namespace

// A pulse on a wander of 10 times its standard deviation: the rate is the
// pulse's, whatever the sway's frequency and the walk's course.
TEST(PulseWindow, WanderTenTimesThePulseLeavesItsRate) {
  for (const float rate : {58.0f, 75.0f, 96.0f}) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
      const PulseRate r = pulse_rate(wandering(pulse(rate), 10.0f, seed), kFs);
      SCOPED_TRACE(testing::Message() << "rate " << rate << ", seed " << seed);
      EXPECT_NEAR(r.rate, rate, 2.0f);
      EXPECT_NEAR(r.spectral_rate, rate, 3.0f);
      EXPECT_GT(r.quality, 0.3f);
    }
  }
}

// What is left of the window after the wander has a peak within a sample of
// every systolic peak of the clean pulse.
TEST(PulseWindow, WanderTakenOffKeepsTheBeats) {
  const std::vector<float> clean = pulse(75.0f);
  const std::vector<std::size_t> want = tops(clean, 0.5f);
  ASSERT_EQ(want.size(), 13u);
  for (unsigned seed = 1; seed <= 8; ++seed) {
    PulseWindow w;
    ASSERT_TRUE(w.load(wandering(clean, 10.0f, seed), kFs));
    const std::vector<std::size_t> got = tops(w.samples(), 0.0f);
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    for (const std::size_t k : want) {
      EXPECT_TRUE(std::any_of(got.begin(), got.end(),
                              [&](std::size_t g) { return std::max(g, k) - std::min(g, k) <= 1; }))
          << "beat at " << k;
    }
  }
}

// Runs of equal samples (quantised steps, clipped tops) stay flat when the
// wander is taken off: tilted, a clipped top's peak would jump from one end
// to the other from beat to beat. A window with no pulse on its drift (a
// straight line) is nothing to analyse.
TEST(PulseWindow, FlatRunsStayFlatAndADriftAloneIsNoSignal) {
  std::vector<float> coarse = wandering(pulse(75.0f), 10.0f, 3);
  for (float& v : coarse) v = std::round(v * 4.0f);  // a quarter of the pulse per code
  PulseWindow w;
  ASSERT_TRUE(w.load(coarse, kFs));
  const std::span<const float> s = w.samples();
  std::size_t equal = 0;
  for (std::size_t j = 1; j < kN; ++j) {
    if (coarse[j] == coarse[j - 1]) {
      EXPECT_EQ(s[j], s[j - 1]) << "sample " << j;
      ++equal;
    }
  }
  ASSERT_GT(equal, 50u) << "fixture no longer has runs of equal samples";
  EXPECT_NEAR(pulse_rate(coarse, kFs).rate, 75.0f, 2.0f);

  std::vector<float> line(kN);
  for (std::size_t j = 0; j < kN; ++j) line[j] = 1000.0f + 3.0f * static_cast<float>(j);
  const PulseRate r = pulse_rate(line, kFs);
  EXPECT_EQ(r.rate, 0.0f);
  EXPECT_EQ(r.quality, 0.0f);
  EXPECT_EQ(r.rule, PulseRule::NoSignal);
}
