// SPDX-License-Identifier: Apache-2.0
// Heart-rate-variability metrics from beats.
//
// Inter-beat intervals (ms) between neighbouring beats of one sequence pass a
// confidence gate (both ends >= 0.5), a plausibility range [300, 2000] ms and
// a 25 % jump filter anchored on the median before any metric sees them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "signal/peaks.hpp"
#include "signal/settings.hpp"

namespace orvane {

class SpectralWorkspace;

inline constexpr std::string_view kInvalidHrvMetric = "Invalid HRV metric";

// Case-insensitive name lookup; nullopt means "Invalid HRV metric".
std::optional<HrvMetric> parse_hrv_metric(std::string_view name);

struct NnIntervals {
  std::vector<float> intervals_ms;  // accepted intervals, beat order
  float quality = 0;                // 0..1
};

// Empty timestamps (s) or confidence mean "not given"; fs in Hz.
NnIntervals nn_intervals(std::span<const PeakSequence> sequences,
                         std::span<const double> timestamps, std::span<const float> confidence,
                         float fs);
// The same into `out`, whose vector keeps its capacity.
void nn_intervals(NnIntervals& out, std::span<const PeakSequence> sequences,
                  std::span<const double> timestamps, std::span<const float> confidence, float fs);

// The metric of accepted intervals (ms); 0 when there are too few. The
// intervals are those of nn_intervals: LF/HF resamples them at 4 Hz, so its
// work grows with their total duration. LF/HF uses `workspace` for its
// spectrum when one is given, else a temporary one.
float hrv_metric_value(HrvMetric metric, std::span<const float> intervals_ms,
                       SpectralWorkspace* workspace = nullptr);
float lf_hf_ratio(std::span<const float> intervals_ms, SpectralWorkspace* workspace = nullptr);
float stress_index(std::span<const float> intervals_ms);

// (value, confidence); (0, 0) means no estimate. Rates per minute, fs in Hz.
Estimate estimate_hrv_metric(std::span<const float> signal, HrvMetric metric,
                             std::span<const double> timestamps, std::span<const float> confidence,
                             float fs, float min_rate, float max_rate,
                             std::optional<float> rate_hint);

// The two halves of estimate_hrv_metric, for callers that compute several
// metrics of one window and so detect its beats once: the accepted intervals
// of the pulse waveform's beats, and a metric of them with the confidence
// rule (the smaller of the mean of `confidence` and the intervals' quality).
NnIntervals pulse_intervals(std::span<const float> signal, std::span<const double> timestamps,
                            std::span<const float> confidence, float fs, float min_rate,
                            float max_rate, std::optional<float> rate_hint);
// The same into `out`, whose vector keeps its capacity; the detection works
// in the calling thread's scratch, so a warm call allocates nothing. The
// smoothed signal comes from `averages` when one is given (see
// find_peaks_in_scratch).
void pulse_intervals(NnIntervals& out, std::span<const float> signal,
                     std::span<const double> timestamps, std::span<const float> confidence,
                     float fs, float min_rate, float max_rate, std::optional<float> rate_hint,
                     MovingAverageSource* averages = nullptr);
Estimate pulse_hrv_estimate(const NnIntervals& nn, HrvMetric metric,
                            std::span<const float> confidence);
// The same with the mean of `confidence` already taken (a caller that scores
// several metrics of one window takes it once).
Estimate pulse_hrv_estimate(const NnIntervals& nn, HrvMetric metric, float mean_confidence,
                            SpectralWorkspace* workspace);

Estimate estimate_hrv_metric_from_detections(std::span<const PeakSequence> sequences,
                                             HrvMetric metric, std::span<const double> timestamps,
                                             std::span<const float> confidence, float fs);

}  // namespace orvane
