// SPDX-License-Identifier: Apache-2.0
// Adaptive-threshold peak detection. Steps run in the order the detector
// applies them: pre-smoothing, rolling statistics, distance rules, candidate
// scan with peak search, refinement and merging, then sequence splitting.
#include "signal/peaks.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "signal/filters.hpp"
#include "signal/window_sums.hpp"
#include "types/numeric.hpp"

namespace orvane {

namespace {

constexpr float kMinRollingStd = 1e-6f;
constexpr float kMinParabolaCurvature = 1e-6f;
constexpr float kMaxGapCycles = 2.5f;  // a gap this many slowest cycles splits a sequence

// Storage one detection works in, kept by each thread from call to call so
// that a warm detection allocates nothing (vectors keep their capacity; every
// entry a detection reads it has written first).
struct DetectionScratch {
  std::vector<float> smoothed;
  std::vector<double> window_scratch;  // block sums of the window sums
  WindowMoments moments;
  std::vector<std::size_t> queue;  // NearestPeakIndex
  std::vector<Peak> peaks;
  // Sequences [0, used) are the last detection's; later ones are spare.
  std::vector<PeakSequence> sequences;
  std::size_t used = 0;
  std::vector<float> negated;     // mean_peak_value
  std::vector<float> at_peaks;    // mean_peak_value
  SharedPeakMoments own_moments;  // mean_peak_value without a caller's
};

DetectionScratch& detection_scratch() {
  thread_local DetectionScratch scratch;
  return scratch;
}

// Mean and standard deviation of the window [l - h, l + h] (clipped to the
// n-sample signal) from its sums of x and of x^2. The window sums hold only
// each window's own samples (window_sums.hpp), so a non-finite sample affects
// exactly the windows that contain it: their mean is NaN or infinite and their
// deviation NaN, which the max below turns into 0, so that no candidate arises
// there. `sign` is +1, or -1 when the sums are those of the negated signal
// (negation is exact, so -sum is bit for bit the sum of the negated samples
// and the squares are unchanged): peaks and troughs of one window share one
// set of sums.
struct RollingStat {
  float mean;
  float std;
};
RollingStat rolling_stat(const WindowMoments& moments, double sign, std::size_t l, std::size_t n,
                         std::uint64_t h) {
  const auto k = static_cast<double>(centred_window_size(l, n, h));
  const double mean = sign * moments.sums[l] / k;
  const auto variance = static_cast<float>(moments.squares[l] / k - mean * mean);
  return {static_cast<float>(mean), std::sqrt(nan_max(variance, 0.0f))};
}

struct Distances {
  std::uint64_t min_dist;  // samples
  std::uint64_t max_gap;   // samples
};

Distances peak_distances(std::size_t n, const PeakOptions& o) {
  float r_max = o.max_rate;
  if (o.rate_hint) {
    const float drift = static_cast<float>(n) / o.fs * 0.5f * o.max_rate_change;
    r_max = nan_min(*o.rate_hint + drift, o.max_rate);
  }
  return {to_u64(std::ceil(60.0f / r_max * (1.0f - o.distance_tolerance) * o.fs)),
          to_u64(60.0f / o.min_rate * kMaxGapCycles * o.fs)};
}

// Index of the largest raw sample within `radius` of m, m winning ties and
// otherwise the leftmost maximum; NaN samples never win (a NaN at m keeps m).
// Asked for non-decreasing m, as the candidate scan does, it slides one window
// over the signal with a queue of the indices that can still be a window's
// maximum (values non-increasing from the front, equal values kept in index
// order), so that all queries together take linear time for any radius.
class NearestPeakIndex {
 public:
  static constexpr std::uint64_t kDirectScanRadius = 32;

  // `queue` is storage for the queue; its contents are not read.
  NearestPeakIndex(std::span<const float> raw, std::uint64_t radius,
                   std::vector<std::size_t>& queue)
      : raw_(raw), radius_(radius), queue_(queue) {}

  std::size_t operator()(std::size_t m) {
    if (radius_ == 0) return m;
    const std::size_t n = raw_.size();
    // A short radius is cheaper to scan directly for each candidate than to
    // feed every sample through the queue; both give the same index.
    if (radius_ <= kDirectScanRadius) {
      const std::size_t lo = m - std::min<std::uint64_t>(radius_, m);
      const std::size_t hi = radius_ >= n - m ? n : m + radius_ + 1;  // exclusive
      std::size_t best = m;
      for (std::size_t k = lo; k < hi; ++k) {
        if (raw_[k] > raw_[best]) best = k;
      }
      return best;
    }
    // Every sample enters the queue at most once, so a buffer of n indices
    // with a moving head holds it without wrapping.
    if (!sized_) {
      queue_.resize(n);
      sized_ = true;
    }
    const std::size_t hi = radius_ >= n - m ? n : m + radius_ + 1;  // exclusive
    for (; next_ < hi; ++next_) {
      if (std::isnan(raw_[next_])) continue;
      while (tail_ > head_ && raw_[queue_[tail_ - 1]] < raw_[next_]) --tail_;
      queue_[tail_++] = next_;
    }
    const std::size_t lo = m - std::min<std::uint64_t>(radius_, m);
    while (tail_ > head_ && queue_[head_] < lo) ++head_;
    if (tail_ == head_) return m;
    const std::size_t best = queue_[head_];
    return raw_[best] > raw_[m] ? best : m;
  }

 private:
  std::span<const float> raw_;
  std::uint64_t radius_;
  std::size_t next_ = 0;  // first sample not yet offered to the queue
  std::vector<std::size_t>& queue_;
  bool sized_ = false;
  std::size_t head_ = 0;  // queue_[head_, tail_) are the live entries
  std::size_t tail_ = 0;
};

// Splits scratch.peaks into scratch.sequences [0, used).
void split_at_gaps(DetectionScratch& scratch, std::uint64_t max_gap) {
  const std::vector<Peak>& peaks = scratch.peaks;
  const float gap = static_cast<float>(max_gap);
  scratch.used = 0;
  for (std::size_t i = 0; i < peaks.size(); ++i) {
    if (i == 0 || peaks[i].position - peaks[i - 1].position > gap) {
      if (scratch.used == scratch.sequences.size()) scratch.sequences.emplace_back();
      scratch.sequences[scratch.used++].clear();
    }
    scratch.sequences[scratch.used - 1].push_back(peaks[i]);
  }
}

}  // namespace

float parabolic_position(std::span<const float> y, std::size_t index) {
  const float position = static_cast<float>(index);
  if (index == 0 || index + 1 >= y.size()) return position;
  const float u = y[index - 1];
  const float v = y[index];
  const float w = y[index + 1];
  const float q = 2.0f * (u - 2.0f * v + w);
  if (std::fabs(q) > kMinParabolaCurvature && std::fabs((u - w) / q) <= 0.5f) {
    return position + (u - w) / q;
  }
  return position;
}

namespace {

// Calls f(m), in increasing m, for every interior sample m of x that is a
// local maximum: x[m] > x[m - 1] and x[m] >= x[m + 1] (false where either
// comparison meets a NaN). The tests run a block at a time in a loop without
// branches that the compiler vectorises, and the flags are then read eight
// at a time, visiting only those that are set.
[[maybe_unused]] constexpr std::uint64_t byteswap64(std::uint64_t w) {
  std::uint64_t r = 0;
  for (int k = 0; k < 8; ++k) r |= ((w >> (8 * k)) & 0xffu) << (8 * (7 - k));
  return r;
}

template <typename F>
void for_each_local_maximum(std::span<const float> x, F&& f) {
  constexpr std::size_t kBlock = 256;
  const std::size_t n = x.size();
  if (n < 3) return;
  std::uint8_t is_max[kBlock];
  const float* v = x.data();
  for (std::size_t base = 1; base + 1 < n; base += kBlock) {
    const std::size_t len = std::min(kBlock, n - 1 - base);
    for (std::size_t i = 0; i < len; ++i) {
      const std::size_t m = base + i;
      is_max[i] = static_cast<std::uint8_t>((v[m] > v[m - 1]) & (v[m] >= v[m + 1]));
    }
    std::size_t i = 0;
    for (; i + 8 <= len; i += 8) {
      // Each flag is a byte of 0 or 1: the set bits of the word, lowest
      // first, are the local maxima among these eight samples in order.
      std::uint64_t word;
      std::memcpy(&word, is_max + i, sizeof word);
      if constexpr (std::endian::native != std::endian::little) word = byteswap64(word);
      while (word != 0) {
        f(base + i + static_cast<std::size_t>(std::countr_zero(word)) / 8);
        word &= word - 1;
      }
    }
    for (; i < len; ++i) {
      if (is_max[i] != 0) f(base + i);
    }
  }
}

// Samples each side of the rolling window (n > 0 samples): window_cycles
// expected cycles in all, at least 2 each side and at most half the signal.
std::uint64_t rolling_half(std::size_t n, const PeakOptions& o) {
  const float r = o.rate_hint ? *o.rate_hint : o.min_rate;
  const std::uint64_t half =
      std::max<std::uint64_t>(to_u64(round_half_away(60.0f / r * o.window_cycles * o.fs * 0.5f)), 2);
  return std::min<std::uint64_t>(half, n / 2);
}

// The candidate scan, refinement, merging and splitting over `raw` (n >= 3
// samples). Candidates are tested on `x` (raw itself, or its pre-smoothed
// version) against the rolling statistics of `moments`, the window sums of
// sign * x over h samples each side; a candidate's peak is searched within
// `radius` raw samples.
std::span<const PeakSequence> scan(std::span<const float> raw, std::span<const float> x,
                                   const WindowMoments& moments, double sign, std::uint64_t h,
                                   std::uint64_t radius, const PeakOptions& o,
                                   DetectionScratch& scratch) {
  const std::size_t n = raw.size();
  const Distances dist = peak_distances(n, o);
  NearestPeakIndex peak_index_near(raw, radius, scratch.queue);
  std::vector<Peak>& peaks = scratch.peaks;
  peaks.clear();
  std::size_t last_m = 0;
  // Only a local maximum can be a candidate; finding those first spares
  // forming the rolling statistics of every other sample.
  for_each_local_maximum(x, [&](std::size_t m) {
    const RollingStat stat = rolling_stat(moments, sign, m, n, h);
    if (!(stat.std > kMinRollingStd && x[m] - stat.mean > stat.std * o.detection_threshold)) {
      return;
    }

    const std::size_t d = peak_index_near(m);
    const Peak peak{d, o.refine ? parabolic_position(raw, d) : static_cast<float>(d), raw[d]};

    if (!peaks.empty() && m - last_m < dist.min_dist) {
      // Too close to the last peak: the candidate takes its place only when
      // it is higher and the last peak is not above both of the candidate's
      // raw neighbours.
      Peak& last = peaks.back();
      if (last.amplitude < peak.amplitude &&
          (last.amplitude < raw[m + 1] || last.amplitude < raw[m - 1])) {
        last = peak;
        last_m = m;
      }
    } else {
      peaks.push_back(peak);
      last_m = m;
    }
  });
  split_at_gaps(scratch, dist.max_gap);
  return {scratch.sequences.data(), scratch.used};
}

}  // namespace

std::span<const PeakSequence> find_peaks_in_scratch(std::span<const float> raw,
                                                    const PeakOptions& o,
                                                    MovingAverageSource* averages) {
  DetectionScratch& scratch = detection_scratch();
  scratch.used = 0;
  const std::size_t n = raw.size();
  if (n < 3) return {};

  std::span<const float> x = raw;
  std::uint64_t radius = 0;
  if (o.smooth) {
    const std::uint64_t w = moving_average_window_for_cutoff(o.fs, o.max_rate / 60.0f, true);
    if (averages != nullptr) {
      x = averages->average(raw, w);
    } else {
      moving_average(raw, w, scratch.smoothed, scratch.moments.sums, scratch.window_scratch);
      x = scratch.smoothed;
    }
    radius = w / 2;
  }
  const std::uint64_t h = rolling_half(n, o);
  centred_window_moments(x, h, scratch.moments, scratch.window_scratch);
  return scan(raw, x, scratch.moments, 1.0, h, radius, o, scratch);
}

std::vector<PeakSequence> find_peaks(std::span<const float> raw, const PeakOptions& options) {
  const std::span<const PeakSequence> found = find_peaks_in_scratch(raw, options);
  return {found.begin(), found.end()};
}

Estimate mean_peak_value(std::span<const float> signal, std::span<const float> confidence,
                         bool invert, float fs, SharedPeakMoments& shared) {
  DetectionScratch& scratch = detection_scratch();
  scratch.used = 0;
  // No hint, the default rate range, window, drift and tolerance; a strict
  // threshold, refined positions, no smoothing.
  const PeakOptions options{
      .rate_hint = std::nullopt, .fs = fs, .detection_threshold = 1.0f, .refine = true, .smooth = false};
  const std::size_t n = signal.size();
  std::span<const PeakSequence> found;
  if (n >= 3) {
    std::span<const float> searched = signal;
    if (invert) {
      std::vector<float>& negated = scratch.negated;
      negated.resize(n);
      for (std::size_t i = 0; i < n; ++i) negated[i] = -signal[i];
      searched = negated;
    }
    // The troughs are the peaks of the negated signal, whose window sums are
    // those of the signal negated: one set of sums serves both searches.
    const std::uint64_t h = rolling_half(n, options);
    if (shared.data != signal.data() || shared.size != n || shared.half != h) {
      centred_window_moments(signal, h, shared.moments, shared.scratch);
      shared.data = signal.data();
      shared.size = n;
      shared.half = h;
    }
    found = scan(searched, searched, shared.moments, invert ? -1.0 : 1.0, h, 0, options, scratch);
  }

  std::size_t count = 0;
  float amplitude_sum = 0.0f;
  // One entry per peak: a peak beyond the confidence vector, or with a NaN or
  // infinite confidence, has none and counts as 0 in the mean.
  std::vector<float>& at_peaks = scratch.at_peaks;
  at_peaks.clear();
  for (const PeakSequence& sequence : found) {
    for (const Peak& p : sequence) {
      ++count;
      amplitude_sum += invert ? -p.amplitude : p.amplitude;
      const bool known = p.index < confidence.size() && std::isfinite(confidence[p.index]);
      at_peaks.push_back(known ? confidence[p.index] : 0.0f);
    }
  }
  if (count == 0) return {0.0f, 0.0f};
  return {amplitude_sum / static_cast<float>(count), confidence_mean(at_peaks)};
}

Estimate mean_peak_value(std::span<const float> signal, std::span<const float> confidence,
                         bool invert, float fs) {
  SharedPeakMoments& own = detection_scratch().own_moments;
  own.forget();
  return mean_peak_value(signal, confidence, invert, fs, own);
}

}  // namespace orvane
