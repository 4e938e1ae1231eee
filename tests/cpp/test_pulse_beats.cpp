// SPDX-License-Identifier: Apache-2.0
// How a set of beats is counted against an independent period: missed beats
// put back, extra waves not counted, and the window's ragged ends (a wave
// cut off, a dicrotic wave whose systolic wave lies outside) left out, so
// that the rate a window reports is the rate of the beats inside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "pulse/beat_set.hpp"
#include "pulse/pulse_rate.hpp"

using namespace orvane;

namespace {

constexpr float kFs = 30.0f;
constexpr float kRate = 75.0f;                  // per minute
constexpr float kPeriod = 60.0f * kFs / kRate;  // 24 samples
constexpr std::size_t kLength = 300;            // 10 s

// Systolic wave times (samples) of a pulse at kRate: beat k at 0.2 + k
// periods, plus late[k] periods where given (the beats of a real pulse
// wander).
std::vector<float> systolic_times(std::vector<float> late = {}) {
  late.resize(12, 0.0f);
  std::vector<float> t;
  for (int k = 0; k < 12; ++k) {
    t.push_back((static_cast<float>(k) + 0.2f + late[static_cast<std::size_t>(k)]) * kPeriod);
  }
  return t;
}

// Half a period after each systolic wave, a dicrotic wave half as tall.
float dicrotic(float systolic) { return systolic + 0.5f * kPeriod; }

// A finger pulse with its systolic waves at `times` (1 above the trough,
// fast rise, slow fall) and their dicrotic waves (0.5), any unit.
std::vector<float> finger_pulse(const std::vector<float>& times) {
  std::vector<float> x(kLength, 0.0f);
  for (std::size_t j = 0; j < kLength; ++j) {
    double v = 0.0;
    for (const float t : times) {
      const double s = (static_cast<double>(j) - t) / kPeriod;
      const double a = s / (s < 0 ? 0.05 : 0.08);
      const double b = (s - 0.5) / 0.06;
      v += std::exp(-0.5 * a * a) + 0.5 * std::exp(-0.5 * b * b);
    }
    x[j] = static_cast<float>(v);
  }
  return x;
}

// The beats a detector found in a pulse with systolic waves at `times`,
// judged against a line of `period` samples.
BeatSet judged(const std::vector<float>& times, const std::vector<float>& positions,
               float period = kPeriod) {
  const std::vector<float> x = finger_pulse(times);
  const std::vector<std::uint8_t> bad(x.size(), 0);
  BeatSet set;
  judge_beats(x, bad, positions, period, kFs, set);
  return set;
}

struct Case {
  std::string name;
  std::vector<float> times;      // the pulse's systolic waves
  std::vector<float> positions;  // the beats found
  float rate;                    // per minute, of the pulse's beats in the window
  float line = kPeriod;          // period of the line the beats are judged against
};

std::vector<float> without(std::vector<float> t, std::vector<int> missed) {
  for (auto k = missed.rbegin(); k != missed.rend(); ++k) t.erase(t.begin() + *k);
  return t;
}

// Rate (per minute) of beats first..last of `t`.
float rate_of(const std::vector<float>& t, std::size_t first, std::size_t last) {
  return 60.0f * kFs * static_cast<float>(last - first) / (t[last] - t[first]);
}

}  // namespace

// Every way a detector's beats may differ from the pulse's that the count
// must see through: each gives the rate of the pulse's own beats.
TEST(BeatCount, PutsMissedBeatsBackAndLeavesExtraWavesOut) {
  const std::vector<float> even = systolic_times();
  std::vector<Case> cases;
  cases.push_back({"every beat", even, even, kRate});
  cases.push_back({"one beat missed mid-window", even, without(even, {5}), kRate});
  cases.push_back({"missed beat at the end", even, without(even, {10}), kRate});
  cases.push_back({"long dropout mid-window", even, without(even, {4, 5, 6, 7}), kRate});
  {
    // The detector took beat 5's dicrotic wave in place of its systolic
    // wave, the pulse slowing a little there: 1.55 and 0.6 periods, then a
    // whole one. Each rounded on its own (or the short one carried into the
    // next) they make four beats of three.
    const std::vector<float> t =
        systolic_times({0, 0, 0, 0, 0, 0.05f, 0.15f, 0.15f, 0.15f, 0.15f, 0.15f, 0.15f});
    std::vector<float> p = without(t, {5});
    p.insert(p.begin() + 5, dicrotic(t[5]));
    cases.push_back({"dicrotic wave in place of a missed beat", t, p, rate_of(t, 0, 11)});
  }
  {
    // The last systolic wave missed, its dicrotic wave found: a last
    // interval of 1.5 periods is no missed beat.
    std::vector<float> p = without(even, {11});
    p.push_back(dicrotic(even[11]));
    cases.push_back({"dicrotic wave at the end", even, p, kRate});
  }
  {
    // The window starts on the dicrotic wave of a beat whose systolic wave
    // the detector did not take (beat 1 late, so that the two stand 0.6
    // period apart).
    const std::vector<float> t =
        systolic_times({0, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f});
    std::vector<float> p = without(t, {0});
    p.insert(p.begin(), dicrotic(t[0]));
    cases.push_back({"dicrotic wave at the start", t, p, rate_of(t, 1, 11)});
  }
  {
    // A slow first beat (a rhythm slowing with breathing): 1.38 periods,
    // longer than a counted interval but one beat, and counted as the
    // reference counts it.
    std::vector<float> late(12, 0.38f);
    late[0] = 0.0f;
    const std::vector<float> t = systolic_times(late);
    cases.push_back({"slow first beat", t, t, rate_of(t, 0, 11)});
    // The same interval after three beats the detector did not find (a flat
    // start): the first beat found is not the window's first, and a long
    // interval there may hold a misplaced beat.
    std::vector<float> after = t;
    after[3] = t[4] - 1.38f * kPeriod;
    cases.push_back({"long first interval after beats not found", after, without(after, {0, 1, 2}),
                     rate_of(after, 4, 11)});
  }
  {
    // The line sits 12 % above the beats' own rate (a 10 s window resolves
    // it only so finely), beat 5 missed and beat 6 late: a stretch of 2.3
    // beat periods is 2.6 of the line's and would gain a beat rounded
    // against it.
    const std::vector<float> t = systolic_times({0, 0, 0, 0, 0, 0, 0.3f});
    cases.push_back({"missed beat, line off the beats", t, without(t, {5}), kRate, 21.0f});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BeatSet set = judged(c.times, c.positions, c.line);
    EXPECT_NEAR(set.beat_rate, c.rate, 0.01f * c.rate);
  }
}

// The parts of the set the count leaves out are still judged: they lower
// regularity, which is what the quality reads.
TEST(BeatCount, RaggedEndsStillCountAgainstTheSet) {
  const std::vector<float> t = systolic_times();
  std::vector<float> p = without(t, {11});
  p.push_back(dicrotic(t[11]));
  const BeatSet ragged = judged(t, p);
  const BeatSet clean = judged(t, t);
  EXPECT_EQ(ragged.breaks + ragged.holes, 1u);
  EXPECT_EQ(clean.breaks + clean.holes, 0u);
  EXPECT_LT(ragged.regularity, clean.regularity);
}

// Without a counted interval there is no rate: a stretch alone is no anchor.
TEST(BeatCount, NoCountedIntervalNoRate) {
  const std::vector<float> t = systolic_times();
  const BeatSet set = judged(t, {t[0], t[2], t[4], t[6]});
  EXPECT_EQ(set.counted, 0u);
  EXPECT_EQ(set.rate, 0.0f);
  EXPECT_EQ(set.beat_rate, 0.0f);
}

// Inside an interval too long for one beat, a wave the detector passed over
// is a beat only where it stands clear of both beats and rises and falls by
// a fifth of their median rise: the dicrotic wave after a pause, a ripple,
// or a wave on bridged samples is none.
TEST(BeatCount, WavesInLongIntervals) {
  const std::vector<float> even = systolic_times();
  const std::vector<float> pause = without(even, {5});
  std::vector<float> weak = finger_pulse(pause);
  const std::vector<float> ripple = finger_pulse({even[5]});
  for (std::size_t j = 0; j < weak.size(); ++j) weak[j] += 0.1f * ripple[j];
  std::vector<std::uint8_t> bridged(kLength, 0);
  for (auto j = static_cast<std::size_t>(even[5]) - 3; j <= static_cast<std::size_t>(even[5]) + 3;
       ++j) {
    bridged[j] = 1;
  }
  const std::vector<std::uint8_t> clean(kLength, 0);
  struct WaveCase {
    std::string name;
    std::vector<float> x;
    const std::vector<std::uint8_t>& bad;
    std::uint32_t want;
  };
  const std::vector<WaveCase> cases{
      {"missed beat", finger_pulse(even), clean, 1},
      {"pause", finger_pulse(pause), clean, 0},
      {"ripple in a pause", weak, clean, 0},
      {"missed beat on bridged samples", finger_pulse(even), bridged, 0},
  };
  for (const WaveCase& c : cases) {
    SCOPED_TRACE(c.name);
    BeatSet set;
    judge_beats(c.x, c.bad, pause, kPeriod, kFs, set);
    std::vector<float> scratch;
    EXPECT_EQ(waves_in_gaps(c.x, c.bad, set, kPeriod, scratch), c.want);
  }
}

namespace {

// A 10 s finger pulse at `rate` per minute whose dicrotic wave is 0.8 as tall
// as its systolic one (so that the strongest line is twice the rate), beat
// `weak` rising only a quarter as far, with a little white noise.
std::vector<float> dicrotic_pulse(float rate, int weak) {
  std::mt19937 rng(1);
  std::normal_distribution<float> gauss(0.0f, 0.02f);
  const double period = 60.0 * kFs / rate;
  std::vector<float> x;
  for (std::size_t j = 0; j < kLength; ++j) {
    const double p = static_cast<double>(j) / period;
    const double k = std::floor(p);
    const double s = p - k - 0.2;
    const double a = s / (s < 0 ? 0.04 : 0.12);
    const double b = (p - k - 0.65) / 0.07;
    const double height = static_cast<int>(k) == weak ? 0.25 : 1.0;
    x.push_back(static_cast<float>(height * std::exp(-0.5 * a * a) + 0.8 * std::exp(-0.5 * b * b)) +
                gauss(rng));
  }
  return x;
}

}  // namespace

// Beats below a harmonic line are counted like any other: a weak beat the
// detector misses is put back, rather than the rate falling to the counted
// intervals' mean, which a missed beat's hole pulls away from the pulse.
TEST(BeatCount, BeatsBelowAHarmonicLineCountEveryBeat) {
  for (const float rate : {60.0f, 66.0f, 72.0f, 80.0f, 90.0f}) {
    for (const int weak : {3, 6}) {
      SCOPED_TRACE(testing::Message() << rate << " per minute, beat " << weak << " weak");
      const PulseRate r = pulse_rate(dicrotic_pulse(rate, weak), kFs);
      EXPECT_EQ(r.rule, PulseRule::HarmonicAboveBeats);
      EXPECT_NEAR(r.rate, rate, 0.5f);
    }
  }
}
