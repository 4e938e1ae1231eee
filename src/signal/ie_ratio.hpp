// SPDX-License-Identifier: Apache-2.0
// Inspiration-to-expiration time ratio of a respiratory waveform.
#pragma once

#include <optional>
#include <span>

#include "signal/estimate.hpp"
#include "signal/kept_average.hpp"

namespace orvane {

// (ratio, confidence) of the waveform y sampled at fs (Hz), with per-sample
// confidences (0..1); breaths are searched within [min_rate, max_rate] per
// minute, and `rate_hint` is the breathing rate per minute when one is known.
// (0, 0) when no whole breath is found. The smoothed waveform comes from
// `averages` when one is given (see find_peaks_in_scratch).
Estimate ie_ratio(std::span<const float> y, std::span<const float> confidence, float fs,
                  std::optional<float> rate_hint, float min_rate, float max_rate,
                  MovingAverageSource* averages = nullptr);

}  // namespace orvane
