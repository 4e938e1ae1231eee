// SPDX-License-Identifier: Apache-2.0
// The transform alone: one-sided power spectrum of n non-zero samples
// zero-padded to nfft points (plans and scratch reused), by our real FFT,
// by our band-only path (the heart-rate band at 30 Hz plus a neighbour each
// side), and by KissFFT's real transform when CMake found its header.
//   BM_OwnFullSpectrum/nfft/n     every bin k < nfft / 2
//   BM_OwnBandOnly/nfft/n         bins of 40..220 per minute at fs 30 Hz
//   BM_ChirpBand/nfft/n           the same bins by the chirp-z convolution
//   BM_KissFullSpectrum/nfft/n    KissFFT transform_real plus the powers
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "signal/fft_chirp.hpp"
#include "signal/fft_transform.hpp"

#ifdef ORVANE_BENCH_KISSFFT
#include <kissfft.hh>
#endif

using namespace orvane;

namespace {

std::vector<float> samples(std::size_t n) {
  std::mt19937 rng(7);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  std::vector<float> y(n);
  for (float& v : y) v = noise(rng);
  return y;
}

// Bins of 40..220 per minute at 30 Hz, one more each side.
std::pair<std::size_t, std::size_t> heart_band(std::size_t nfft) {
  const double df = 30.0 / static_cast<double>(nfft);
  const auto lo = static_cast<std::size_t>(std::floor(40.0 / 60.0 / df)) - 1;
  const auto hi = static_cast<std::size_t>(std::ceil(220.0 / 60.0 / df)) + 1;
  return {lo, hi - lo + 1};
}

void sizes(benchmark::internal::Benchmark* b) {
  for (const int nfft : {2048, 4096, 8192, 16384}) {
    for (const int n : {300, 1800}) {
      if (n <= nfft) b->Args({nfft, n});
    }
  }
}

void BM_OwnFullSpectrum(benchmark::State& state) {
  const auto nfft = static_cast<std::size_t>(state.range(0));
  const std::vector<float> y = samples(static_cast<std::size_t>(state.range(1)));
  const FftPlan plan(nfft / 2);
  FftScratch scratch;
  std::vector<float> powers(nfft / 2);
  for (auto _ : state) {
    real_powers(plan, y, 0, powers, scratch);
    benchmark::DoNotOptimize(powers.data());
  }
}
BENCHMARK(BM_OwnFullSpectrum)->Apply(sizes)->Unit(benchmark::kMicrosecond);

void BM_OwnBandOnly(benchmark::State& state) {
  const auto nfft = static_cast<std::size_t>(state.range(0));
  const std::vector<float> y = samples(static_cast<std::size_t>(state.range(1)));
  const FftPlan plan(nfft / 2);
  FftScratch scratch;
  const auto [first, count] = heart_band(nfft);
  std::vector<float> powers(count);
  for (auto _ : state) {
    real_powers(plan, y, first, powers, scratch);
    benchmark::DoNotOptimize(powers.data());
  }
}
BENCHMARK(BM_OwnBandOnly)->Apply(sizes)->Unit(benchmark::kMicrosecond);

void BM_ChirpBand(benchmark::State& state) {
  const auto nfft = static_cast<std::size_t>(state.range(0));
  const std::vector<float> y = samples(static_cast<std::size_t>(state.range(1)));
  FftPlans plans;
  FftScratch scratch;
  ChirpCache cache;
  const auto [first, count] = heart_band(nfft);
  std::vector<float> powers(count);
  for (auto _ : state) {
    chirp_powers(y, nfft, first, powers, plans, cache, scratch);
    benchmark::DoNotOptimize(powers.data());
  }
}
BENCHMARK(BM_ChirpBand)->Apply(sizes)->Unit(benchmark::kMicrosecond);

#ifdef ORVANE_BENCH_KISSFFT
void BM_KissFullSpectrum(benchmark::State& state) {
  const auto nfft = static_cast<std::size_t>(state.range(0));
  const std::vector<float> y = samples(static_cast<std::size_t>(state.range(1)));
  const kissfft<float> plan(nfft / 2, false);
  std::vector<float> padded(nfft, 0.0f);
  std::vector<std::complex<float>> spectrum(nfft / 2);
  std::vector<float> powers(nfft / 2);
  for (auto _ : state) {
    std::copy(y.begin(), y.end(), padded.begin());
    plan.transform_real(padded.data(), spectrum.data());
    // Element 0 carries the Nyquist bin in its imaginary part.
    powers[0] = spectrum[0].real() * spectrum[0].real();
    for (std::size_t k = 1; k < nfft / 2; ++k) powers[k] = std::norm(spectrum[k]);
    benchmark::DoNotOptimize(powers.data());
  }
}
BENCHMARK(BM_KissFullSpectrum)->Apply(sizes)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
