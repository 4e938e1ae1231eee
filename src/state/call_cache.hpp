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
// session and keeps a few spare entries from call to call, so that a warm
// live call allocates nothing for it (a Global call with rolling vitals
// remembers one entry per window, thousands over hours, and lets them go).
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "signal/estimate.hpp"
#include "signal/hrv.hpp"
#include "signal/kept_average.hpp"
#include "signal/peaks.hpp"

namespace orvane {
struct SessionCore;
class Series;
}  // namespace orvane

namespace orvane::session_detail {

// Where a span lies.
template <typename T>
struct Extent {
  const T* data = nullptr;
  std::size_t size = 0;
  Extent() = default;
  explicit Extent(std::span<const T> s) : data(s.data()), size(s.size()) {}
  auto operator<=>(const Extent&) const = default;
};

struct PeakKey {
  Extent<float> x;
  Extent<float> confidence;
  bool invert = false;
  std::uint32_t fs_bits = 0;
  auto operator<=>(const PeakKey&) const = default;
};

struct PulseKey {
  Extent<float> x;
  Extent<double> timestamps;
  Extent<float> confidence;
  std::uint32_t fs_bits = 0;
  std::uint32_t min_rate_bits = 0;
  std::uint32_t max_rate_bits = 0;
  std::optional<std::uint32_t> hint_bits;
  auto operator<=>(const PulseKey&) const = default;
};

// An ordered map whose nodes outlive clear(): up to kSpare of them are kept
// and reused by later insertions, so that a map refilled with a few entries
// call after call allocates nothing. A reused value keeps the capacity of
// its vectors; insert() hands it back as it was, for the caller to overwrite.
template <typename Key, typename Value>
class ReusedMap {
 public:
  static constexpr std::size_t kSpare = 16;

  const Value* find(const Key& key) const {
    const auto it = map_.find(key);
    return it == map_.end() ? nullptr : &it->second;
  }

  // The value slot of a key that find() did not know.
  Value& insert(const Key& key) {
    if (spare_.empty()) return map_.try_emplace(key).first->second;
    Node node = std::move(spare_.back());
    spare_.pop_back();
    node.key() = key;
    return map_.insert(std::move(node)).position->second;
  }

  void clear() {
    while (!map_.empty()) {
      if (spare_.size() == kSpare) {
        map_.clear();
        break;
      }
      if (spare_.capacity() == 0) spare_.reserve(kSpare);
      spare_.push_back(map_.extract(map_.begin()));
    }
  }

 private:
  using Node = typename std::map<Key, Value>::node_type;
  std::map<Key, Value> map_;
  std::vector<Node> spare_;
};

// A moving average of one stored series that the session keeps from call
// to call (the smoothing of a live history, which a waveform and a detector
// may both read), brought up to date on first use in a call.
struct KeptSmoothing {
  const Series* series = nullptr;
  std::uint64_t window = 0;  // samples
  bool current = false;      // brought up to date in this call
  KeptMovingAverage average;
};
// A live session smooths a few of its series (the pulse and breathing
// waveforms, each at one width); more are averaged afresh in every call.
inline constexpr std::size_t kMaxKeptSmoothings = 4;
// Only averages of at least 2 * 2 + 1 samples are kept from call to call:
// a narrower one costs little more to average again than to bring up to
// date, and its kept copy of the samples would cost each session memory.
// It is still averaged once per call for all who read it.
inline constexpr std::uint64_t kMinKeptHalf = 2;

// A moving average of a whole stored series, made once in a call.
struct CallSmoothing {
  const Series* series = nullptr;
  std::uint64_t window = 0;  // samples
  std::vector<float> average;
};

// The remembered results of one call, kept by the session between calls.
struct CallMemo {
  ReusedMap<PeakKey, Estimate> peak_summaries;
  ReusedMap<Extent<float>, float> confidence_means;
  ReusedMap<PulseKey, NnIntervals> pulses;
  // The window sums behind the last peak summary: the systolic and diastolic
  // summaries of one pressure window search its peaks and its troughs, and
  // share them.
  SharedPeakMoments peak_moments;
  // Smoothings of this call's stored series that the session does not keep,
  // [0, smoothings_used) of them in use; the rest keep their capacity.
  std::vector<CallSmoothing> smoothings;
  std::size_t smoothings_used = 0;
  // Moving averages of windows that no smoothing holds.
  std::vector<float> averaged;
  std::vector<double> average_sums;
  std::vector<double> average_scratch;

  void clear() {
    peak_summaries.clear();
    confidence_means.clear();
    pulses.clear();
    peak_moments.forget();
    smoothings_used = 0;
  }
};

class CallCache final : public MovingAverageSource {
 public:
  // Clears `memo`, which then serves this call. `kept`, when given, holds the
  // session's kept smoothings (at most kMaxKeptSmoothings).
  CallCache(const SessionCore& core, CallMemo& memo, std::vector<KeptSmoothing>* kept = nullptr);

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
  // Takes `mean` as the confidence mean of `window` when the window lies in a
  // stored confidence series and none is known for it yet; the caller has
  // taken it exactly as confidence_mean does (a rolling series takes those
  // of all its windows at once).
  void remember_confidence_mean(std::span<const float> window, float mean);
  // Whether the mean of `window` is already known in this call.
  bool knows_confidence_mean(std::span<const float> window) const;

  // moving_average(x, window). Windows that end where a stored series of
  // the live history ends are cut from that series' smoothing (kept by the
  // session, or made once in this call); other windows are averaged into the
  // call's memo. Valid until the next average() of this call.
  std::span<const float> average(std::span<const float> x, std::uint64_t window) override;
  // The same, averaging into `fallback` (and returning it) when the window
  // is not cut from a smoothing. A whole series' smoothing stays valid for
  // the whole call.
  std::span<const float> average(std::span<const float> x, std::uint64_t window,
                                 std::vector<float>& fallback);

  // pulse_intervals of the window: beats searched within [min_rate, max_rate]
  // per minute around rate_hint (per minute), fs in Hz.
  const NnIntervals& pulse_intervals(std::span<const float> x, std::span<const double> timestamps,
                                     std::span<const float> confidence, float fs, float min_rate,
                                     float max_rate, std::optional<float> rate_hint);

 private:
  bool in_stored_confidences(std::span<const float> window) const;
  // The smoothing of the whole of `series` at `window`, kept by the session
  // and brought up to date, or made once in this call; nullptr when the
  // series is longer than the live history or no slot is free.
  const std::vector<float>* smoothing(const Series& series, std::uint64_t window);

  const SessionCore& core_;
  CallMemo& memo_;
  std::vector<KeptSmoothing>* kept_;
};

}  // namespace orvane::session_detail
