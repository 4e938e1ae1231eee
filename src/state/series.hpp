// SPDX-License-Identifier: Apache-2.0
// Per-frame history of one signal's values (or confidences).
//
// Each stored frame keeps the sum and the count of the values received for
// it, so frames that arrive in several overlapping batches average out:
//   value[i] = sums[i] / counts[i]   (0 where counts[i] is 0)
// The value is kept beside them, updated whenever the frame changes, so that
// the whole series can be read in place as one contiguous run of floats.
// Until a frame first receives a second value every count is 1 and every sum
// equals its value, so sums and counts are only stored from then on: a host
// that never re-sends frames keeps one float per frame, not three.
//
// Storage is vectors whose live frames are [start_, end): dropping the
// oldest frames only moves start_, and the dropped prefix is reclaimed (the
// live frames moved to the front) when an append would otherwise grow the
// vectors. A long stream therefore moves each frame about once per pass of
// the history through the spare room, and the storage stays near the largest
// history held.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "types/numeric.hpp"

namespace orvane {

class Series {
 public:
  Series() = default;
  Series(const Series& other);
  Series& operator=(const Series& other);
  Series(Series&& other) noexcept;
  Series& operator=(Series&& other) noexcept;
  ~Series() = default;

  // Merges the first min(len(values), size(), overlap_count) values into the
  // newest stored frames and appends the rest, forward-filling NaNs.
  void push(std::span<const float> values, std::uint64_t overlap_count);

  // sums[i] / counts[i] per frame, 0 where the count is 0; oldest first.
  // The view stays valid, and the same object, until the series next changes,
  // so a reader may keep a reference to it for the length of a call.
  const std::span<const float>& values() const { return view_; }

  // A copy of values().
  std::vector<float> averaged() const { return {view_.begin(), view_.end()}; }

  // Keeps the newest `keep` frames.
  void truncate_front(std::uint64_t keep);

  void clear();

  // Every change appends to, or drops from, all stored vectors alike.
  std::size_t size() const {
    ORVANE_ASSERT(!merged_ || (sums_.size() == means_.size() && counts_.size() == means_.size()));
    return means_.size() - start_;
  }

 private:
  // Moves the live frames to the front of the vectors.
  void reclaim();
  // Starts storing sums and counts: every frame so far holds one value.
  void store_sums();
  void refresh_view() { view_ = std::span<const float>(means_).subspan(start_); }

  bool merged_ = false;  // sums_ and counts_ are stored (a frame got a second value)
  std::vector<float> sums_;
  std::vector<std::uint32_t> counts_;
  std::vector<float> means_;  // sums_[i] / counts_[i]
  std::size_t start_ = 0;     // first live frame
  std::span<const float> view_;
};

}  // namespace orvane
