// SPDX-License-Identifier: Apache-2.0
// Work that the derivations, waveforms and rolling windows of one session
// call would otherwise repeat: the averaged copy of each stored series, made
// at most once per signal; the peak and trough summaries of each window
// (systolic, diastolic and pulse pressure all read the same pressure window);
// the mean of each confidence window; and the beat intervals of each pulse
// window (every HRV metric reads them).
//
// Windows are told apart by where they lie in the cached series (the address
// and length of each span) and by the exact bit patterns of their float
// settings, so only a window asked for again with the very same settings
// gives the remembered result. The cache lives for one call: the series it
// copies do not change during it.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "signal/estimate.hpp"
#include "signal/hrv.hpp"
#include "state/session.hpp"

namespace orvane::session_detail {

class CallCache {
 public:
  explicit CallCache(const SessionCore& core) : core_(core) {}

  // nullptr when the session holds no series under exactly this name.
  const std::vector<float>* values(std::string_view name);
  const std::vector<float>* confidences(std::string_view name);

  // mean_peak_value of the window (fs in Hz).
  Estimate mean_peak_value(std::span<const float> x, std::span<const float> confidence,
                           bool invert, float fs);

  // Mean of a confidence window (sum in order, single precision). Windows
  // that lie inside a cached confidence series are remembered by position,
  // so the vitals and rolling windows of one call that share a window take
  // its mean once; other spans are summed every time.
  float confidence_mean(std::span<const float> window);

  // pulse_intervals of the window: beats searched within [min_rate, max_rate]
  // per minute around rate_hint (per minute), fs in Hz.
  const NnIntervals& pulse_intervals(std::span<const float> x, std::span<const double> timestamps,
                                     std::span<const float> confidence, float fs, float min_rate,
                                     float max_rate, std::optional<float> rate_hint);

 private:
  // Where a span lies.
  template <typename T>
  struct Extent {
    const T* data;
    std::size_t size;
    explicit Extent(std::span<const T> s) : data(s.data()), size(s.size()) {}
    auto operator<=>(const Extent&) const = default;
  };
  struct PeakKey {
    Extent<float> x;
    Extent<float> confidence;
    bool invert;
    std::uint32_t fs_bits;
    auto operator<=>(const PeakKey&) const = default;
  };
  struct PulseKey {
    Extent<float> x;
    Extent<double> timestamps;
    Extent<float> confidence;
    std::uint32_t fs_bits;
    std::uint32_t min_rate_bits;
    std::uint32_t max_rate_bits;
    std::optional<std::uint32_t> hint_bits;
    auto operator<=>(const PulseKey&) const = default;
  };

  const SessionCore& core_;
  std::map<std::string, std::vector<float>, std::less<>> values_;
  std::map<std::string, std::vector<float>, std::less<>> confidences_;
  std::map<PeakKey, Estimate> peak_summaries_;
  std::map<Extent<float>, float> confidence_means_;
  std::map<PulseKey, NnIntervals> pulse_intervals_;
};

}  // namespace orvane::session_detail
