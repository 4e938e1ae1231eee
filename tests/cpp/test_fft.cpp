// SPDX-License-Identifier: Apache-2.0
// Power spectrum and spectral rate: the transforms against a direct
// double-precision DFT (every power-of-two length, band-only and chirp
// paths), transform length and its cap, band bins, peak picking and scoring,
// scale invariance, degenerate signals and workspace reuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <vector>

#include "signal/fft.hpp"
#include "signal/fft_chirp.hpp"
#include "signal/fft_transform.hpp"

using namespace orvane;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::vector<float> sine(std::size_t n, float hz, float fs) {
  std::vector<float> x(n);
  for (std::size_t j = 0; j < n; ++j) {
    x[j] = static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(j) / fs));
  }
  return x;
}

RateEstimate heart(std::span<const float> x, float fs, SpectralWorkspace* ws = nullptr) {
  return estimate_rate(x, fs, RateMethod::periodogram(0.005f), 40, 220, std::nullopt, ws);
}

std::vector<float> noise(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::vector<float> y(n);
  for (float& v : y) v = normal(rng);
  return y;
}

// |X_k|^2 of y zero-padded to m points, in double precision with exact
// phases (jk reduced modulo m).
std::vector<double> direct_powers(std::span<const float> y, std::size_t m,
                                  std::span<const std::size_t> bins) {
  std::vector<double> out;
  for (const std::size_t k : bins) {
    std::complex<double> sum = 0;
    for (std::size_t j = 0; j < y.size(); ++j) {
      const double phase = -2 * M_PI * static_cast<double>((j * k) % m) / static_cast<double>(m);
      sum += static_cast<double>(y[j]) * std::polar(1.0, phase);
    }
    out.push_back(std::norm(sum));
  }
  return out;
}

// Largest |got - want| over the bins, relative to the largest wanted power.
double error_to_peak(std::span<const float> got, std::span<const double> want) {
  double peak = 0;
  double error = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    peak = std::max(peak, want[i]);
    error = std::max(error, std::fabs(static_cast<double>(got[i]) - want[i]));
  }
  return peak > 0 ? error / peak : error;
}

}  // namespace

// Errors of single-precision transforms grow with log2 of the length; the
// largest seen is 2.7e-7 of the peak power (6.5e-7 by the chirp), and 2e-6
// is about 17 float ulps.
constexpr double kPeakTolerance = 2e-6;

TEST(RealTransform, EveryPowerOfTwoLengthMatchesDirectDft) {
  for (std::size_t m = 2; m <= 65536; m *= 2) {
    const FftPlan plan(m / 2);
    FftScratch scratch;
    // Bins checked: all of them up to 1024 points, else 257 spread over the
    // spectrum (both ends included).
    std::vector<std::size_t> bins;
    const std::size_t step = std::max<std::size_t>(1, m / 2 / 256);
    for (std::size_t k = 0; k < m / 2; k += step) bins.push_back(k);
    if (bins.back() != m / 2 - 1) bins.push_back(m / 2 - 1);
    // Non-zero prefixes: one sample, odd lengths, the lengths either side of
    // where the transform stops pruning, and no padding at all.
    for (const std::size_t n : {std::size_t{1}, std::size_t{3}, m / 16 + 1, m / 4, m / 4 + 2,
                                m / 2 - 1, m}) {
      if (n < 1 || n > m) continue;
      SCOPED_TRACE(testing::Message() << "length " << m << ", non-zero " << n);
      const std::vector<float> y = noise(n, static_cast<unsigned>(m + n));
      std::vector<float> all(m / 2);
      real_powers(plan, y, 0, all, scratch);
      std::vector<float> got;
      for (const std::size_t k : bins) got.push_back(all[k]);
      EXPECT_LT(error_to_peak(got, direct_powers(y, m, bins)), kPeakTolerance);
    }
  }
}

TEST(RealTransform, BandOnlyBinsAreTheFullTransformsBins) {
  const std::vector<float> y = noise(300, 5);
  const FftPlan plan(4096);
  FftScratch scratch;
  std::vector<float> all(4096);
  real_powers(plan, y, 0, all, scratch);
  struct Case { std::size_t first, count; };
  for (const Case c : {Case{181, 823}, Case{0, 5}, Case{4090, 6}, Case{1, 1}}) {
    std::vector<float> band(c.count);
    real_powers(plan, y, c.first, band, scratch);
    for (std::size_t i = 0; i < c.count; ++i) {
      ASSERT_EQ(band[i], all[c.first + i]) << "bin " << c.first + i;
    }
  }
}

TEST(ChirpBand, MatchesDirectDft) {
  struct Case { std::size_t m, n, first, count; };
  const Case cases[] = {
      {1u << 19, 300, 193, 881},  // heart band, timestamps in minutes
      {1u << 18, 900, 6, 142},    // respiratory band, minutes
      {1u << 20, 300, 5, 33},     // heart band at the cap, hours
      {1u << 20, 1000, 0, 3},     // from bin 0
      {8192, 300, 181, 823},      // the seconds case, where it is not chosen
      {64, 64, 0, 32},            // no padding, every bin
      {16, 1, 3, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "m " << c.m << ", n " << c.n << ", first " << c.first);
    const std::vector<float> y = noise(c.n, static_cast<unsigned>(c.n));
    FftPlans plans;
    ChirpCache cache;
    FftScratch scratch;
    std::vector<float> got(c.count);
    chirp_powers(y, c.m, c.first, got, plans, cache, scratch);
    std::vector<std::size_t> bins(c.count);
    for (std::size_t i = 0; i < c.count; ++i) bins[i] = c.first + i;
    EXPECT_LT(error_to_peak(got, direct_powers(y, c.m, bins)), kPeakTolerance);
    // The kernel spectrum is kept: a second call gives the same bits.
    std::vector<float> again(c.count);
    chirp_powers(y, c.m, c.first, again, plans, cache, scratch);
    EXPECT_EQ(got, again);
  }
}

TEST(EstimateRate, BandOnlyEstimateAgreesWithTheFullSpectrum) {
  // Frame rates of a 30 fps host whose timestamps are in seconds, minutes or
  // hours: the resolution asks for 8192 points up to 2^20 (the longest
  // whole spectrum), and the estimator reads only its band. The full
  // periodogram is the reference.
  struct Case { std::size_t n; float fs, resolution, min_rate, max_rate; };
  const Case cases[] = {
      {300, 30, 0.005f, 40, 220},   {300, 1794, 0.005f, 40, 220},
      {300, 107640, 0.2f, 40, 220}, {900, 30, 0.01f, 3, 60},
      {900, 1798, 0.01f, 3, 60},    {900, 107880, 0.2f, 3, 60},
      {9000, 1800, 0.005f, 40, 220},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "n " << c.n << ", fs " << c.fs);
    // A tone near the middle of the band plus noise, so that both the peak
    // and the band power matter.
    std::vector<float> x = noise(c.n, 11);
    const float hz = (c.min_rate + c.max_rate) / 120.0f;
    for (std::size_t j = 0; j < c.n; ++j) {
      x[j] += 3.0f * std::sin(2.0f * static_cast<float>(M_PI) * hz * static_cast<float>(j) / c.fs);
    }
    SpectralWorkspace ws;
    periodogram(x, c.fs, c.resolution, true, ws);
    const RateEstimate full =
        rate_from_spectrum(ws.frequencies(), ws.powers(), c.min_rate, c.max_rate);
    const RateEstimate band = estimate_rate(x, c.fs, RateMethod::periodogram(c.resolution),
                                            c.min_rate, c.max_rate, std::nullopt, &ws);
    ASSERT_GT(full.value, 0.0f);
    EXPECT_NEAR(band.value, full.value, 1e-5f * full.value);
    EXPECT_NEAR(band.confidence, full.confidence, 1e-5f);
  }
}

TEST(TransformLength, PowerOfTwoCoveringSignalAndResolution) {
  const std::uint64_t cap = kMaxResolutionTransformLength;
  struct Case { std::size_t n; float fs, resolution; std::uint64_t want; };
  const Case cases[] = {
      {300, 30, 0.005f, 8192},   // heart rate: 6000 -> 8192
      {300, 30, 0.01f, 4096},    // respiratory rate: 3000 -> 4096
      {480, 4, 0.001f, 4096},    // LF/HF resampled series
      {5000, 30, 0.005f, 8192},
      {9000, 30, 0.005f, 16384},  // the signal is longer than the resolution asks
      {2, 30, 0.005f, 8192},
      {300, -30, 0.005f, 512},   // a negative or NaN ratio counts as 0
      {300, kNaN, 0.005f, 512},
      // The resolution term is capped; the signal length is not.
      {300, 30, 1e-9f, cap},
      {300, 30, 0.0f, cap},
      {300, 1e30f, 0.005f, cap},
      {3000000, 30, 1e-9f, 4194304},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(transform_length(c.n, c.fs, c.resolution), c.want)
        << c.n << " " << c.fs << " " << c.resolution;
  }
}

TEST(TransformLength, CapBoundsTheSpectrumOfAbsurdResolution) {
  SpectralWorkspace ws;
  periodogram(sine(300, 1.2f, 30), 30, 1e-12f, true, ws);
  EXPECT_EQ(ws.powers().size(), kMaxResolutionTransformLength / 2);
  // A periodic estimate still works at that length.
  const RateEstimate r =
      estimate_rate(sine(300, 1.2f, 30), 30, RateMethod::periodogram(1e-12f), 40, 220, {}, &ws);
  EXPECT_NEAR(r.value, 72.0f, 0.5f);
}

// Whatever the sampling rate, a rate estimate lies in its band or there is
// none: bins wider than the band must never yield a confident bin centre
// outside it. The band's edge bins straddle its ends (floor and ceil), so a
// peak there, refined by up to half a bin, may sit up to one and a half bins
// of the resolution beyond them.
TEST(EstimateRate, InBandOrNoEstimateAtAnySampleRate) {
  struct Estimator { const char* name; RateMethod method; float min_rate, max_rate, slack; };
  const Estimator estimators[] = {
      {"heart, periodogram", RateMethod::periodogram(0.005f), 40, 220, 1.5f * 60 * 0.005f},
      {"respiration, periodogram", RateMethod::periodogram(0.01f), 3, 60, 1.5f * 60 * 0.01f},
      {"heart, peaks", RateMethod::peak_detection(true, 0.2f), 40, 220, 0},
      {"respiration, peaks", RateMethod::peak_detection(false, 0.0f), 3, 60, 0},
  };
  const float rates[] = {30, 100, 1e3f, 1e4f, 1e5f, 1e6f, 3e6f, 1e7f, 1e8f, 1e9f};
  constexpr std::size_t kSamples = 600;
  SpectralWorkspace ws;
  for (const Estimator& e : estimators) {
    const float tone_hz = (e.min_rate + e.max_rate) / 120.0f;
    for (const float fs : rates) {
      const std::pair<const char*, std::vector<float>> signals[] = {
          {"tone", sine(kSamples, tone_hz, fs)}, {"noise", noise(kSamples, 5)}};
      for (const auto& [kind, x] : signals) {
        SCOPED_TRACE(testing::Message() << e.name << ", " << kind << ", fs " << fs);
        const RateEstimate r = estimate_rate(x, fs, e.method, e.min_rate, e.max_rate, {}, &ws);
        if (r.value == 0.0f) {
          EXPECT_EQ(r.confidence, 0.0f);
          continue;
        }
        EXPECT_GE(r.value, e.min_rate - e.slack);
        EXPECT_LE(r.value, e.max_rate + e.slack);
        EXPECT_GE(r.confidence, 0.0f);
        EXPECT_LE(r.confidence, 1.0f);
      }
    }
    // Where the tone spans several periods it is found.
    const RateEstimate r = estimate_rate(sine(kSamples, tone_hz, 30), 30, e.method, e.min_rate,
                                         e.max_rate, {}, &ws);
    EXPECT_NEAR(r.value, tone_hz * 60, 2.0f) << e.name;
  }
}

// The band sets the transform of a rate estimate: the resolution is kept at
// any fs, an absurd resolution is coarsened to a bounded number of band bins,
// and a band that no 64-bit phase can resolve gives no transform at all.
TEST(TransformLength, BandEstimateKeepsTheResolutionAtAnySampleRate) {
  struct Case { std::size_t n; float fs, resolution, min_rate, max_rate; std::uint64_t want; };
  const Case cases[] = {
      {300, 30, 0.005f, 40, 220, 8192},        // as the whole spectrum's
      {300, 1e7f, 0.005f, 40, 220, 1ull << 31},  // 2e9 points: bins of 0.005 Hz
      {300, 1e9f, 0.01f, 3, 60, 1ull << 37},
      {300, 30, 1e-12f, 40, 220, 1ull << 24},  // 2^20 bins in the 3 Hz band
      {300, 30, 1e-9f, 40, 40, 1ull << 35},    // an empty band: nothing to bound
      {300, kNaN, 0.005f, 40, 220, 512},
      {300, 1e30f, 0.005f, 40, 220, 0},        // unresolvable: no estimate
  };
  for (const Case& c : cases) {
    EXPECT_EQ(band_transform_length(c.n, c.fs, c.resolution, c.min_rate, c.max_rate), c.want)
        << c.fs << " " << c.resolution;
  }
  EXPECT_EQ(heart(sine(300, 1.2f, 30), 1e30f).value, 0.0f);
}

TEST(RateBins, BandEdgesAndHalfWidth) {
  struct Case { float df; std::size_t bins; float min_rate, max_rate; RateBins want; };
  const Case cases[] = {
      {30.0f / 8192, 4096, 40, 220, {182, 1002, 23}},
      {30.0f / 4096, 2048, 3, 60, {6, 137, 12}},
      {30.0f / 8192, 100, 40, 220, {182, 99, 23}},  // band cut at the last bin
      {0.0f, 4096, 40, 220, {std::numeric_limits<std::uint64_t>::max(), 4095,
                             std::numeric_limits<std::uint64_t>::max()}},
  };
  for (const Case& c : cases) {
    const RateBins got = rate_bins(c.df, c.bins, c.min_rate, c.max_rate);
    EXPECT_EQ(got.lo, c.want.lo) << c.df;
    EXPECT_EQ(got.hi, c.want.hi) << c.df;
    EXPECT_EQ(got.half_width, c.want.half_width) << c.df;
  }
  SpectralWorkspace ws;
  periodogram(sine(300, 1.2f, 30), 30, 0.005f, true, ws);
  ASSERT_EQ(ws.frequencies().size(), 4096u);
  EXPECT_FLOAT_EQ(ws.frequencies()[1] - ws.frequencies()[0], 30.0f / 8192);
}

TEST(Periodogram, MatchesDirectDft) {
  std::mt19937 rng(42);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  struct Case { std::size_t n; float fs, resolution; bool window; };
  const Case cases[] = {
      {2, 4, 1.0f, false},   {3, 4, 1.0f, true},      {17, 30, 1.0f, true},
      {100, 30, 0.05f, false}, {300, 30, 0.01f, true}, {513, 30, 1.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "n " << c.n << " window " << c.window);
    std::vector<float> x(c.n);
    for (float& v : x) v = 3.0f + noise(rng);

    SpectralWorkspace ws;
    periodogram(x, c.fs, c.resolution, c.window, ws);
    const std::size_t nfft = transform_length(c.n, c.fs, c.resolution);
    ASSERT_EQ(ws.powers().size(), nfft / 2);

    double mean = 0;
    for (const float v : x) mean += v;
    mean /= static_cast<double>(c.n);
    std::vector<double> y(c.n);
    for (std::size_t j = 0; j < c.n; ++j) {
      const double w =
          c.window ? 0.5 * (1 - std::cos(2 * M_PI * static_cast<double>(j) / (c.n - 1))) : 1.0;
      y[j] = w * (x[j] - mean);
    }
    std::vector<double> reference(nfft / 2);
    double peak = 0;
    for (std::size_t k = 0; k < nfft / 2; ++k) {
      std::complex<double> sum = 0;
      for (std::size_t j = 0; j < c.n; ++j) {
        sum += y[j] * std::polar(1.0, -2 * M_PI * static_cast<double>(j * k % nfft) / nfft);
      }
      reference[k] = std::norm(sum);
      peak = std::max(peak, reference[k]);
    }
    std::size_t compared = 0;
    for (std::size_t k = 0; k < nfft / 2; ++k) {
      EXPECT_FLOAT_EQ(ws.frequencies()[k], c.fs / static_cast<float>(nfft) * k);
      if (reference[k] < 1e-3 * peak) continue;
      ++compared;
      EXPECT_LT(std::fabs(ws.powers()[k] - reference[k]) / reference[k], 1e-4) << "bin " << k;
    }
    EXPECT_GT(compared, 0u);
  }
}

TEST(EstimateRate, CleanSinusoid) {
  const std::vector<float> x = sine(300, 1.2f, 30);
  const RateEstimate r = heart(x, 30);
  EXPECT_EQ(r.method, "Periodogram");
  // Reference figures from the same steps in double precision (NumPy): peak
  // bin 328, rate 72.00034. The Hann main lobe (+-0.2 Hz for 10 s) is wider
  // than the +-1/12 Hz confidence window, so a pure tone scores 0.85967.
  EXPECT_NEAR(r.value, 72.00034f, 0.01f);
  EXPECT_NEAR(r.confidence, 0.85967f, 1e-3f);

  // Respiratory setting: 15 breaths per minute.
  const RateEstimate breath = estimate_rate(sine(900, 0.25f, 30), 30, RateMethod::periodogram(0.01f),
                                            3, 60, std::nullopt, nullptr);
  EXPECT_NEAR(breath.value, 15.0f, 0.3f);
}

TEST(EstimateRate, DegenerateSignalsGiveNoEstimate) {
  const std::vector<float> x = sine(300, 1.2f, 30);
  struct Case { const char* name; std::vector<float> signal; float fs, min_rate, max_rate; };
  const Case cases[] = {
      {"constant", std::vector<float>(300, 4.0f), 30, 40, 220},
      {"zeros", std::vector<float>(300, 0.0f), 30, 40, 220},
      {"one sample", {1.0f}, 30, 40, 220},
      {"empty", {}, 30, 40, 220},
      // 72.0703125 per minute is exactly bin 328, so lo = hi.
      {"min equals max on a bin", x, 30, 72.0703125f, 72.0703125f},
      {"inverted band", x, 30, 220, 40},
      {"zero fs", x, 0, 40, 220},
      {"negative fs", x, -30, 40, 220},
      {"NaN sample", {1.0f, kNaN, 0.5f, 2.0f}, 30, 40, 220},
      {"band beyond spectrum", x, 30, 1e6f, 2e6f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RateEstimate r = estimate_rate(c.signal, c.fs, RateMethod::periodogram(0.005f),
                                         c.min_rate, c.max_rate, std::nullopt, nullptr);
    EXPECT_EQ(r.method, "Periodogram");
    EXPECT_EQ(r.value, 0.0f);
    EXPECT_EQ(r.confidence, 0.0f);
  }
}

TEST(EstimateRate, AmplitudeDoesNotChangeTheEstimate) {
  // Powers of amplitudes past about 1e17 overflow single precision and
  // those below about 1e-20 underflow; the estimate must not see either.
  // Power-of-two factors that keep the samples normal scale every sample
  // exactly, so the estimate is the same to the bit; decimal factors (and
  // subnormal samples) round the samples, so it agrees within float
  // tolerance.
  const std::vector<float> x = sine(300, 1.2f, 30);
  const std::vector<float> breath = sine(900, 0.25f, 30);
  const RateMethod respiratory = RateMethod::periodogram(0.01f);
  const RateEstimate h = heart(x, 30);
  const RateEstimate b = estimate_rate(breath, 30, respiratory, 3, 60, std::nullopt, nullptr);
  struct Case { float factor; bool exact; };
  const Case cases[] = {{0x1p100f, true}, {0x1p-120f, true}, {0x1p-140f, false}, {1e18f, false},
                        {1e20f, false},   {1e25f, false},    {1e30f, false},    {1e-30f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "factor " << c.factor);
    std::vector<float> xs = x, bs = breath;
    for (float& v : xs) v *= c.factor;
    for (float& v : bs) v *= c.factor;
    const RateEstimate hs = heart(xs, 30);
    const RateEstimate bsr = estimate_rate(bs, 30, respiratory, 3, 60, std::nullopt, nullptr);
    if (c.exact) {
      EXPECT_EQ(hs.value, h.value);
      EXPECT_EQ(hs.confidence, h.confidence);
      EXPECT_EQ(bsr.value, b.value);
      EXPECT_EQ(bsr.confidence, b.confidence);
    } else {
      EXPECT_NEAR(hs.value, h.value, 1e-4f);
      EXPECT_NEAR(hs.confidence, h.confidence, 1e-5f);
      EXPECT_NEAR(bsr.value, b.value, 1e-4f);
      EXPECT_NEAR(bsr.confidence, b.confidence, 1e-5f);
    }
  }
  // The periodogram still reports the powers themselves: 2^70 times the
  // amplitude is 2^140 times each power, beyond single precision.
  SpectralWorkspace ws;
  std::vector<float> loud = x;
  for (float& v : loud) v *= 0x1p70f;
  periodogram(loud, 30, 0.005f, true, ws);
  EXPECT_TRUE(std::isinf(ws.powers()[328]));
  periodogram(x, 30, 0.005f, true, ws);
  const float quiet_peak = ws.powers()[328];
  for (float& v : loud) v *= 0x1p-100f;  // 2^-30 times x
  periodogram(loud, 30, 0.005f, true, ws);
  EXPECT_EQ(ws.powers()[328], quiet_peak * 0x1p-60f);
}

TEST(EstimateRate, InfinitePowersGiveNoEstimate) {
  // An infinite sample makes every power NaN; an infinite power handed in
  // as a spectrum has no position and no share of the band.
  std::vector<float> x = sine(300, 1.2f, 30);
  x[17] = std::numeric_limits<float>::infinity();
  const RateEstimate r = heart(x, 30);
  EXPECT_EQ(r.value, 0.0f);
  EXPECT_EQ(r.confidence, 0.0f);

  std::vector<float> f(16), p(16, 1.0f);
  for (std::size_t k = 0; k < f.size(); ++k) f[k] = 0.25f * static_cast<float>(k);
  for (const std::size_t at : {std::size_t{5}, std::size_t{1}}) {  // in the band, beside it
    SCOPED_TRACE(at);
    std::vector<float> q = p;
    q[at] = std::numeric_limits<float>::infinity();
    q[2] = 4.0f;  // the peak, next to bin 1
    const RateEstimate s = rate_from_spectrum(f, q, 30, 150);
    EXPECT_EQ(s.value, 0.0f);
    EXPECT_EQ(s.confidence, 0.0f);
  }
}

TEST(EstimateRate, EqualLimitsBetweenBinsLeaveATwoBinBand) {
  // 72 per minute lies between bins 327 and 328: floor and ceil give a band
  // of two bins, and the estimate stays inside it.
  const RateEstimate r = estimate_rate(sine(300, 1.2f, 30), 30, RateMethod::periodogram(0.005f),
                                       72, 72, std::nullopt, nullptr);
  EXPECT_NEAR(r.value, 72.0f, 30.0f / 8192 * 60);
  EXPECT_FLOAT_EQ(r.confidence, 1.0f);
}

TEST(RateFromSpectrum, PeakPickingAndScoring) {
  // Bins 0.25 Hz apart (15 per minute each); band 30..150 is bins 2..10 and
  // the confidence window is one bin each side.
  std::vector<float> f(16);
  for (std::size_t k = 0; k < f.size(); ++k) f[k] = 0.25f * static_cast<float>(k);
  auto powers = [](std::initializer_list<std::pair<std::size_t, float>> at) {
    std::vector<float> p(16, 1.0f);
    for (const auto& [k, v] : at) p[k] = v;
    return p;
  };
  struct Case {
    const char* name;
    std::vector<float> p;
    float min_rate, max_rate;
    float value, confidence;
  };
  const Case cases[] = {
      // Symmetric neighbours: no offset; window 1 + 4 + 1 of band power 12.
      {"plain", powers({{5, 4}}), 30, 150, 75, 0.5f},
      // Equal maxima at 5 and 7: the lower bin wins.
      {"tie", powers({{5, 4}, {7, 4}}), 30, 150, 75, 6.0f / 15},
      // The lower edge is a valid peak; its window is clipped to the band.
      // Magnitudes 0, 3, 2 put the vertex a quarter bin above bin 2.
      {"lower edge", powers({{1, 0}, {2, 9}, {3, 4}}), 30, 150, 0.25f * 2.25f * 60, 13.0f / 20},
      // Bin 0 and the spectrum's last bin are refused.
      {"bin zero", powers({{0, 9}}), 0, 150, 0, 0},
      {"last bin", powers({{15, 9}}), 30, 1e4f, 0, 0},
      {"all zero", std::vector<float>(16, 0.0f), 30, 150, 0, 0},
      {"all NaN", std::vector<float>(16, kNaN), 30, 150, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RateEstimate r = rate_from_spectrum(f, c.p, c.min_rate, c.max_rate);
    EXPECT_NEAR(r.value, c.value, 1e-4f);
    EXPECT_NEAR(r.confidence, c.confidence, 1e-6f);
  }
}

TEST(EstimateRate, PeakDetectionMethod) {
  const RateMethod method = RateMethod::peak_detection(true, 0.25f);
  const RateEstimate r =
      estimate_rate(sine(300, 1.2f, 30), 30, method, 40, 220, std::nullopt, nullptr);
  EXPECT_EQ(r.method, "PeakDetection");
  EXPECT_NEAR(r.value, 72.0f, 0.5f);
  EXPECT_GT(r.confidence, 0.95f);

  const RateEstimate flat =
      estimate_rate(std::vector<float>(300, 1.0f), 30, method, 40, 220, 70.0f, nullptr);
  EXPECT_EQ(flat.method, "PeakDetection");
  EXPECT_EQ(flat.value, 0.0f);
  EXPECT_EQ(flat.confidence, 0.0f);
}

TEST(SpectralWorkspace, ReuseCarriesNothingBetweenCalls) {
  // Lengths change the transform (8192, 16384, 8192) and the path (the band
  // of a 2^19-point transform goes through the chirp); a reused workspace
  // must give the same bits as a fresh one every time.
  struct Case { std::vector<float> x; float fs; };
  const std::vector<Case> cases{{sine(300, 1.2f, 30), 30}, {sine(9000, 1.5f, 30), 30},
                                {sine(200, 2.0f, 30), 30}, {sine(300, 1.2f, 1794), 1794}};
  SpectralWorkspace reused;
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      const RateEstimate a = heart(c.x, c.fs, &reused);
      SpectralWorkspace fresh;
      const RateEstimate b = heart(c.x, c.fs, &fresh);
      EXPECT_EQ(a.value, b.value);
      EXPECT_EQ(a.confidence, b.confidence);
      periodogram(c.x, c.fs, 0.005f, true, reused);
      periodogram(c.x, c.fs, 0.005f, true, fresh);
      ASSERT_EQ(reused.powers().size(), fresh.powers().size());
      for (std::size_t k = 0; k < fresh.powers().size(); ++k) {
        ASSERT_EQ(reused.powers()[k], fresh.powers()[k]) << k;
      }
    }
  }
  // A moved-from workspace is still usable.
  SpectralWorkspace moved = std::move(reused);
  EXPECT_NEAR(heart(cases[0].x, 30, &moved).value, 72.0f, 0.2f);
  EXPECT_NEAR(heart(cases[0].x, 30, &reused).value, 72.0f, 0.2f);  // NOLINT(bugprone-use-after-move)
  periodogram(std::vector<float>{1.0f}, 30, 0.005f, true, moved);
  EXPECT_TRUE(moved.powers().empty());
  EXPECT_TRUE(moved.frequencies().empty());
}
