// SPDX-License-Identifier: Apache-2.0
#include "state/series.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane {

namespace {

constexpr std::uint32_t kMaxCount = std::numeric_limits<std::uint32_t>::max();

// Value of one stored frame: the mean of what was received for it.
float entry_value(float sum, std::uint32_t count) {
  return count == 0 ? 0.0f : sum / static_cast<float>(count);
}

// Makes room for `extra` more entries at the end of `v`, whose live entries
// start at `start`: the dead prefix goes first, and only when that is not
// enough does the vector grow, to an eighth more than it then needs.
template <typename T>
void make_room(std::vector<T>& v, std::size_t& start, std::size_t extra) {
  if (v.capacity() - v.size() >= extra) return;
  if (start > 0) {
    v.erase(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(start));
    start = 0;
    if (v.capacity() - v.size() >= extra) return;
  }
  const std::size_t needed = v.size() + extra;
  v.reserve(needed + needed / 8);
}

}  // namespace

Series::Series(const Series& other)
    : means_(other.means_),
      start_(other.start_),
      merged_(other.merged_),
      merged_start_(other.merged_start_),
      next_frame_(other.next_frame_),
      appended_(other.appended_) {
  refresh_view();
}

Series& Series::operator=(const Series& other) {
  means_ = other.means_;
  start_ = other.start_;
  merged_ = other.merged_;
  merged_start_ = other.merged_start_;
  next_frame_ = other.next_frame_;
  appended_ = other.appended_;
  refresh_view();
  return *this;
}

Series::Series(Series&& other) noexcept
    : means_(std::move(other.means_)),
      start_(other.start_),
      merged_(std::move(other.merged_)),
      merged_start_(other.merged_start_),
      next_frame_(other.next_frame_),
      appended_(other.appended_) {
  refresh_view();
  other.clear();
}

Series& Series::operator=(Series&& other) noexcept {
  means_ = std::move(other.means_);
  start_ = other.start_;
  merged_ = std::move(other.merged_);
  merged_start_ = other.merged_start_;
  next_frame_ = other.next_frame_;
  appended_ = other.appended_;
  refresh_view();
  other.clear();
  return *this;
}

void Series::push(std::span<const float> values, std::uint64_t overlap_count) {
  const std::size_t stored = size();
  const std::size_t merged = static_cast<std::size_t>(
      std::min<std::uint64_t>({values.size(), stored, overlap_count}));

  // The batch's leading frames were stored by earlier batches: they line up
  // with the newest stored frames and add to their means.
  if (merged > 0) merge_newest(values.first(merged));

  // New frames hold one value each; a NaN repeats the last known value so a
  // dropped sample does not pull the series toward zero.
  const std::size_t appended = values.size() - merged;
  if (appended > 0) {
    forget_unreachable(appended);
    make_room(means_, start_, appended);
    float carry = stored == 0 ? 0.0f : means_.back();
    for (std::size_t i = merged; i < values.size(); ++i) {
      if (!std::isnan(values[i])) carry = values[i];
      means_.push_back(carry);
    }
    next_frame_ += static_cast<std::uint32_t>(appended);  // modulo 2^32
    appended_ += appended;
  }
  refresh_view();
}

void Series::merge_newest(std::span<const float> values) {
  const std::size_t k = values.size();
  // The entries of frames within the newest k are a tail of merged_.
  std::size_t first = merged_.size();
  while (first > merged_start_ && age(merged_[first - 1]) < k) --first;

  // Frames that get their second value need an entry; a NaN carries no
  // information and leaves its frame as it was.
  std::size_t fresh = 0;
  for (std::size_t i = 0, e = first; i < k; ++i) {
    if (e < merged_.size() && age(merged_[e]) == k - 1 - i) {
      ++e;
    } else if (!std::isnan(values[i])) {
      ++fresh;
    }
  }
  if (fresh > 0) {
    const std::size_t held = merged_.size() - first;
    make_room(merged_, merged_start_, fresh);
    first = merged_.size() - held;
    merged_.resize(merged_.size() + fresh);
  }

  // From the newest frame back, old entries move up to make room for the new
  // ones between them, so each entry is written once.
  const std::size_t base = means_.size() - k;
  std::size_t read = merged_.size() - fresh;
  std::size_t write = merged_.size();
  for (std::size_t i = k; i-- > 0;) {
    const float v = values[i];
    if (read > first && age(merged_[read - 1]) == k - 1 - i) {
      Merged entry = merged_[--read];
      // A count at its maximum would wrap and turn the mean into garbage; the
      // frame has then seen billions of values and one more changes nothing.
      if (!std::isnan(v) && entry.count != kMaxCount) {
        entry.sum += v;
        entry.count += 1;
        means_[base + i] = entry_value(entry.sum, entry.count);
      }
      merged_[--write] = entry;
    } else if (!std::isnan(v)) {
      // Until now the frame held one value: its sum is its mean.
      const auto number = static_cast<std::uint32_t>(next_frame_ - 1u - (k - 1 - i));
      const Merged entry{number, means_[base + i] + v, 2};
      means_[base + i] = entry_value(entry.sum, entry.count);
      merged_[--write] = entry;
    }
  }
  ORVANE_ASSERT(read == write);
}

void Series::forget_unreachable(std::size_t appended) {
  constexpr std::uint64_t kMaxAge = std::numeric_limits<std::uint32_t>::max();
  while (merged_start_ < merged_.size() &&
         std::uint64_t{age(merged_[merged_start_])} + appended > kMaxAge) {
    ++merged_start_;
  }
}

void Series::truncate_front(std::uint64_t keep) {
  if (size() > keep) {
    start_ = means_.size() - static_cast<std::size_t>(keep);
    while (merged_start_ < merged_.size() && age(merged_[merged_start_]) >= keep) {
      ++merged_start_;
    }
    if (merged_start_ == merged_.size()) {
      merged_.clear();
      merged_start_ = 0;
    }
  }
  refresh_view();
}

void Series::clear() {
  means_.clear();
  start_ = 0;
  merged_.clear();
  merged_start_ = 0;
  next_frame_ = 0;
  appended_ = 0;
  refresh_view();
}

}  // namespace orvane
