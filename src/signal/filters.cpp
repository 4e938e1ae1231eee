// SPDX-License-Identifier: Apache-2.0
// Sample-domain filters. Every result is single precision and the same input
// always gives the same bits. Sums are taken in index order from zero, except
// the moving average's window sums, which are formed in double from each
// window's own samples (see window_sums.hpp) to stay linear in the signal
// length for any window width.
#include "signal/filters.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "signal/window_sums.hpp"
#include "types/numeric.hpp"

namespace orvane {

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// sqrt(g^2 + kWindowCutoffTerm) / g is the length of a moving average whose
// response has fallen by 3 dB at the normalised frequency g.
constexpr float kWindowCutoffTerm = 0.196202f;
constexpr float kMinNormalisedCutoff = 1e-6f;
constexpr float kLambdaScale = 0.075f;
constexpr float kMinLambdaCutoff = 1e-5f;
constexpr float kMinStandardDeviation = 1e-6f;

}  // namespace

std::vector<float> interpolate_linear(std::span<const float> xp, std::span<const float> fp,
                                      std::span<const float> x) {
  // Without positions (or with mismatched ones) nothing can be interpolated.
  if (xp.size() != fp.size() || xp.empty()) return std::vector<float>(x.size(), kNaN);

  std::vector<float> out;
  out.reserve(x.size());
  const std::size_t last = xp.size() - 1;
  std::size_t k = 0;  // segment cursor; only moves forward
  for (const float q : x) {
    if (xp[0] >= q) {
      out.push_back(fp[0]);
    } else if (q >= xp[last]) {
      out.push_back(fp[last]);
    } else if (last == 0) {
      // Only a NaN query (or position) gets here: there is no segment.
      out.push_back(kNaN);
    } else {
      std::size_t j = k;
      while (j + 1 < last && q > xp[j + 1]) ++j;
      out.push_back(fp[j] + (fp[j + 1] - fp[j]) * ((q - xp[j]) / (xp[j + 1] - xp[j])));
      k = j;
    }
  }
  return out;
}

namespace {

// Calls f(k, v) for every sample v of each of the K series, each series in
// index order. The series advance side by side: a sum over one series is a
// chain of dependent additions, and running K independent chains together
// lets their latencies overlap, while every series' own additions keep
// their order.
template <std::size_t K, typename F>
void side_by_side(const std::span<const float>* x, F&& f) {
  std::size_t common = x[0].size();
  for (std::size_t k = 1; k < K; ++k) common = std::min(common, x[k].size());
  for (std::size_t i = 0; i < common; ++i) {
    for (std::size_t k = 0; k < K; ++k) f(k, x[k][i]);
  }
  for (std::size_t k = 0; k < K; ++k) {
    for (std::size_t i = common; i < x[k].size(); ++i) f(k, x[k][i]);
  }
}

// Whether every sample is finite (exponent bits not all set), in a loop
// without branches that the compiler vectorises.
bool all_finite(std::span<const float> x) {
  constexpr std::uint32_t kExponent = 0x7f800000u;
  std::uint32_t any = 0;
  for (const float v : x) {
    any |= static_cast<std::uint32_t>((std::bit_cast<std::uint32_t>(v) & kExponent) == kExponent);
  }
  return any == 0;
}

// standardize_newest of K series at once. Series without a non-finite
// sample (nearly all) skip the per-sample test: the sums then take every
// sample in the same order, so they are the same either way.
template <std::size_t K>
void standardize_group(const std::span<const float>* x, std::size_t count,
                       std::vector<float>* const* out) {
  bool every_finite = true;
  for (std::size_t k = 0; k < K; ++k) every_finite = every_finite && all_finite(x[k]);
  float sum[K] = {};
  std::size_t finite[K] = {};
  if (every_finite) {
    side_by_side<K>(x, [&](std::size_t k, float v) { sum[k] += v; });
    for (std::size_t k = 0; k < K; ++k) finite[k] = x[k].size();
  } else {
    side_by_side<K>(x, [&](std::size_t k, float v) {
      if (std::isfinite(v)) {
        sum[k] += v;
        ++finite[k];
      }
    });
  }
  float mean[K] = {};
  for (std::size_t k = 0; k < K; ++k) {
    out[k]->assign(std::min(count, x[k].size()), 0.0f);
    if (finite[k] > 0) mean[k] = sum[k] / static_cast<float>(finite[k]);
  }
  float squares[K] = {};
  if (every_finite) {
    side_by_side<K>(x,
                    [&](std::size_t k, float v) { squares[k] += (v - mean[k]) * (v - mean[k]); });
  } else {
    side_by_side<K>(x, [&](std::size_t k, float v) {
      if (std::isfinite(v)) squares[k] += (v - mean[k]) * (v - mean[k]);
    });
  }
  for (std::size_t k = 0; k < K; ++k) {
    if (finite[k] == 0) continue;
    const float sd = std::sqrt(squares[k] / static_cast<float>(finite[k]));
    if (sd < kMinStandardDeviation) continue;
    std::vector<float>& o = *out[k];
    const std::span<const float> newest = x[k].last(o.size());
    for (std::size_t j = 0; j < o.size(); ++j) {
      if (std::isfinite(newest[j])) o[j] = (newest[j] - mean[k]) / sd;
    }
  }
}

}  // namespace

void standardize_newest(std::span<const float> x, std::size_t count, std::vector<float>& out) {
  std::vector<float>* const outs[1] = {&out};
  standardize_group<1>(&x, count, outs);
}

void standardize_newest(std::span<const std::span<const float>> xs, std::size_t count,
                        std::span<std::vector<float>* const> outs) {
  std::size_t k = 0;
  for (; k + 2 <= xs.size(); k += 2) standardize_group<2>(&xs[k], count, &outs[k]);
  if (k < xs.size()) standardize_group<1>(&xs[k], count, &outs[k]);
}

std::vector<float> standardize(std::span<const float> x) {
  std::vector<float> out;
  standardize_newest(x, x.size(), out);
  return out;
}

void moving_average(std::span<const float> x, std::uint64_t window, std::vector<float>& out,
                    std::vector<double>& sums, std::vector<double>& scratch) {
  const std::size_t n = x.size();
  out.resize(n);
  if (n == 0) return;
  const std::uint64_t half = window / 2;

  // Each window's sum is formed from its own samples only (see
  // window_sums.hpp), in linear time for any window width.
  centred_window_sums(x, half, sums, scratch);
  float* const averages = out.data();
  const double* const window_sums = sums.data();
  for_each_window_size(n, half, [&](std::size_t j, double count) {
    averages[j] = static_cast<float>(window_sums[j] / count);
  });
}

std::vector<float> moving_average(std::span<const float> x, std::uint64_t window) {
  std::vector<float> out;
  std::vector<double> sums;
  std::vector<double> scratch;
  moving_average(x, window, out, sums, scratch);
  return out;
}

std::uint64_t moving_average_window_for_cutoff(float fs, float cutoff_hz, bool force_odd) {
  if (fs <= 0.0f || cutoff_hz <= 0.0f) return 1;
  const float g = cutoff_hz / fs;
  if (std::fabs(g) < kMinNormalisedCutoff) return std::numeric_limits<std::uint64_t>::max();
  std::uint64_t n = to_u64(std::sqrt(g * g + kWindowCutoffTerm) / g);
  if (force_odd && n % 2 == 0 && n > 0) n -= 1;
  if (n == 0) n = 1;
  return n;
}

float detrend_lambda_for_cutoff(float fs, float cutoff) {
  if (!(cutoff > kMinLambdaCutoff)) return 0.0f;
  const float ratio = fs / cutoff;
  return kLambdaScale * (ratio * ratio);
}

namespace {

// Bands of A = I + mu * D2'D2 (D2 the second-difference operator), row i:
// the diagonal, the entry left of it and the entry two to the left.
struct BandRow {
  double diag;
  double sub1;  // A[i][i-1], unused for i = 0
  double sub2;  // A[i][i-2], unused for i < 2
};

BandRow band_row(std::size_t i, std::size_t n, double mu) {
  const double sub2 = mu;
  if (n == 3) {
    // The exact three-sample operator: D2 is the single row (1, -2, 1).
    if (i == 1) return {1.0 + 4.0 * mu, -2.0 * mu, sub2};
    return {1.0 + mu, -2.0 * mu, sub2};
  }
  const double diag = (i == 0 || i == n - 1)   ? 1.0 + mu
                      : (i == 1 || i == n - 2) ? 1.0 + 5.0 * mu
                                               : 1.0 + 6.0 * mu;
  const double sub1 = (i == 1 || i == n - 1) ? -2.0 * mu : -4.0 * mu;
  return {diag, sub1, sub2};
}

// One row of the banded Cholesky factor A = L L': l0 = L[i][i], l1 =
// L[i][i-1] and l2 = L[i][i-2].
struct FactorRow {
  double l0 = 0;
  double l1 = 0;
  double l2 = 0;
};

// Row i of the factor from the matrix row `a` and the factor's rows i - 1
// (`r1`) and i - 2 (`r2`), which rows 0 and 1 do not read. A radicand that is
// not positive (including NaN, from a non-finite fs or cutoff) means no usable
// factorisation: false.
bool factor_row(std::size_t i, const BandRow& a, const FactorRow& r1, const FactorRow& r2,
                FactorRow& out) {
  double radicand;
  out = {};
  if (i == 0) {
    radicand = a.diag;
  } else if (i == 1) {
    out.l1 = a.sub1 / r1.l0;
    radicand = a.diag - out.l1 * out.l1;
  } else {
    out.l2 = a.sub2 / r2.l0;
    out.l1 = (a.sub1 - r1.l1 * out.l2) / r1.l0;
    radicand = a.diag - out.l2 * out.l2 - out.l1 * out.l1;
  }
  if (!(radicand > 0.0)) return false;
  out.l0 = std::sqrt(radicand);
  return true;
}

// The factor of one length n: rows below `shared` from the scratch's shared
// rows, the rest (at most three) from `tail`.
class Factor {
 public:
  Factor(const DetrendScratch& scratch, std::size_t shared, const FactorRow* tail)
      : l0_(scratch.l0.data()),
        l1_(scratch.l1.data()),
        l2_(scratch.l2.data()),
        shared_(shared),
        tail_(tail) {}
  FactorRow operator[](std::size_t i) const {
    return i < shared_ ? FactorRow{l0_[i], l1_[i], l2_[i]} : tail_[i - shared_];
  }

 private:
  const double* l0_;
  const double* l1_;
  const double* l2_;
  std::size_t shared_;
  const FactorRow* tail_;
};

// Extends the shared rows (those of every length above their index + 2) to
// `count`, or to the first row that cannot be factored.
void grow_shared_rows(DetrendScratch& scratch, std::size_t count, double mu) {
  // A length this large has no row near its end among the shared ones.
  constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();
  const auto row = [&](std::size_t i) {
    return FactorRow{scratch.l0[i], scratch.l1[i], scratch.l2[i]};
  };
  for (std::size_t i = scratch.rows; i < count && !scratch.stopped; ++i) {
    FactorRow made;
    const FactorRow r1 = i >= 1 ? row(i - 1) : FactorRow{};
    const FactorRow r2 = i >= 2 ? row(i - 2) : FactorRow{};
    if (!factor_row(i, band_row(i, kUnbounded, mu), r1, r2, made)) {
      scratch.stopped = true;
      break;
    }
    scratch.l0.push_back(made.l0);
    scratch.l1.push_back(made.l1);
    scratch.l2.push_back(made.l2);
    scratch.rows = i + 1;
  }
}

}  // namespace

// The factorisation and both substitutions run in double precision. A is
// nearly singular for the smoothing strengths in use (lambda = 750 gives
// mu = 562500 and a condition number of about 1e7), so in single precision
// the trend would lose every significant digit: a constant series would
// leave residuals of tens of units and a straight line would not come out
// flat. Only the returned samples are single precision.
void detrend(std::span<const float> x, float fs, float cutoff_hz, std::vector<float>& out,
             DetrendScratch& scratch) {
  if (x.size() < 3) {
    out.assign(x.size(), 0.0f);
    return;
  }
  const float lambda = detrend_lambda_for_cutoff(fs, cutoff_hz);
  detrend_with_strength(x, static_cast<double>(lambda) * static_cast<double>(lambda), out, scratch);
}

bool detrend_with_strength(std::span<const float> x, double mu, std::vector<float>& out,
                           DetrendScratch& scratch) {
  const std::size_t n = x.size();
  if (n < 3) {
    out.assign(n, 0.0f);
    return false;
  }
  const auto mu_bits = std::bit_cast<std::uint64_t>(mu);
  if (scratch.rows == 0 || scratch.mu_bits != mu_bits) {
    scratch.l0.clear();
    scratch.l1.clear();
    scratch.l2.clear();
    scratch.rows = 0;
    scratch.stopped = false;
    scratch.mu_bits = mu_bits;
  }
  // Three samples have their own operator (band_row), so all three rows are
  // this length's own; longer series share all but their last two.
  const std::size_t shared = n == 3 ? 0 : n - 2;
  grow_shared_rows(scratch, shared, mu);
  FactorRow tail[3];
  bool factored = scratch.rows >= shared;
  const Factor factor(scratch, shared, tail);
  for (std::size_t i = shared; i < n && factored; ++i) {
    const FactorRow r1 = i >= 1 ? factor[i - 1] : FactorRow{};
    const FactorRow r2 = i >= 2 ? factor[i - 2] : FactorRow{};
    factored = factor_row(i, band_row(i, n, mu), r1, r2, tail[i - shared]);
  }
  if (!factored) {
    out.assign(x.begin(), x.end());
    return false;
  }

  // Forward substitution L w = x, then back substitution L' z = w, both in
  // place in `trend`.
  // Rows below `shared` are read straight from the shared arrays, the last
  // ones through `factor`; the arithmetic is the same either way.
  std::vector<double>& trend = scratch.trend;
  trend.assign(x.begin(), x.end());
  const double* l0 = scratch.l0.data();
  const double* l1 = scratch.l1.data();
  const double* l2 = scratch.l2.data();
  const auto forward = [&](std::size_t i, double d0, double d1, double d2) {
    double v = trend[i];
    if (i >= 2) v -= d2 * trend[i - 2];
    if (i >= 1) v -= d1 * trend[i - 1];
    trend[i] = v / d0;
  };
  for (std::size_t i = 0; i < shared; ++i) forward(i, l0[i], l1[i], l2[i]);
  for (std::size_t i = shared; i < n; ++i) {
    const FactorRow r = factor[i];
    forward(i, r.l0, r.l1, r.l2);
  }
  const auto backward = [&](std::size_t i, double d0, double next_l1, double next_l2) {
    double v = trend[i];
    if (i + 1 < n) v -= next_l1 * trend[i + 1];
    if (i + 2 < n) v -= next_l2 * trend[i + 2];
    trend[i] = v / d0;
  };
  // Rows i, i + 1 and i + 2 all shared below `direct`.
  const std::size_t direct = shared >= 2 ? shared - 2 : 0;
  for (std::size_t i = n; i-- > direct;) {
    backward(i, factor[i].l0, i + 1 < n ? factor[i + 1].l1 : 0.0,
             i + 2 < n ? factor[i + 2].l2 : 0.0);
  }
  for (std::size_t i = direct; i-- > 0;) backward(i, l0[i], l1[i + 1], l2[i + 2]);

  out.resize(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(static_cast<double>(x[i]) - trend[i]);
  return true;
}

std::vector<float> detrend(std::span<const float> x, float fs, float cutoff_hz) {
  thread_local DetrendScratch scratch;
  std::vector<float> out;
  detrend(x, fs, cutoff_hz, out, scratch);
  return out;
}

}  // namespace orvane
