// SPDX-License-Identifier: Apache-2.0
#include "state/rolling_windows.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace orvane::session_detail {

namespace {

constexpr std::size_t kLanes = 8;

// A confidence as confidence_mean adds it: clamped into 0..1, and +0 in
// place of a NaN or infinite one, which it leaves out. Adding +0 changes no
// sum: a sum starts at +0 and every term is >= 0 or -0, so it is never -0.
inline float term(float c) {
  if (!std::isfinite(c)) return 0.0f;
  return c < 0.0f ? 0.0f : (c > 1.0f ? 1.0f : c);
}

inline float mean_of(float sum, std::size_t count) {
  return count == 0 ? 0.0f : sum / static_cast<float>(count);
}

}  // namespace

void confidence_means(std::span<const float> v, std::span<const WindowExtent> windows,
                      std::span<float> means) {
  if (windows.empty()) return;
  // Each sample's term once, and the count of finite samples before each
  // index: a window's count is then a difference of two exact integers.
  std::vector<float> terms(v.size());
  std::vector<std::size_t> finite_before(v.size() + 1);
  finite_before[0] = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    terms[i] = term(v[i]);
    finite_before[i + 1] = finite_before[i] + (std::isfinite(v[i]) ? 1 : 0);
  }
  for (std::size_t k = 0; k < windows.size(); k += kLanes) {
    const std::size_t lanes = std::min(kLanes, windows.size() - k);
    // A short last group repeats its last window in the spare lanes, so that
    // the loop below always runs all eight; their results are dropped.
    const float* start[kLanes];
    std::size_t length[kLanes];
    std::size_t common = std::numeric_limits<std::size_t>::max();
    for (std::size_t w = 0; w < kLanes; ++w) {
      const WindowExtent& e = windows[k + std::min(w, lanes - 1)];
      start[w] = terms.data() + e.first;
      length[w] = e.length;
      common = std::min(common, e.length);
    }
    float sum[kLanes] = {};
    for (std::size_t t = 0; t < common; ++t) {
      for (std::size_t w = 0; w < kLanes; ++w) sum[w] += start[w][t];
    }
    // Windows longer than the group's shortest go on alone, in order.
    for (std::size_t w = 0; w < lanes; ++w) {
      for (std::size_t t = common; t < length[w]; ++t) sum[w] += start[w][t];
      const WindowExtent& e = windows[k + w];
      means[k + w] = mean_of(sum[w], finite_before[e.first + e.length] - finite_before[e.first]);
    }
  }
}

namespace {

// Sums and counts of K windows, shortest first, from sample `from` on: all
// K side by side up to the end of the shortest, then the K - 1 longer ones
// side by side, and so on, so that a long window does not go on alone while
// others still have samples. Each window's terms are added in its own order.
template <std::size_t K>
void add_side_by_side(const std::span<const float>* const* lanes, std::size_t from, float* sums,
                      std::size_t* counts) {
  if constexpr (K > 0) {
    float sum[K];
    std::size_t count[K];
    for (std::size_t w = 0; w < K; ++w) {
      sum[w] = sums[w];
      count[w] = counts[w];
    }
    const std::size_t end = lanes[0]->size();
    for (std::size_t t = from; t < end; ++t) {
      for (std::size_t w = 0; w < K; ++w) {
        const float c = (*lanes[w])[t];
        sum[w] += term(c);
        count[w] += std::isfinite(c) ? 1 : 0;
      }
    }
    for (std::size_t w = 0; w < K; ++w) {
      sums[w] = sum[w];
      counts[w] = count[w];
    }
    add_side_by_side<K - 1>(lanes + 1, std::max(from, end), sums + 1, counts + 1);
  }
}

template <std::size_t K>
void window_means(const std::span<const float>* windows, float* means) {
  // The windows by length, shortest first (insertion sort of at most four).
  const std::span<const float>* lanes[K];
  for (std::size_t w = 0; w < K; ++w) {
    std::size_t at = w;
    for (; at > 0 && lanes[at - 1]->size() > windows[w].size(); --at) lanes[at] = lanes[at - 1];
    lanes[at] = &windows[w];
  }
  float sum[K] = {};
  std::size_t count[K] = {};
  add_side_by_side<K>(lanes, 0, sum, count);
  for (std::size_t w = 0; w < K; ++w) {
    means[lanes[w] - windows] = mean_of(sum[w], count[w]);
  }
}

}  // namespace

void confidence_means(std::span<const std::span<const float>> windows, std::span<float> means) {
  std::size_t k = 0;
  for (; k + 4 <= windows.size(); k += 4) window_means<4>(&windows[k], &means[k]);
  const std::size_t rest = windows.size() - k;
  if (rest == 3) window_means<3>(&windows[k], &means[k]);
  if (rest == 2) window_means<2>(&windows[k], &means[k]);
  if (rest == 1) window_means<1>(&windows[k], &means[k]);
}

void fill_between(std::span<const float> positions, std::span<const float> values,
                  std::span<const float> confidences, std::size_t first, std::span<float> data,
                  std::span<float> confidence) {
  if (positions.size() < 2) return;
  const std::size_t last = positions.size() - 1;
  std::size_t k = 0;  // segment cursor; frames ascend, so it only moves forward
  for (std::size_t j = first; j < data.size(); ++j) {
    const auto q = static_cast<float>(j);
    if (positions[0] >= q) {
      data[j] = values[0];
      confidence[j] = confidences[0];
    } else if (q >= positions[last]) {
      data[j] = values[last];
      confidence[j] = confidences[last];
    } else {
      while (k + 1 < last && q > positions[k + 1]) ++k;
      const float fraction = (q - positions[k]) / (positions[k + 1] - positions[k]);
      data[j] = values[k] + (values[k + 1] - values[k]) * fraction;
      confidence[j] = confidences[k] + (confidences[k + 1] - confidences[k]) * fraction;
    }
  }
}

}  // namespace orvane::session_detail
