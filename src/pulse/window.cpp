// SPDX-License-Identifier: Apache-2.0
#include "pulse/window.hpp"

#include <algorithm>
#include <cmath>

#include "types/numeric.hpp"

namespace orvane {

namespace {

// Length (s) of the moving mean taken off before the autocorrelation: longer
// than the slowest beat (1.5 s at 40 per minute), so it follows baseline
// wander and leaves the pulse.
constexpr float kTrendSeconds = 1.6f;
// Lags searched around a period, as a fraction of it.
constexpr float kLagTolerance = 0.1f;

}  // namespace

bool PulseWindow::load(std::span<const float> samples, float fs) {
  const std::size_t n = samples.size();
  x_.assign(samples.begin(), samples.end());
  bad_.assign(n, 0);
  float top = 0.0f;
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
