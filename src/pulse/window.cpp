// SPDX-License-Identifier: Apache-2.0
#include "pulse/window.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "types/numeric.hpp"

namespace orvane {

namespace {

// Length (s) of the moving mean taken off before the autocorrelation: longer
// than the slowest beat (1.5 s at 40 per minute), so it follows baseline
// wander and leaves the pulse.
constexpr float kTrendSeconds = 1.6f;
// Lags searched around a period, as a fraction of it.
constexpr float kLagTolerance = 0.1f;
// Frequency (Hz) where the wander's filter passes half the amplitude: below
// the slowest pulse (40 per minute, 0.67 Hz, which keeps about 80 %) and
// above a breathing sway or a slow drift of the hand (up to 0.3 Hz, cut to
// a quarter or less; a random walk's power falls as 1/f^2, so its slowest
// part goes too).
constexpr double kWanderCutoffHz = 0.45;
// The wander is taken off when its variance exceeds this share of what is
// left (see remove_wander).
constexpr double kWanderOverRest = 1.0;
// Largest smoothing weight the solver takes: beyond it (a cutoff of
// kWanderCutoffHz at more than about 1.5 kHz) its system would be too
// ill-conditioned for double precision, and the wander is left in.
constexpr double kMaxSmoothing = 1e11;
// What is left after the wander, as a share of the window's largest
// magnitude, below which the window is taken for flat: a constant or a
// straight line leaves only rounding.
constexpr float kFlat = 1e-6f;

float largest_magnitude(std::span<const float> x) {
  float top = 0.0f;
  for (const float v : x) top = std::max(top, std::fabs(v));
  return top;
}

}  // namespace

bool PulseWindow::load(std::span<const float> samples, float fs) {
  const std::size_t n = samples.size();
  x_.assign(samples.begin(), samples.end());
  bad_.assign(n, 0);
  float top = 0.0f;  // of the finite samples
  std::size_t finite = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isfinite(x_[i])) {
      top = std::max(top, std::fabs(x_[i]));
      ++finite;
    } else {
      bad_[i] = 1;
    }
  }
  if (finite == 0 || !(top > 0.0f)) return false;
  int e = 0;
  std::frexp(top, &e);
  // Bridge each run of non-finite samples by the straight line between its
  // finite neighbours (held flat at either end), then scale.
  std::size_t i = 0;
  while (i < n) {
    if (!bad_[i]) {
      x_[i] = std::ldexp(x_[i], -e);
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < n && bad_[j]) ++j;
    const bool has_left = i > 0;
    const bool has_right = j < n;
    const float left = has_left ? x_[i - 1] : 0.0f;  // already scaled
    const float right = has_right ? std::ldexp(x_[j], -e) : left;
    const float from = has_left ? left : right;
    const float span = static_cast<float>(j - i + 1);
    for (std::size_t k = i; k < j; ++k) {
      const float t = static_cast<float>(k - i + 1) / span;
      x_[k] = from + (right - from) * t;
    }
    i = j;
  }

  remove_wander(fs);
  // Rescaled by a power of two, so that a small pulse on a large baseline
  // keeps its magnitude in [0.5, 1) as well.
  const float left = largest_magnitude(x_);
  if (!(left > kFlat)) return false;
  std::frexp(left, &e);
  // left > kFlat, so 2^-e is a normal float and the product exact.
  const float scale = std::ldexp(1.0f, -e);
  for (float& v : x_) v *= scale;

  // Detrend by a centred moving mean (running sums in double).
  const auto half = static_cast<std::size_t>(std::max(1.0f, 0.5f * kTrendSeconds * fs));
  detrended_.resize(n);
  double sum = 0.0;
  std::size_t lo = 0, hi = 0;  // window [lo, hi)
  energy_ = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t want_hi = std::min(n, k + half + 1);
    const std::size_t want_lo = k > half ? k - half : 0;
    while (hi < want_hi) sum += x_[hi++];
    while (lo < want_lo) sum -= x_[lo++];
    const double d = x_[k] - sum / static_cast<double>(hi - lo);
    detrended_[k] = static_cast<float>(d);
    energy_ += d * d;
  }
  return true;
}

// The baseline wander is the trend z that minimises
//   |x - z|^2 + lambda |D2 z|^2
// (D2 the second difference): a smoothness prior whose residual x - z is a
// zero-phase high-pass with a power response r / (1 + r), r = lambda *
// (2 sin(pi f / fs))^4, steep (f^4) below its cutoff and nearly flat above
// it, so the pulse's waves keep their shape and timing; at the window's
// ends it follows the data instead of ringing as a recursive filter does.
// The solver is the detrender's (signal/filters.hpp), given lambda as its
// strength: banded, O(n), its factor kept across windows.
void PulseWindow::remove_wander(float fs) {
  const std::size_t n = x_.size();
  if (!(fs > 0.0f)) return;
  const double s = std::sin(std::numbers::pi * kWanderCutoffHz / static_cast<double>(fs));
  const double lambda = 1.0 / (16.0 * s * s * s * s);
  if (n < 3 || !(lambda <= kMaxSmoothing)) return;
  if (!detrend_with_strength(x_, lambda, unwandered_, wander_)) return;
  const std::vector<double>& trend = wander_.trend;
  // Taken off only where the wander is larger than what is left (trend's
  // variance over the residual's): a gentle baseline moves neither the
  // beats nor the line, and the beats' feet on it are what the rules were
  // chosen on; reshaping them there gained nothing on finger recordings.
  double mean = 0.0;
  for (std::size_t k = 0; k < n; ++k) mean += trend[k];
  mean /= static_cast<double>(n);
  double wander = 0.0, rest = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    wander += (trend[k] - mean) * (trend[k] - mean);
    rest += (x_[k] - trend[k]) * (x_[k] - trend[k]);
  }
  if (!(wander > kWanderOverRest * rest)) return;
  // A run of equal samples (a clipped top, a quantised step, a flat
  // stretch) stays flat, lowered by the trend's mean over it: a tilt from
  // the trend would decide where on a clipped top its beat's peak falls,
  // and move it from beat to beat. Elsewhere the solver's own residual is
  // the sample.
  std::size_t i = 0;
  while (i < n) {
    std::size_t j = i + 1;
    while (j < n && x_[j] == x_[i]) ++j;
    if (j - i > 1) {
      double level = 0.0;
      for (std::size_t k = i; k < j; ++k) level += trend[k];
      level /= static_cast<double>(j - i);
      const auto flat = static_cast<float>(static_cast<double>(x_[i]) - level);
      std::fill(unwandered_.begin() + static_cast<std::ptrdiff_t>(i),
                unwandered_.begin() + static_cast<std::ptrdiff_t>(j), flat);
    }
    i = j;
  }
  x_.swap(unwandered_);
}

float PulseWindow::autocorrelation(float period) const {
  const std::size_t n = detrended_.size();
  if (!(energy_ > 0.0) || !(period > 0.0f)) return 0.0f;
  const auto lo =
      static_cast<std::size_t>(std::max(1.0f, std::floor(period * (1 - kLagTolerance))));
  const auto hi = std::min(static_cast<std::size_t>(std::ceil(period * (1 + kLagTolerance))),
                           n > 0 ? n - 1 : 0);
  double best = -1.0;
  bool any = false;
  for (std::size_t lag = lo; lag <= hi; ++lag) {
    best = std::max(best, at_lag(lag));
    any = true;
  }
  return any ? static_cast<float>(std::clamp(best, -1.0, 1.0)) : 0.0f;
}

double PulseWindow::at_lag(std::size_t lag) const {
  const std::size_t n = detrended_.size();
  double s = 0.0;
  for (std::size_t k = 0; k + lag < n; ++k) s += detrended_[k] * detrended_[k + lag];
  // Scaled up for the shorter overlap, so that a long lag is not penalised
  // for overlapping less.
  return s * (static_cast<double>(n) / static_cast<double>(n - lag)) / energy_;
}

PulseWindow::Period PulseWindow::strongest_period(float shortest, float longest) const {
  const std::size_t n = detrended_.size();
  Period out;
  if (!(energy_ > 0.0) || !(shortest >= 1.0f) || !(longest >= shortest)) return out;
  const auto lo = static_cast<std::size_t>(std::floor(shortest));
  const std::size_t hi = std::min(static_cast<std::size_t>(std::ceil(longest)) + 1, n / 2);
  if (lo + 2 > hi) return out;
  double before = at_lag(lo - 1);
  double here = at_lag(lo);
  for (std::size_t lag = lo; lag < hi; ++lag) {
    const double after = at_lag(lag + 1);
    if (here > before && here >= after && here > out.acf) {
      // Parabolic vertex for a lag between samples.
      const double q = before - 2 * here + after;
      const double offset = q < 0 ? 0.5 * (before - after) / q : 0.0;
      out = {static_cast<float>(static_cast<double>(lag) + std::clamp(offset, -0.5, 0.5)),
             static_cast<float>(std::min(here, 1.0))};
    }
    before = here;
    here = after;
  }
  return out;
}

}  // namespace orvane
