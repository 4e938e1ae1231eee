// SPDX-License-Identifier: Apache-2.0
// Per-frame history of one signal's values (or confidences).
//
// Each stored frame is the mean of the values received for it, so frames
// that arrive in several overlapping batches average out:
//   value[i] = sums[i] / counts[i]   (0 where counts[i] is 0)
// The values are stored as one contiguous run of floats that readers see in
// place. A frame that received one value has sum = value and count 1, so
// nothing else is kept for it; only frames that got a second value keep their
// exact sum and count, in a short list beside the values. A host that never
// re-sends frames keeps one float per frame, and one that re-sends a few per
// batch pays for those frames alone, not for the whole history.
//
// Storage is vectors whose live entries are a suffix: dropping the oldest
// frames only moves a start index, and the dropped prefix is reclaimed (the
// live entries moved to the front) when an append would otherwise grow the
// vector. Growth adds an eighth beyond what is needed, so a long stream
// settles near the largest history held, and moves each entry about once per
// pass of the history through the spare room.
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

  std::size_t size() const { return means_.size() - start_; }

  // Number of the oldest stored frame, counting every frame appended since
  // the series was made or cleared; a frame keeps its number while older
  // ones are dropped.
  std::uint64_t first_frame() const { return appended_ - size(); }

  // Frames that hold more than one value, for tests and memory figures.
  std::size_t merged_frames() const { return merged_.size() - merged_start_; }

 private:
  // A frame that received more than one value. Frames are numbered in the
  // order they were appended, modulo 2^32; the newest is next_frame_ - 1, and
  // a frame's age (frames appended after it) is that minus its number.
  struct Merged {
    std::uint32_t frame;
    float sum;
    std::uint32_t count;
  };

  std::size_t age(const Merged& entry) const {
    return std::uint32_t(next_frame_ - 1u - entry.frame);
  }
  // Adds values[i] to the frame i of the newest values.size() frames.
  void merge_newest(std::span<const float> values);
  // Drops entries that `appended` more frames would age past 2^32 - 1, where
  // their numbers would become ambiguous. Only a batch of more than 2^32
  // frames could reach them, so they are treated as single values from then.
  void forget_unreachable(std::size_t appended);
  void refresh_view() { view_ = std::span<const float>(means_).subspan(start_); }

  std::vector<float> means_;  // one per frame; live ones from start_
  std::size_t start_ = 0;
  std::vector<Merged> merged_;  // oldest first; live ones from merged_start_
  std::size_t merged_start_ = 0;
  std::uint32_t next_frame_ = 0;
  std::uint64_t appended_ = 0;  // frames appended in all
  std::span<const float> view_;
};

}  // namespace orvane
