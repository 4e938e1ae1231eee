// SPDX-License-Identifier: Apache-2.0
// Interpolation, z-score, moving average, the two cutoff rules and the
// smoothness-priors detrender.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "signal/filters.hpp"
#include "signal/kept_average.hpp"
#include "signal/window_sums.hpp"

using namespace orvane;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

void expect_near_all(const std::vector<float>& got, const std::vector<float>& want, float tol) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (std::isnan(want[i])) {
      EXPECT_TRUE(std::isnan(got[i])) << "at " << i;
    } else {
      EXPECT_NEAR(got[i], want[i], tol) << "at " << i;
    }
  }
}

}  // namespace

TEST(InterpolateLinear, ClampsOutsideAndInterpolatesInside) {
  expect_near_all(interpolate_linear({{0, 1, 2}}, {{0, 10, 20}}, {{-1, 0.5f, 1.5f, 5}}),
                  {0, 5, 15, 20}, 0);
  // A NaN query gives NaN, also with a single position (no segment at all).
  expect_near_all(interpolate_linear({{0, 1, 2}}, {{0, 10, 20}}, {{kNaN, 2}}), {kNaN, 20}, 0);
  expect_near_all(interpolate_linear({{1}}, {{7}}, {{0, kNaN, 3}}), {7, kNaN, 7}, 0);
}

TEST(InterpolateLinear, CursorNeverMovesBack) {
  // After 1.5 the cursor stands on segment [1, 2]; the later, smaller query
  // extrapolates that segment (10 + 20 * -0.5) instead of searching back.
  expect_near_all(interpolate_linear({{0, 1, 2}}, {{0, 10, 30}}, {{1.5f, 0.5f}}), {20, 0}, 1e-6f);
}

TEST(InterpolateLinear, MismatchedOrEmptyPositionsGiveNaN) {
  expect_near_all(interpolate_linear({{0, 1, 2}}, {{0, 10}}, {{-1, 0.5f, 1.5f, 5}}),
                  {kNaN, kNaN, kNaN, kNaN}, 0);
  expect_near_all(interpolate_linear({}, {}, {{1, 2}}), {kNaN, kNaN}, 0);
  EXPECT_TRUE(interpolate_linear({{0, 1}}, {{0}}, {}).empty());
}

TEST(Standardize, SkipsNonFiniteSamplesAndZeroesFlatSignals) {
  expect_near_all(standardize({{1, kNaN, 3}}), {-1, 0, 1}, 1e-6f);
  expect_near_all(standardize({{1, kInf, 3, -kInf}}), {-1, 0, 1, 0}, 1e-6f);
  expect_near_all(standardize({{4, 4, 4}}), {0, 0, 0}, 0);
  expect_near_all(standardize({{kNaN, kInf}}), {0, 0}, 0);
  // Deviation 5e-7 is below the floor.
  expect_near_all(standardize({{1.0f, 1.000001f}}), {0, 0}, 0);
  EXPECT_TRUE(standardize({}).empty());
}

TEST(Standardize, SeveralSeriesAtOnceGiveEachSeriesOwnBits) {
  // Series of unequal lengths (the longer ones run on alone after the
  // shorter end), with non-finite samples, a flat one and an empty one, in
  // groups of two and an odd one out: each must come out as standardised
  // alone, newest `count` entries only.
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> dist(-50, 50);
  std::vector<float> a(1800), b(700), c(1801);
  for (auto* v : {&a, &b, &c}) {
    for (float& x : *v) x = dist(rng);
  }
  b[10] = kNaN;
  c[1800] = kInf;
  const std::vector<std::vector<float>> series = {a, b, {4, 4, 4}, c, {}, {kNaN, 2, 5}, b};
  for (const std::size_t count :
       {std::size_t{0}, std::size_t{2}, std::size_t{30}, std::size_t{5000}}) {
    SCOPED_TRACE(testing::Message() << "count " << count);
    std::vector<std::span<const float>> in(series.begin(), series.end());
    std::vector<std::vector<float>> got(series.size(), std::vector<float>(3, 9.0f));
    std::vector<std::vector<float>*> out;
    for (auto& g : got) out.push_back(&g);
    standardize_newest(in, count, out);
    for (std::size_t k = 0; k < series.size(); ++k) {
      std::vector<float> want;
      standardize_newest(series[k], count, want);
      ASSERT_EQ(got[k].size(), want.size()) << k;
      for (std::size_t j = 0; j < want.size(); ++j) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(got[k][j]), std::bit_cast<std::uint32_t>(want[j]))
            << k << " at " << j;
      }
    }
  }
}

TEST(Standardize, SeriesWithoutNonFiniteSamplesMatchTheTestedPath) {
  // A series with no NaN or infinity skips the per-sample test. Appending a
  // NaN sends the same samples down the tested path: the sums and the count
  // are then those of the original series, so every entry before the NaN
  // must come out with the same bits, alone and paired.
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> dist(-3, 7);
  std::vector<float> a(1800), b(1799);
  for (auto* v : {&a, &b}) {
    for (float& x : *v) x = dist(rng);
  }
  std::vector<float> b_nan = b;
  b_nan.push_back(kNaN);
  std::vector<float> plain, tested;
  standardize_newest(b, 40, plain);
  standardize_newest(b_nan, 41, tested);
  std::vector<float> pair_plain_a, pair_plain_b, pair_tested_a, pair_tested_b;
  const std::span<const float> plain_in[] = {a, b};
  const std::span<const float> tested_in[] = {a, b_nan};
  std::vector<float>* const plain_out[] = {&pair_plain_a, &pair_plain_b};
  std::vector<float>* const tested_out[] = {&pair_tested_a, &pair_tested_b};
  standardize_newest(plain_in, 40, plain_out);
  standardize_newest(tested_in, 41, tested_out);
  ASSERT_EQ(plain.size(), 40u);
  ASSERT_EQ(tested.size(), 41u);
  for (std::size_t j = 0; j < 40; ++j) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(plain[j]), std::bit_cast<std::uint32_t>(tested[j])) << j;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(plain[j]), std::bit_cast<std::uint32_t>(pair_plain_b[j]))
        << j;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(plain[j]),
              std::bit_cast<std::uint32_t>(pair_tested_b[j]))
        << j;
  }
  EXPECT_EQ(tested[40], 0.0f);
}

TEST(MovingAverage, CentredWindowShrinksAtTheEnds) {
  const std::vector<float> x{1, 2, 3, 4, 5};
  struct Case { std::uint64_t window; std::vector<float> want; };
  const Case cases[] = {
      {3, {1.5f, 2, 3, 4, 4.5f}},
      {4, {2, 2.5f, 3, 3.5f, 4}},  // an even window averages the next odd count
      {0, {1, 2, 3, 4, 5}},
      {1, {1, 2, 3, 4, 5}},
      {9, {3, 3, 3, 3, 3}},
      {std::numeric_limits<std::uint64_t>::max(), {3, 3, 3, 3, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window);
    expect_near_all(moving_average(x, c.window), c.want, 1e-6f);
  }
  EXPECT_TRUE(moving_average({}, 5).empty());
  expect_near_all(moving_average({{1, kNaN, 3, 4, 5}}, 3), {kNaN, kNaN, kNaN, 4, 4.5f}, 1e-6f);
}

TEST(MovingAverage, SumsEachWindowAfresh) {
  // A running sum would carry the rounding error of 1e8 into the later,
  // small windows; a fresh sum gives them exactly.
  const std::vector<float> x{1e8f, 1, 1, 1, 1, 1, 1};
  const std::vector<float> out = moving_average(x, 3);
  for (std::size_t j = 2; j < x.size(); ++j) EXPECT_EQ(out[j], 1.0f) << j;
}

TEST(MovingAverage, NonFiniteAndHugeSamplesStayInTheirWindows) {
  const std::vector<float> out = moving_average({{1, kInf, 3, -kInf, 5, 6, 7}}, 3);
  const std::vector<float> want{kInf, kInf, kNaN, -kInf, -kInf, 6, 6.5f};
  ASSERT_EQ(out.size(), want.size());
  for (std::size_t j = 0; j < want.size(); ++j) {
    if (std::isnan(want[j])) {
      EXPECT_TRUE(std::isnan(out[j])) << j;
    } else {
      EXPECT_EQ(out[j], want[j]) << j;
    }
  }
  // Finite samples whose single-precision sum would overflow still have a
  // finite mean.
  EXPECT_EQ(moving_average({{3e38f, 3e38f, 3e38f}}, 3), (std::vector<float>{3e38f, 3e38f, 3e38f}));
}

// Every window's sum against a direct sum of exactly its samples, for window
// halves from none to far beyond the signal, over a signal holding NaN and
// infinities of both signs and values of very different sizes.
TEST(CentredWindowSums, EqualTheSumOfEachWindowsOwnSamples) {
  std::mt19937 rng(7);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  // 41 samples with non-finite ones; and 200, so that full windows run over
  // many blocks and the last block is partial.
  std::vector<float> spiky(41);
  for (float& v : spiky) v = noise(rng);
  spiky[3] = 1e30f;
  spiky[9] = kNaN;
  spiky[20] = kInf;
  spiky[24] = -kInf;
  spiky[33] = kInf;
  std::vector<float> longer(200);
  for (float& v : longer) v = noise(rng);
  longer[77] = kNaN;
  struct Case { const std::vector<float>* x; std::uint64_t half; };
  std::vector<Case> cases;
  for (const std::uint64_t half : std::initializer_list<std::uint64_t>{
           0, 1, 2, 3, 7, 8, 9, 20, 21, 40, 41, 1000, std::numeric_limits<std::uint64_t>::max()}) {
    cases.push_back({&spiky, half});
  }
  for (const std::uint64_t half : {8, 9, 12, 31, 66, 99, 100}) cases.push_back({&longer, half});
  for (const auto [signal, half] : cases) {
    const std::vector<float>& x = *signal;
    const WindowMoments moments = centred_window_moments(x, half);
    const std::vector<double> plain = centred_window_sums(x, half);
    // Both forms add the same terms in the same order: the same bits, except
    // that which NaN comes out (its sign) is the compiler's choice.
    ASSERT_EQ(plain.size(), moments.sums.size());
    for (std::size_t j = 0; j < plain.size(); ++j) {
      if (std::isnan(plain[j]) && std::isnan(moments.sums[j])) continue;
      ASSERT_EQ(std::memcmp(&plain[j], &moments.sums[j], sizeof(double)), 0)
          << "n " << x.size() << ", half " << half << ", window " << j;
    }
    for (const bool squared : {false, true}) {
      SCOPED_TRACE(testing::Message() << "n " << x.size() << ", half " << half
                                      << (squared ? " squared" : ""));
      const std::vector<double>& sums = squared ? moments.squares : plain;
      ASSERT_EQ(sums.size(), x.size());
      for (std::size_t j = 0; j < x.size(); ++j) {
        const std::size_t lo = j > half ? j - half : 0;
        const std::size_t hi = x.size() - 1 - j > half ? j + half : x.size() - 1;
        EXPECT_EQ(centred_window_size(j, x.size(), half), hi - lo + 1);
        double want = 0.0;
        for (std::size_t k = lo; k <= hi; ++k) want += squared ? double(x[k]) * x[k] : x[k];
        if (std::isfinite(want)) {
          EXPECT_NEAR(sums[j], want, 1e-9 * (1.0 + std::fabs(want))) << j;
        } else if (std::isnan(want)) {
          EXPECT_TRUE(std::isnan(sums[j])) << j;
        } else {
          EXPECT_EQ(sums[j], want) << j;
        }
      }
    }
  }
  EXPECT_TRUE(centred_window_sums({}, 3).empty());
  EXPECT_TRUE(centred_window_moments({}, 3).squares.empty());
}

TEST(CutoffRules, MovingAverageWindow) {
  struct Case { float fs, cutoff; bool odd; std::uint64_t want; };
  const Case cases[] = {
      {30, 3, true, 3},
      {30, 3, false, 4},
      {30, 220.0f / 60.0f, false, 3},
      {30, 220.0f / 60.0f, true, 3},
      {30, 0, false, 1},
      {0, 3, false, 1},
      {-30, 3, true, 1},
      {30, 15, false, 1},  // g = 0.5 gives 1.39
      {30, kNaN, false, 1},
      {1e8f, 1, false, std::numeric_limits<std::uint64_t>::max()},  // g below 1e-6
  };
  for (const Case& c : cases) {
    EXPECT_EQ(moving_average_window_for_cutoff(c.fs, c.cutoff, c.odd), c.want)
        << c.fs << " " << c.cutoff << " " << c.odd;
  }
}

TEST(CutoffRules, DetrendLambda) {
  EXPECT_NEAR(detrend_lambda_for_cutoff(4, 0.04f), 750.0f, 1e-2f);
  EXPECT_EQ(detrend_lambda_for_cutoff(4, 0.00001f), 0.0f);
  EXPECT_EQ(detrend_lambda_for_cutoff(4, 0), 0.0f);
  EXPECT_EQ(detrend_lambda_for_cutoff(4, -1), 0.0f);
}

TEST(Detrend, LineHasNoResidual) {
  // A line is in the null space of the second difference, so nothing but
  // rounding may be left, also at the strongest smoothing in use (lambda 750
  // for interval series at 4 Hz, where a single-precision solve left
  // residuals of several percent of the level).
  struct Setting { float fs, cutoff, level, slope; };
  const Setting settings[] = {{30, 2.0f, 2.0f, 0.01f}, {4, 0.04f, 800.0f, 0.0f},
                              {4, 0.04f, 800.0f, 0.5f}, {30, 0.5f, 5.0f, -0.02f}};
  for (const Setting& s : settings) {
    for (const std::size_t n : {3u, 4u, 5u, 100u, 1000u}) {
      SCOPED_TRACE(testing::Message() << "n " << n << " fs " << s.fs << " cutoff " << s.cutoff);
      std::vector<float> line(n);
      for (std::size_t j = 0; j < n; ++j) line[j] = s.level + s.slope * static_cast<float>(j);
      for (const float v : detrend(line, s.fs, s.cutoff)) EXPECT_NEAR(v, 0.0f, 1e-3f);
    }
  }
}

TEST(Detrend, DegenerateInputs) {
  expect_near_all(detrend({{5, 7}}, 30, 0.5f), {0, 0}, 0);
  EXPECT_TRUE(detrend({}, 30, 0.5f).empty());
  // lambda 0: the trend is the signal itself.
  expect_near_all(detrend({{3, -1, 4, 1, 5}}, 30, 0.00001f), {0, 0, 0, 0, 0}, 0);
  // A non-finite lambda has no factorisation: the input comes back unchanged.
  const std::vector<float> x{3, -1, 4, 1, 5};
  expect_near_all(detrend(x, kNaN, 0.5f), x, 0);
  expect_near_all(detrend(x, kInf, 0.5f), x, 0);
  // NaN samples propagate.
  const std::vector<float> with_nan = detrend({{1, 2, kNaN, 4, 5, 6}}, 30, 0.5f);
  EXPECT_TRUE(std::isnan(with_nan[2]));
}

TEST(Detrend, KeepsFastOscillationRemovesSlowDrift) {
  // 2 Hz sine riding on an offset and a slow 0.05 Hz swing of amplitude 3,
  // cutoff 0.5 Hz (lambda 270); the tolerance covers the edges of the fit.
  const float fs = 30;
  const std::size_t n = 600;
  std::vector<float> x(n), sine(n);
  for (std::size_t j = 0; j < n; ++j) {
    const double t = static_cast<double>(j) / fs;
    sine[j] = static_cast<float>(std::sin(2 * M_PI * 2.0 * t));
    x[j] = sine[j] + 5.0f + static_cast<float>(3.0 * std::sin(2 * M_PI * 0.05 * t));
  }
  const std::vector<float> out = detrend(x, fs, 0.5f);
  for (std::size_t j = 60; j < n - 60; ++j) EXPECT_NEAR(out[j], sine[j], 0.1f) << j;
}

TEST(Detrend, MatchesDenseSolve) {
  // Independent reference: build I + mu * D2'D2 densely from the difference
  // operator, solve in double by Gaussian elimination, compare.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> dist(-1, 1);
  for (const std::size_t n : {3u, 4u, 5u, 8u, 13u}) {
    for (const float cutoff : {2.0f, 0.7f}) {
      SCOPED_TRACE(testing::Message() << "n " << n << " cutoff " << cutoff);
      std::vector<float> x(n);
      for (float& v : x) v = dist(rng);
      const double lambda = detrend_lambda_for_cutoff(10, cutoff);
      const double mu = lambda * lambda;
      std::vector<std::vector<double>> a(n, std::vector<double>(n + 1, 0.0));
      for (std::size_t i = 0; i < n; ++i) a[i][i] = 1.0;
      for (std::size_t r = 0; r + 2 < n; ++r) {
        const double d[3] = {1, -2, 1};
        for (int p = 0; p < 3; ++p)
          for (int q = 0; q < 3; ++q) a[r + p][r + q] += mu * d[p] * d[q];
      }
      for (std::size_t i = 0; i < n; ++i) a[i][n] = x[i];
      for (std::size_t c = 0; c < n; ++c)
        for (std::size_t r = c + 1; r < n; ++r) {
          const double f = a[r][c] / a[c][c];
          for (std::size_t k = c; k <= n; ++k) a[r][k] -= f * a[c][k];
        }
      std::vector<double> z(n);
      for (std::size_t i = n; i-- > 0;) {
        double v = a[i][n];
        for (std::size_t k = i + 1; k < n; ++k) v -= a[i][k] * z[k];
        z[i] = v / a[i][i];
      }
      const std::vector<float> out = detrend(x, 10, cutoff);
      for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(out[i], x[i] - z[i], 1e-3) << i;
    }
  }
}

TEST(Detrend, KeptScratchGivesTheBitsOfAFreshOne) {
  // One scratch serves series of changing lengths and smoothing strengths,
  // as the interval series of successive HRV windows do; rows kept from a
  // longer series, another strength or a failed factorisation must not leak
  // into a later result.
  struct Call {
    std::size_t n;
    float fs, cutoff;
  };
  const Call calls[] = {{240, 4, 0.04f}, {236, 4, 0.04f}, {241, 4, 0.04f}, {3, 4, 0.04f},
                        {4, 4, 0.04f},   {600, 30, 0.5f}, {17, 30, 0.5f},  {17, kNaN, 0.5f},
                        {243, 4, 0.04f}, {5, 4, 0.04f},   {2, 4, 0.04f},   {239, 4, 0.04f}};
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> dist(700, 900);
  DetrendScratch kept;
  for (const Call& c : calls) {
    SCOPED_TRACE(testing::Message() << "n " << c.n << " fs " << c.fs);
    std::vector<float> x(c.n);
    for (float& v : x) v = dist(rng);
    std::vector<float> got, want;
    DetrendScratch fresh;
    detrend(x, c.fs, c.cutoff, got, kept);
    detrend(x, c.fs, c.cutoff, want, fresh);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t j = 0; j < want.size(); ++j) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(got[j]), std::bit_cast<std::uint32_t>(want[j])) << j;
    }
  }
}

namespace {

void expect_same_bits(std::span<const float> got, std::span<const float> want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t j = 0; j < want.size(); ++j) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(got[j]), std::bit_cast<std::uint32_t>(want[j])) << j;
  }
}

}  // namespace

TEST(KeptMovingAverage, EveryUpdateGivesTheBitsOfAFreshAverage) {
  // A history that loses old samples, gains new ones and has its newest ones
  // changed, as a live session's does, with the caller's numbering of its
  // first sample right, off, or jumping (a gap, or numbering started again);
  // new samples include NaN, infinity and -0. Windows up to 17 samples reuse
  // kept averages, longer ones (block sums) are averaged afresh; every
  // update must equal moving_average of the samples it is given.
  struct Step {
    std::size_t drop;     // oldest samples that leave
    std::size_t changed;  // newest samples given new values
    std::size_t add;      // new samples
    long long misnumber;  // added to the true number of the first sample
  };
  const Step steps[] = {{0, 0, 0, 0},   {30, 0, 30, 0}, {30, 5, 30, 0},   {0, 7, 0, 0},
                        {0, 0, 0, 0},   {9, 0, 0, 0},   {0, 0, 12, 0},    {10, 0, 10, 3},
                        {10, 0, 10, 0}, {0, 0, 0, -4},  {20, 0, 20, 500}, {4, 0, 0, 0},
                        {190, 0, 5, 0}, {0, 0, 150, 0}, {30, 30, 30, 0},  {30, 0, 30, 0}};
  const float specials[] = {kNaN, kInf, -0.0f, -kInf};
  for (const std::uint64_t window : {1, 3, 13, 17, 19, 41}) {
    SCOPED_TRACE(testing::Message() << "window " << window);
    std::mt19937 rng(static_cast<unsigned>(window));
    std::uniform_real_distribution<float> dist(-5, 5);
    std::vector<float> history(180);
    for (float& v : history) v = dist(rng);
    std::uint64_t first = 0;  // true number of history[0]
    KeptMovingAverage kept;
    std::size_t step_index = 0;
    for (const Step& s : steps) {
      SCOPED_TRACE(testing::Message() << "step " << step_index++);
      const std::size_t drop = std::min(s.drop, history.size());
      history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(drop));
      first += drop;
      for (std::size_t j = 0; j < std::min(s.changed, history.size()); ++j) {
        history[history.size() - 1 - j] += 0.25f;
      }
      for (std::size_t j = 0; j < s.add; ++j) {
        history.push_back(j == 3 ? specials[step_index % 4] : dist(rng));
      }
      const auto numbered = static_cast<std::uint64_t>(static_cast<long long>(first) + s.misnumber);
      update_moving_average(kept, history, numbered, window);
      expect_same_bits(kept.output, moving_average(history, window));
    }
  }
}

TEST(KeptMovingAverage, NewestWindowsComeFromTheWholeSeriesAverage) {
  // The newest `length` samples averaged alone: their first windows are
  // clipped at the cut, the rest are the whole series' own.
  std::mt19937 rng(8);
  std::uniform_real_distribution<float> dist(-5, 5);
  std::vector<float> x(240);
  for (float& v : x) v = dist(rng);
  x[200] = kNaN;
  std::vector<float> out(3, 9.0f);
  for (const std::uint64_t window : {1, 3, 13, 17, 19}) {
    const std::vector<float> whole = moving_average(x, window);
    for (const std::size_t length : {0, 1, 16, 17, 18, 120, 239, 240, 300}) {
      SCOPED_TRACE(testing::Message() << "window " << window << " length " << length);
      moving_average_of_newest(x, whole, length, window, out);
      const std::size_t n = std::min(length, x.size());
      expect_same_bits(out, moving_average(std::span<const float>(x).last(n), window));
    }
  }
}
