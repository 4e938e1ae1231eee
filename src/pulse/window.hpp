// SPDX-License-Identifier: Apache-2.0
// One pulse window made safe to analyse: non-finite samples bridged by
// straight lines (and marked, so that no beat is taken from them), every
// sample scaled by one power of two that brings the largest magnitude into
// [0.5, 1) (exact, so rates and shares of power are unchanged, yet a huge
// amplitude cannot overflow a sum of squares), the baseline's slow wander
// taken off (below the slowest pulse, see load()), and the normalised
// autocorrelation of the window with its slow trend removed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "signal/filters.hpp"

namespace orvane {

class PulseWindow {
 public:
  // False (nothing loaded) when no sample is finite or every finite sample
  // is zero. `samples` in any unit, fs in Hz.
  bool load(std::span<const float> samples, float fs);

  // The window scaled, bridged and without its baseline wander.
  std::span<const float> samples() const { return x_; }
  // 1 where the sample was bridged.
  std::span<const std::uint8_t> bridged() const { return bad_; }

  // Largest normalised autocorrelation (-1..1) of the detrended window at a
  // lag within 10 % of `period` (samples); 0 when the lag does not fit.
  float autocorrelation(float period) const;

  // The lag (samples) within [shortest, longest] where the normalised
  // autocorrelation has its highest local maximum, and that value; (0, 0)
  // when there is none.
  struct Period {
    float lag = 0;
    float acf = 0;
  };
  Period strongest_period(float shortest, float longest) const;

 private:
  std::vector<float> x_;
  std::vector<std::uint8_t> bad_;
  // The wander's solver (its factor kept for the next window of the same
  // fs) and what it leaves of x_.
  DetrendScratch wander_;
  std::vector<float> unwandered_;
  std::vector<float> detrended_;  // x minus its centred moving mean over ~1.5 s
  double energy_ = 0;             // sum of detrended_^2

  double at_lag(std::size_t lag) const;  // normalised autocorrelation
  void remove_wander(float fs);
};

}  // namespace orvane
