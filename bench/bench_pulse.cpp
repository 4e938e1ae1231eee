// SPDX-License-Identifier: Apache-2.0
// Cost of the pulse-window analysis: one 10 s window at 30 Hz (with a
// caller-owned workspace, as a host analysing window after window), a window
// whose second harmonic is the strongest line (every candidate's beats
// searched), and the tracker taking a one-second batch and analysing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "pulse/pulse_rate.hpp"

using namespace orvane;

namespace {

constexpr float kFs = 30.0f;

// A finger-like pulse at 72 per minute with breathing-rate modulation, a
// dicrotic wave `dicrotic` as tall as the systolic one, and a little noise.
std::vector<float> pulse(float seconds, float dicrotic) {
  const auto n = static_cast<std::size_t>(seconds * kFs);
  std::mt19937 rng(1234);
  std::normal_distribution<float> noise(0.0f, 0.05f);
  std::vector<float> x(n);
  double phase = 0;
  for (std::size_t j = 0; j < n; ++j) {
    const double t = static_cast<double>(j) / kFs;
    phase += 1.2 * (1.0 + 0.04 * std::sin(2 * M_PI * 0.25 * t)) / kFs;
    const double p = phase - std::floor(phase);
    const double a = (p - 0.2) / 0.08;
    const double b = (p - 0.6) / 0.07;
    x[j] = static_cast<float>(std::exp(-a * a) + dicrotic * std::exp(-b * b)) + noise(rng);
  }
  return x;
}

void window(benchmark::State& state, float dicrotic) {
  const std::vector<float> x = pulse(10.0f, dicrotic);
  PulseWorkspace workspace;
  for (auto _ : state) {
    const PulseRate r = pulse_rate(x, kFs, workspace);
    benchmark::DoNotOptimize(r);
  }
}

void BM_PulseRateWindow(benchmark::State& state) { window(state, 0.3f); }
BENCHMARK(BM_PulseRateWindow)->Unit(benchmark::kMicrosecond);

void BM_PulseRateDominantHarmonic(benchmark::State& state) { window(state, 0.9f); }
BENCHMARK(BM_PulseRateDominantHarmonic)->Unit(benchmark::kMicrosecond);

void BM_PulseTrackerSecond(benchmark::State& state) {
  const std::vector<float> x = pulse(20.0f, 0.3f);
  PulseTracker tracker(kFs);
  tracker.feed(std::span<const float>(x).first(300));
  std::size_t at = 300;
  for (auto _ : state) {
    tracker.feed(std::span<const float>(x).subspan(at, 30));
    at = at + 30 + 30 > x.size() ? 300 : at + 30;
    benchmark::DoNotOptimize(tracker.latest());
  }
}
BENCHMARK(BM_PulseTrackerSecond)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
