// SPDX-License-Identifier: Apache-2.0
// Adaptive-threshold peak detection. Steps run in the order the detector
// applies them: pre-smoothing, rolling statistics, distance rules, candidate
// scan with peak search, refinement and merging, then sequence splitting.
#include "signal/peaks.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "signal/filters.hpp"
#include "signal/window_sums.hpp"
#include "types/numeric.hpp"

namespace orvane {

namespace {

constexpr float kMinRollingStd = 1e-6f;
constexpr float kMinParabolaCurvature = 1e-6f;
constexpr float kMaxGapCycles = 2.5f;  // a gap this many slowest cycles splits a sequence

struct RollingStats {
  std::vector<float> mean;
  std::vector<float> std;
};

// Mean and standard deviation of x over [l - h, l + h] clipped to the signal.
// The window sums hold only each window's own samples (window_sums.hpp), so a
// non-finite sample affects exactly the windows that contain it: their mean
// is NaN or infinite and their deviation NaN, which the max below turns into
// 0, so that no candidate arises there.
RollingStats rolling_stats(std::span<const float> x, std::size_t h) {
  const std::size_t n = x.size();
  RollingStats out{std::vector<float>(n), std::vector<float>(n)};
  const WindowMoments moments = centred_window_moments(x, h);
  const std::vector<double>& sums = moments.sums;
  const std::vector<double>& squares = moments.squares;
  for_each_window_size(n, h, [&](std::size_t l, double k) {
    const double mean = sums[l] / k;
    out.mean[l] = static_cast<float>(mean);
    const auto variance = static_cast<float>(squares[l] / k - mean * mean);
    out.std[l] = std::sqrt(nan_max(variance, 0.0f));
  });
  return out;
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

  NearestPeakIndex(std::span<const float> raw, std::uint64_t radius) : raw_(raw), radius_(radius) {}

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
    if (queue_.empty()) queue_.resize(n);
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
  std::vector<std::size_t> queue_;
  std::size_t head_ = 0;  // queue_[head_, tail_) are the live entries
  std::size_t tail_ = 0;
};

std::vector<PeakSequence> split_at_gaps(const std::vector<Peak>& peaks, std::uint64_t max_gap) {
  std::vector<PeakSequence> sequences;
  const float gap = static_cast<float>(max_gap);
  for (std::size_t i = 0; i < peaks.size(); ++i) {
    if (i == 0 || peaks[i].position - peaks[i - 1].position > gap) sequences.emplace_back();
    sequences.back().push_back(peaks[i]);
  }
  return sequences;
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

std::vector<PeakSequence> find_peaks(std::span<const float> raw, const PeakOptions& o) {
  const std::size_t n = raw.size();
  if (n < 3) return {};

  std::vector<float> smoothed;
  std::span<const float> x = raw;
  std::uint64_t radius = 0;
  if (o.smooth) {
    const std::uint64_t w = moving_average_window_for_cutoff(o.fs, o.max_rate / 60.0f, true);
    smoothed = moving_average(raw, w);
    x = smoothed;
    radius = w / 2;
  }

  const float r = o.rate_hint ? *o.rate_hint : o.min_rate;
  const std::uint64_t half =
      std::max<std::uint64_t>(to_u64(round_half_away(60.0f / r * o.window_cycles * o.fs * 0.5f)), 2);
  const RollingStats stats = rolling_stats(x, std::min<std::uint64_t>(half, n / 2));
  const Distances dist = peak_distances(n, o);

  NearestPeakIndex peak_index_near(raw, radius);
  std::vector<Peak> peaks;
  std::size_t last_m = 0;
  for (std::size_t m = 1; m + 1 < n; ++m) {
    const float sd = stats.std[m];
    const bool candidate = sd > kMinRollingStd && x[m] - stats.mean[m] > sd * o.detection_threshold &&
                           x[m] > x[m - 1] && x[m] >= x[m + 1];
    if (!candidate) continue;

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
  }
  return split_at_gaps(peaks, dist.max_gap);
}

Estimate mean_peak_value(std::span<const float> signal, std::span<const float> confidence,
                         bool invert, float fs) {
  std::vector<float> negated;
  std::span<const float> searched = signal;
  if (invert) {
    negated.reserve(signal.size());
    for (const float v : signal) negated.push_back(-v);
    searched = negated;
  }
  // No hint, the default rate range, window, drift and tolerance; a strict
  // threshold, refined positions, no smoothing.
  const PeakOptions options{
      .rate_hint = std::nullopt, .fs = fs, .detection_threshold = 1.0f, .refine = true, .smooth = false};

  std::size_t count = 0;
  float amplitude_sum = 0.0f;
  // One entry per peak: a peak beyond the confidence vector, or with a NaN or
  // infinite confidence, has none and counts as 0 in the mean.
  std::vector<float> at_peaks;
  for (const PeakSequence& sequence : find_peaks(searched, options)) {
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

}  // namespace orvane
