// SPDX-License-Identifier: Apache-2.0
// The rolling estimators as the module offers them: the vital or metric is
// named, the catalogue entry of that name gives the re-estimation timing (its
// first derivation's min window, preferred window and update interval), and a
// name or frame count that cannot be used is refused with a message.
//
// Plain C++ over the core, kept apart from the interpreter-facing code so
// that the name rules can be tested without Python.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "registry/registry.hpp"
#include "signal/hrv.hpp"
#include "signal/per_frame.hpp"

namespace orvane::py {

enum class RollingError : std::uint8_t {
  None,
  UnknownName,    // "Unknown vital rate: {name}" / "Unknown HRV metric: {name}"
  NoDerivations,  // "No derivations found for vital" / "... for metric"
  InvalidMetric,  // "Invalid HRV metric"
  TooLarge,       // total_frames cannot be allocated
};

struct RollingOutcome {
  RollingError error = RollingError::None;
  std::string message;             // set when error != None
  std::vector<float> values;       // total_frames values, NaN where none
  std::vector<float> confidences;  // total_frames values, 0 where none
};

namespace rolling_detail {

inline RollingOutcome failure(RollingError error, std::string message) {
  RollingOutcome out;
  out.error = error;
  out.message = std::move(message);
  return out;
}

// The timing of the catalogue entry `name` (exact, case-sensitive id or
// alias), or the refusal worded for the kind of estimator.
inline std::optional<ReestimationTiming> timing_of(std::string_view name,
                                                   std::string_view unknown_prefix,
                                                   std::string_view no_derivations,
                                                   RollingOutcome& refusal) {
  const std::optional<VitalDefinition> vital = lookup_vital(name);
  if (!vital) {
    refusal = failure(RollingError::UnknownName, std::string(unknown_prefix) + std::string(name));
    return std::nullopt;
  }
  if (vital->derivations.empty()) {
    refusal = failure(RollingError::NoDerivations, std::string(no_derivations));
    return std::nullopt;
  }
  const Derivation& first = vital->derivations.front();
  return ReestimationTiming{first.min_window_seconds, first.preferred_window_seconds,
                            first.update_interval_seconds};
}

inline RollingOutcome outcome(std::optional<PerFrameEstimates> series,
                              std::uint64_t total_frames) {
  if (!series) {
    return failure(RollingError::TooLarge,
                   "total_frames " + std::to_string(total_frames) + " is too large to allocate");
  }
  RollingOutcome out;
  out.values = std::move(series->values);
  out.confidences = std::move(series->confidences);
  return out;
}

}  // namespace rolling_detail

// Names are checked before the frame count. `vital_name` is a catalogue id
// or alias such as "heart_rate"; rates are per minute.
inline RollingOutcome estimate_rolling_rate_from_detections(std::span<const PeakSequence> sequences,
                                                            float fs, std::string_view vital_name,
                                                            std::uint64_t total_frames,
                                                            std::span<const double> timestamps,
                                                            std::span<const float> confidence) {
  RollingOutcome refusal;
  const std::optional<ReestimationTiming> timing = rolling_detail::timing_of(
      vital_name, "Unknown vital rate: ", "No derivations found for vital", refusal);
  if (!timing) return refusal;
  return rolling_detail::outcome(
      per_frame_rate(sequences, fs, *timing, total_frames, timestamps, confidence), total_frames);
}

// `metric_name` must name both a catalogue entry and an HRV metric, such as
// "hrv_sdnn" or "stress_index".
inline RollingOutcome estimate_rolling_hrv_metric_from_detections(
    std::span<const PeakSequence> sequences, float fs, std::string_view metric_name,
    std::uint64_t total_frames, std::span<const double> timestamps,
    std::span<const float> confidence) {
  RollingOutcome refusal;
  const std::optional<ReestimationTiming> timing = rolling_detail::timing_of(
      metric_name, "Unknown HRV metric: ", "No derivations found for metric", refusal);
  if (!timing) return refusal;
  const std::optional<HrvMetric> metric = parse_hrv_metric(metric_name);
  if (!metric) {
    return rolling_detail::failure(RollingError::InvalidMetric, std::string(kInvalidHrvMetric));
  }
  return rolling_detail::outcome(
      per_frame_hrv_metric(sequences, fs, *metric, *timing, total_frames, timestamps, confidence),
      total_frames);
}

}  // namespace orvane::py
