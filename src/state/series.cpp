// SPDX-License-Identifier: Apache-2.0
#include "state/series.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane {

namespace {

// Value of one stored frame: the mean of what was received for it.
float entry_value(float sum, std::uint32_t count) {
  return count == 0 ? 0.0f : sum / static_cast<float>(count);
}

template <typename T>
void drop_front(std::vector<T>& v, std::size_t count) {
  v.erase(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(count));
}

}  // namespace

Series::Series(const Series& other)
    : merged_(other.merged_),
      sums_(other.sums_),
      counts_(other.counts_),
      means_(other.means_),
      start_(other.start_) {
  refresh_view();
}

Series& Series::operator=(const Series& other) {
  merged_ = other.merged_;
  sums_ = other.sums_;
  counts_ = other.counts_;
  means_ = other.means_;
  start_ = other.start_;
  refresh_view();
  return *this;
}

Series::Series(Series&& other) noexcept
    : merged_(other.merged_),
      sums_(std::move(other.sums_)),
      counts_(std::move(other.counts_)),
      means_(std::move(other.means_)),
      start_(other.start_) {
  refresh_view();
  other.clear();
}

Series& Series::operator=(Series&& other) noexcept {
  merged_ = other.merged_;
  sums_ = std::move(other.sums_);
  counts_ = std::move(other.counts_);
  means_ = std::move(other.means_);
  start_ = other.start_;
  refresh_view();
  other.clear();
  return *this;
}

void Series::push(std::span<const float> values, std::uint64_t overlap_count) {
  const std::size_t stored = size();
  const std::size_t merged = static_cast<std::size_t>(
      std::min<std::uint64_t>({values.size(), stored, overlap_count}));

  // The batch's leading frames were stored by earlier batches: they line up
  // with the newest stored frames and add to their means. A NaN carries no
  // information and leaves the frame as it was.
  const std::size_t end = means_.size();
  for (std::size_t i = 0; i < merged; ++i) {
    const float v = values[i];
    if (std::isnan(v)) continue;
    if (!merged_) store_sums();
    const std::size_t j = end - merged + i;
    // A count at its maximum would wrap and turn the mean into garbage; the
    // frame has then seen billions of values and one more changes nothing.
    if (counts_[j] == std::numeric_limits<std::uint32_t>::max()) continue;
    sums_[j] += v;
    counts_[j] += 1;
    means_[j] = entry_value(sums_[j], counts_[j]);
  }

  // New frames hold one value each; a NaN repeats the last known value so a
  // dropped sample does not pull the series toward zero.
  const std::size_t appended = values.size() - merged;
  if (start_ > 0 && end + appended > means_.capacity()) reclaim();
  float carry = stored == 0 ? 0.0f : means_.back();
  for (std::size_t i = merged; i < values.size(); ++i) {
    if (!std::isnan(values[i])) carry = values[i];
    if (merged_) {
      sums_.push_back(carry);
      counts_.push_back(1);
    }
    means_.push_back(carry);
  }
  refresh_view();
}

void Series::truncate_front(std::uint64_t keep) {
  if (size() > keep) start_ = means_.size() - static_cast<std::size_t>(keep);
  refresh_view();
}

void Series::reclaim() {
  if (merged_) {
    drop_front(sums_, start_);
    drop_front(counts_, start_);
  }
  drop_front(means_, start_);
  start_ = 0;
}

void Series::store_sums() {
  // An appended frame's sum is its value and its count 1. All three vectors
  // get the same capacity, so that they grow together and an append that
  // reclaims the dropped prefix of one reclaims it in all.
  sums_.reserve(means_.capacity());
  counts_.reserve(means_.capacity());
  sums_.assign(means_.begin(), means_.end());
  counts_.assign(means_.size(), 1);
  merged_ = true;
}

void Series::clear() {
  merged_ = false;
  sums_.clear();
  counts_.clear();
  means_.clear();
  start_ = 0;
  refresh_view();
}

}  // namespace orvane
