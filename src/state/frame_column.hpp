// SPDX-License-Identifier: Apache-2.0
// One per-frame column of the session's history (capture times, face boxes,
// face confidences), oldest first, read in place as one contiguous run.
//
// The live frames are [start_, size) of a vector: dropping the oldest frames
// only moves start_, and the dropped prefix is reclaimed (the live frames
// moved to the front) when an append would otherwise grow the vector. A live
// session that appends one batch and drops as many frames per call therefore
// moves each frame about once per pass of the history through the spare
// room, instead of moving the whole history on every call; the storage stays
// near the largest history held.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

namespace orvane {

template <typename T>
class FrameColumn {
 public:
  std::size_t size() const { return items_.size() - start_; }
  bool empty() const { return size() == 0; }
  const T* begin() const { return items_.data() + start_; }
  const T* end() const { return items_.data() + items_.size(); }
  const T& operator[](std::size_t i) const { return items_[start_ + i]; }
  const T& front() const { return items_[start_]; }
  const T& back() const { return items_.back(); }
  // The live frames; valid until the column next changes.
  std::span<const T> view() const { return {begin(), size()}; }
  operator std::span<const T>() const { return view(); }  // NOLINT: read as a run of frames

  void append(std::span<const T> more) {
    make_room(more.size());
    items_.insert(items_.end(), more.begin(), more.end());
  }
  void push_back(const T& value) {
    make_room(1);
    items_.push_back(value);
  }
  // Keeps the newest `keep` frames.
  void keep_newest(std::size_t keep) {
    if (size() > keep) start_ = items_.size() - keep;
  }
  void clear() {
    items_.clear();
    start_ = 0;
  }

 private:
  void make_room(std::size_t more) {
    if (start_ == 0 || items_.size() + more <= items_.capacity()) return;
    items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }

  std::vector<T> items_;
  std::size_t start_ = 0;  // first live frame
};

}  // namespace orvane
