// SPDX-License-Identifier: Apache-2.0
#include "state/call_cache.hpp"

#include <bit>
#include <functional>

#include "signal/filters.hpp"
#include "signal/peaks.hpp"
#include "signal/window_sums.hpp"
#include "state/series.hpp"
#include "state/session.hpp"
#include "types/numeric.hpp"

namespace orvane::session_detail {

namespace {

// Finds `name` in either series map and returns the address of the span that the stored series'
// values() refers to, or nullptr when no series has that exact name.
template <typename Map>
const std::span<const float>* stored_view(const Map& series, std::string_view name) {
  const auto stored = series.find(name);
  return stored == series.end() ? nullptr : &stored->second.values();
}

}  // namespace

// Clearing the memo first drops every result of the previous call, since windows are told apart by
// address and length, and an address from that call may now hold other data. Marking each kept
// smoothing as not current makes smoothing() bring each one up to date once, on its first use in
// this call.
CallCache::CallCache(const SessionCore& core, CallMemo& memo, std::vector<KeptSmoothing>* kept)
    : core_(core), memo_(memo), kept_(kept) {
  memo_.clear();
  if (kept_ != nullptr) {
    for (KeptSmoothing& smoothing : *kept_) smoothing.current = false;
  }
}

const std::span<const float>* CallCache::values(std::string_view name) const {
  return stored_view(core_.signal_series, name);
}

const std::span<const float>* CallCache::confidences(std::string_view name) const {
  return stored_view(core_.confidence_series, name);
}

// Scans every stored confidence series without stopping early. The result is true when the
// window's whole address range lies inside one series' values, for example a 30-sample span
// starting 10 samples into a 100-sample series.
bool CallCache::in_stored_confidences(std::span<const float> window) const {
  bool stored_series = false;
  for (const auto& [name, series] : core_.confidence_series) {
    const std::span<const float> all = series.values();
    stored_series = stored_series || (window.data() >= all.data() &&
                                      window.data() + window.size() <= all.data() + all.size());
  }
  return stored_series;
}

// The means are keyed by address and length. A window that shares its start with another but is
// shorter therefore gets its own entry. Empty windows are never remembered.
float CallCache::confidence_mean(std::span<const float> window) {
  // A span elsewhere (a caller's temporary) may be freed and its address
  // reused within the call, so only windows of the stored series are kept.
  if (!in_stored_confidences(window) || window.empty()) return orvane::confidence_mean(window);
  const Extent<float> key(window);
  // The insert follows a find that missed, as ReusedMap::insert requires.
  if (const float* known = memo_.confidence_means.find(key)) return *known;
  const float mean = orvane::confidence_mean(window);
  memo_.confidence_means.insert(key) = mean;
  return mean;
}

// Has no stored-series test: windows outside the stored series are never inserted, so they always
// answer false.
bool CallCache::knows_confidence_mean(std::span<const float> window) const {
  return memo_.confidence_means.find(Extent<float>(window)) != nullptr;
}

// The first mean taken for a window is kept. A later remember, or a later confidence_mean, does
// not replace it.
void CallCache::remember_confidence_mean(std::span<const float> window, float mean) {
  if (!in_stored_confidences(window) || window.empty()) return;
  const Extent<float> key(window);
  if (memo_.confidence_means.find(key) == nullptr) memo_.confidence_means.insert(key) = mean;
}

// fs enters the key by its bit pattern, so 0.0f and -0.0f give different entries. The systolic and
// diastolic calls on one window differ only in `invert`, and they share memo_.peak_moments.
Estimate CallCache::mean_peak_value(std::span<const float> x, std::span<const float> confidence,
                                    bool invert, float fs) {
  const PeakKey key{Extent<float>(x), Extent<float>(confidence), invert,
                    std::bit_cast<std::uint32_t>(fs)};
  if (const Estimate* known = memo_.peak_summaries.find(key)) return *known;
  const Estimate summary = orvane::mean_peak_value(x, confidence, invert, fs, memo_.peak_moments);
  memo_.peak_summaries.insert(key) = summary;
  return summary;
}

const std::vector<float>* CallCache::smoothing(const Series& series, std::uint64_t window) {
  // Only a live history is smoothed once for all: a Global review may hold
  // hours.
  if (series.size() > core_.max_frames) return nullptr;
  // Kept across calls only when a kept list is given and half = window / 2 lies in 2..8. With
  // integer halving that is windows of 4 to 17 samples, so a window of 3 (half 1) or of 20 (half
  // 10) is not kept. For such widths the sum of each full window depends only on its own samples.
  if (kept_ != nullptr && window / 2 >= kMinKeptHalf && full_window_sums_are_local(window / 2)) {
    KeptSmoothing* slot = nullptr;
    for (KeptSmoothing& kept : *kept_) {
      if (kept.series == &series && kept.window == window) slot = &kept;
    }
    // Reserving before the first emplace_back, with the size capped at kMaxKeptSmoothings, keeps
    // the vector from reallocating. Pointers already returned to slots' outputs therefore stay
    // valid.
    if (slot == nullptr && kept_->size() < kMaxKeptSmoothings) {
      if (kept_->capacity() == 0) kept_->reserve(kMaxKeptSmoothings);
      slot = &kept_->emplace_back();
      slot->series = &series;
      slot->window = window;
    }
    if (slot != nullptr) {
      // The `current` flag, reset by the constructor, limits the update to once per call.
      if (!slot->current) {
        update_moving_average(slot->average, series.values(), series.first_frame(), window);
        slot->current = true;
      }
      return &slot->average.output;
    }
  }
  for (std::size_t k = 0; k < memo_.smoothings_used; ++k) {
    const CallSmoothing& made = memo_.smoothings[k];
    if (made.series == &series && made.window == window) return &made.average;
  }
  // When all per-call slots are used, the caller averages the window itself into its fallback.
  if (memo_.smoothings_used == kMaxKeptSmoothings) return nullptr;
  // Entries past smoothings_used are reused with their vector capacity. The reserve keeps earlier
  // returned pointers valid across emplace_back.
  if (memo_.smoothings.size() == memo_.smoothings_used) {
    if (memo_.smoothings.capacity() == 0) memo_.smoothings.reserve(kMaxKeptSmoothings);
    memo_.smoothings.emplace_back();
  }
  CallSmoothing& made = memo_.smoothings[memo_.smoothings_used++];
  made.series = &series;
  made.window = window;
  moving_average(series.values(), window, made.average, memo_.average_sums, memo_.average_scratch);
  return &made.average;
}

// std::greater_equal is used because it gives a total order even over pointers into unrelated
// arrays. The match needs x to start inside a stored series and end exactly where that series
// ends.
std::span<const float> CallCache::average(std::span<const float> x, std::uint64_t window,
                                          std::vector<float>& fallback) {
  // The stored series whose newest values x is, if any.
  const Series* stored = nullptr;
  for (const auto& [name, series] : core_.signal_series) {
    const std::span<const float> all = series.values();
    if (!x.empty() && !all.empty() && std::greater_equal<const float*>{}(x.data(), all.data()) &&
        x.data() + x.size() == all.data() + all.size()) {
      stored = &series;
    }
  }
  if (stored != nullptr) {
    if (const std::vector<float>* whole = smoothing(*stored, window)) {
      if (x.size() == whole->size()) return *whole;
      // A shorter x takes the newest x.size() values from the whole smoothing into `fallback`.
      moving_average_of_newest(stored->values(), *whole, x.size(), window, fallback);
      return fallback;
    }
  }
  moving_average(x, window, fallback, memo_.average_sums, memo_.average_scratch);
  return fallback;
}

// The result lives in memo_.averaged, so the next average() call that uses it overwrites it.
std::span<const float> CallCache::average(std::span<const float> x, std::uint64_t window) {
  return average(x, window, memo_.averaged);
}

// A missing hint and a present one are different keys. The entry is inserted first and then filled
// in place; a reused node may still hold old intervals with their capacity. std::map references
// survive later insertions, so the returned reference lasts until the memo is cleared. `this` lets
// the beat search take its moving averages through this cache.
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
  if (const NnIntervals* known = memo_.pulses.find(key)) return *known;
  NnIntervals& nn = memo_.pulses.insert(key);
  orvane::pulse_intervals(nn, x, timestamps, confidence, fs, min_rate, max_rate, rate_hint, this);
  return nn;
}

}  // namespace orvane::session_detail
