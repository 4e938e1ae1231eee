// SPDX-License-Identifier: Apache-2.0
#include "state/call_cache.hpp"

#include <bit>

#include "signal/peaks.hpp"
#include "types/numeric.hpp"

namespace orvane::session_detail {

const std::vector<float>* CallCache::values(std::string_view name) {
  if (auto it = values_.find(name); it != values_.end()) return &it->second;
  const auto stored = core_.signal_series.find(std::string(name));
  if (stored == core_.signal_series.end()) return nullptr;
  return &values_.emplace(std::string(name), stored->second.averaged()).first->second;
}

const std::vector<float>* CallCache::confidences(std::string_view name) {
  if (auto it = confidences_.find(name); it != confidences_.end()) return &it->second;
  const auto stored = core_.confidence_series.find(std::string(name));
  if (stored == core_.confidence_series.end()) return nullptr;
  return &confidences_.emplace(std::string(name), stored->second.averaged()).first->second;
}

float CallCache::confidence_mean(std::span<const float> window) {
  bool cached_series = false;
  for (const auto& [name, series] : confidences_) {
    const float* end = series.data() + series.size();
    cached_series = cached_series ||
                    (window.data() >= series.data() && window.data() + window.size() <= end);
  }
  // A span elsewhere (a caller's temporary) may be freed and its address
  // reused within the call, so only windows of the cached series are kept.
  if (!cached_series || window.empty()) return orvane::confidence_mean(window);
  const Extent<float> key(window);
  if (auto it = confidence_means_.find(key); it != confidence_means_.end()) return it->second;
  const float mean = orvane::confidence_mean(window);
  confidence_means_.emplace(key, mean);
  return mean;
}

Estimate CallCache::mean_peak_value(std::span<const float> x, std::span<const float> confidence,
                                    bool invert, float fs) {
  const PeakKey key{Extent<float>(x), Extent<float>(confidence), invert,
                    std::bit_cast<std::uint32_t>(fs)};
  if (auto it = peak_summaries_.find(key); it != peak_summaries_.end()) return it->second;
  const Estimate summary = orvane::mean_peak_value(x, confidence, invert, fs);
  peak_summaries_.emplace(key, summary);
  return summary;
}

const NnIntervals& CallCache::pulse_intervals(std::span<const float> x,
                                              std::span<const double> timestamps,
                                              std::span<const float> confidence, float fs,
                                              float min_rate, float max_rate,
                                              std::optional<float> rate_hint) {
  std::optional<std::uint32_t> hint_bits;
  if (rate_hint) hint_bits = std::bit_cast<std::uint32_t>(*rate_hint);
  const PulseKey key{Extent<float>(x),
                     Extent<double>(timestamps),
                     Extent<float>(confidence),
                     std::bit_cast<std::uint32_t>(fs),
                     std::bit_cast<std::uint32_t>(min_rate),
                     std::bit_cast<std::uint32_t>(max_rate),
                     hint_bits};
  if (auto it = pulse_intervals_.find(key); it != pulse_intervals_.end()) return it->second;
  return pulse_intervals_
      .emplace(key, orvane::pulse_intervals(x, timestamps, confidence, fs, min_rate, max_rate,
                                            rate_hint))
      .first->second;
}

}  // namespace orvane::session_detail
