// SPDX-License-Identifier: Apache-2.0
// Per-frame estimates from detections.
//
// At each detection the rate or HRV metric is re-estimated from the
// detections of the trailing preferred window, no sooner than the update
// interval after the last estimate and not before the sequence has lasted the
// minimum window; each value is held on the frames up to the next detection.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "signal/peaks.hpp"
#include "signal/settings.hpp"

namespace orvane {

// When a vital is re-estimated, in seconds (all >= 0).
struct ReestimationTiming {
  double min_window = 0;        // H: no estimate before the sequence lasts this long
  double preferred_window = 0;  // R: an estimate reads the detections of this trailing span
  double update_interval = 0;   // I: the last estimate is held for this long
};

struct PerFrameEstimates {
  std::vector<float> values;       // total_frames values, NaN where none
  std::vector<float> confidences;  // total_frames values, 0 where none
};

// Largest total_frames accepted: two float vectors of this length stay
// within a few gigabytes; larger requests are refused.
inline constexpr std::uint64_t kMaxPerFrameLength = std::uint64_t{1} << 28;

// Both operations: `sequences` are detections whose `position` (fractional
// sample) gives the time and whose `index` is the video frame they belong to;
// fs is the sampling rate in Hz (> 0); timestamps (s, one per sample) and
// confidence (0..1, one per sample) are used only when non-empty. The output
// holds total_frames values; nullopt when total_frames exceeds
// kMaxPerFrameLength or cannot be allocated. A last detection holds its value
// until 2 f_k - f_{k-1}, clamped to [f_k, total_frames]: out-of-order
// detections hold nothing rather than wrap.

// Rate per minute.
std::optional<PerFrameEstimates> per_frame_rate(std::span<const PeakSequence> sequences, float fs,
                                                const ReestimationTiming& timing,
                                                std::uint64_t total_frames,
                                                std::span<const double> timestamps,
                                                std::span<const float> confidence);

// HRV metric in its own unit.
std::optional<PerFrameEstimates> per_frame_hrv_metric(std::span<const PeakSequence> sequences,
                                                      float fs, HrvMetric metric,
                                                      const ReestimationTiming& timing,
                                                      std::uint64_t total_frames,
                                                      std::span<const double> timestamps,
                                                      std::span<const float> confidence);

}  // namespace orvane
