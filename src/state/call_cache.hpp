// SPDX-License-Identifier: Apache-2.0
// Work that the derivations, waveforms and rolling windows of one session
// call would otherwise repeat: the peak and trough summaries of each window
// (systolic, diastolic and pulse pressure all read the same pressure window);
// the mean of each confidence window; and the beat intervals of each pulse
// window (every HRV metric reads them). The stored series themselves are
// read in place (Series::values), never copied.
//
// Windows are told apart by where they lie in the stored series (the address
// and length of each span) and by the exact bit patterns of their float
// settings, so only a window asked for again with the very same settings
// gives the remembered result. What is remembered lives for one call: the
// series do not change during it. The memo that holds it belongs to the
// session and keeps its capacity from call to call, so that a warm call
// allocates nothing for it; a handful of entries per call makes a linear
// search the cheapest lookup.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "signal/estimate.hpp"
#include "signal/hrv.hpp"

namespace orvane {
struct SessionCore;
}

namespace orvane::session_detail {

// Where a span lies.
template <typename T>
struct Extent {
  const T* data = nullptr;
  std::size_t size = 0;
  Extent() = default;
  explicit Extent(std::span<const T> s) : data(s.data()), size(s.size()) {}
  bool operator==(const Extent&) const = default;
};

struct PeakKey {
  Extent<float> x;
  Extent<float> confidence;
  bool invert = false;
  std::uint32_t fs_bits = 0;
  bool operator==(const PeakKey&) const = default;
};

struct PulseKey {
  Extent<float> x;
  Extent<double> timestamps;
  Extent<float> confidence;
  std::uint32_t fs_bits = 0;
  std::uint32_t min_rate_bits = 0;
  std::uint32_t max_rate_bits = 0;
  std::optional<std::uint32_t> hint_bits;
  bool operator==(const PulseKey&) const = default;
};

// The remembered results of one call, kept by the session between calls.
struct CallMemo {
  std::vector<std::pair<PeakKey, Estimate>> peak_summaries;
  std::vector<std::pair<Extent<float>, float>> confidence_means;
  // Entries [0, pulses_used) belong to this call; later ones are spare
  // (their interval vectors keep their capacity for reuse).
  std::vector<std::pair<PulseKey, NnIntervals>> pulses;
  std::size_t pulses_used = 0;

  void clear() {
    peak_summaries.clear();
    confidence_means.clear();
    pulses_used = 0;
  }
};

class CallCache {
 public:
  // Clears `memo`, which then serves this call.
  CallCache(const SessionCore& core, CallMemo& memo);

  // nullptr when the session holds no series under exactly this name. The
  // span lies in the session's storage and is valid for the whole call.
  const std::span<const float>* values(std::string_view name) const;
  const std::span<const float>* confidences(std::string_view name) const;

  // mean_peak_value of the window (fs in Hz).
  Estimate mean_peak_value(std::span<const float> x, std::span<const float> confidence,
                           bool invert, float fs);

  // Mean of a confidence window (sum in order, single precision). Windows
  // that lie inside a stored confidence series are remembered by position,
  // so the vitals and rolling windows of one call that share a window take
  // its mean once; other spans are summed every time.
  float confidence_mean(std::span<const float> window);

  // pulse_intervals of the window: beats searched within [min_rate, max_rate]
  // per minute around rate_hint (per minute), fs in Hz.
  const NnIntervals& pulse_intervals(std::span<const float> x, std::span<const double> timestamps,
                                     std::span<const float> confidence, float fs, float min_rate,
                                     float max_rate, std::optional<float> rate_hint);

 private:
  const SessionCore& core_;
  CallMemo& memo_;
};

}  // namespace orvane::session_detail
