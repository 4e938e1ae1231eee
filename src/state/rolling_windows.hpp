// SPDX-License-Identifier: Apache-2.0
// Work on the many overlapping windows of a rolling series that can be done
// for all of them at once with exactly the results of doing it window by
// window: the confidence mean of every window, and the filling of the frames
// between accepted estimates for the value and the confidence together.
//
// A confidence mean is a sum in index order, so its additions form one chain
// that waits on itself; taken window after window the whole series of sums is
// that chain's latency. Eight windows are summed side by side instead: each
// keeps its own chain, in its own order, and the eight chains overlap.
#pragma once

#include <cstddef>
#include <span>

namespace orvane::session_detail {

// One window of a series: `length` samples from index `first`.
struct WindowExtent {
  std::size_t first = 0;
  std::size_t length = 0;
};

// means[k] = confidence_mean(v[windows[k].first, + windows[k].length)),
// bit for bit (numeric.hpp). Every window must lie inside v; means holds one
// entry per window.
void confidence_means(std::span<const float> v, std::span<const WindowExtent> windows,
                      std::span<float> means);

// means[k] = confidence_mean(windows[k]), bit for bit, for a few windows of
// any series (a live call's vitals each read one): up to four are summed side
// by side, without the per-series work above. means holds one entry per
// window.
void confidence_means(std::span<const std::span<const float>> windows, std::span<float> means);

// For every frame j = first .. data.size() - 1:
//   data[j] = interpolate_linear(positions, values, j),
//   confidence[j] = interpolate_linear(positions, confidences, j),
// bit for bit (filters.hpp), the segment and the fraction of it found once
// for both. positions (frame indices as floats, ascending), values and
// confidences have equal lengths, data and confidence too; with fewer than
// two positions nothing is written.
void fill_between(std::span<const float> positions, std::span<const float> values,
                  std::span<const float> confidences, std::size_t first, std::span<float> data,
                  std::span<float> confidence);

}  // namespace orvane::session_detail
