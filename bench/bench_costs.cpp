// SPDX-License-Identifier: Apache-2.0
// Costs that must grow in proportion to the input, whatever its values:
//   poll over 4k and 40k buffers (the 40k case should cost about 10x, not
//   100x), and find_peaks on the same 2e5 samples of noise at fs 30 and
//   fs 1e6 (a smoothing window and rolling window of about 120k and 2e5
//   samples) and on alternating +inf/-inf at fs 1e30.
// Compare the times within one run: the ratios are the result.
#include <benchmark/benchmark.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "buffers/planner.hpp"
#include "signal/peaks.hpp"

namespace {

using namespace orvane;

constexpr BufferConfig kConfig{16, 4, 150, 900, 3};

// Ready buffers (count 40), every other one stale, creation times increasing:
// the stale half fills the drop list, the fresh half is checked against it.
std::vector<BufferMetadata> ready_buffers(std::size_t n) {
  std::vector<BufferMetadata> buffers;
  buffers.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i);
    buffers.push_back(BufferMetadata{"buffer-" + std::to_string(i), Rect{0, 0, 100, 100}, 40, t,
                                     i % 2 == 0 ? -100.0 : 1e9});
  }
  return buffers;
}

void BM_PollReadyBuffers(benchmark::State& state) {
  const BufferPlanner planner(kConfig);
  const auto buffers = ready_buffers(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(planner.poll(buffers, 1e9, InferenceMode::Stream, true, false));
  }
}
BENCHMARK(BM_PollReadyBuffers)->Arg(4000)->Arg(40000)->Unit(benchmark::kMillisecond);

constexpr std::size_t kPeakSamples = 200000;

std::vector<float> noise() {
  std::mt19937 rng(3);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::vector<float> x(kPeakSamples);
  for (float& v : x) v = normal(rng);
  return x;
}

std::vector<float> alternating_infinities() {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  std::vector<float> x(kPeakSamples);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = i % 2 ? kInf : -kInf;
  return x;
}

// The Python find_peaks defaults: refined, smoothed.
void run_find_peaks(benchmark::State& state, const std::vector<float>& x, float fs) {
  PeakOptions options;
  options.fs = fs;
  options.refine = true;
  options.smooth = true;
  for (auto _ : state) benchmark::DoNotOptimize(find_peaks(x, options));
}

void BM_FindPeaksNoiseFs30(benchmark::State& state) { run_find_peaks(state, noise(), 30.0f); }
void BM_FindPeaksNoiseFs1e6(benchmark::State& state) { run_find_peaks(state, noise(), 1e6f); }
void BM_FindPeaksInfinitiesFs1e30(benchmark::State& state) {
  run_find_peaks(state, alternating_infinities(), 1e30f);
}
BENCHMARK(BM_FindPeaksNoiseFs30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindPeaksNoiseFs1e6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindPeaksInfinitiesFs1e30)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
