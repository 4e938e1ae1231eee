// SPDX-License-Identifier: Apache-2.0
#include "signal/kept_average.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "signal/filters.hpp"
#include "signal/window_sums.hpp"

namespace orvane {

namespace {

// Storage for the windows averaged again, kept by each thread so that a warm
// update allocates nothing.
struct PartScratch {
  std::vector<float> averages;
  std::vector<double> sums;
  std::vector<double> scratch;
};

PartScratch& part_scratch() {
  thread_local PartScratch scratch;
  return scratch;
}

// Number of leading samples of a and b (m each) that are equal bit for bit.
// Compared a block at a time: changed samples, if any, are the newest.
std::size_t equal_prefix(const float* a, const float* b, std::size_t m) {
  constexpr std::size_t kBlock = 256;
  std::size_t i = 0;
  for (; i < m; i += kBlock) {
    const std::size_t len = std::min(kBlock, m - i);
    if (std::memcmp(a + i, b + i, len * sizeof(float)) != 0) break;
  }
  if (i >= m) return m;
  while (std::bit_cast<std::uint32_t>(a[i]) == std::bit_cast<std::uint32_t>(b[i])) ++i;
  return i;
}

// out[at, at + count) = entries [skip, skip + count) of moving_average(part, window).
void average_part(std::span<const float> part, std::uint64_t window, std::size_t skip,
                  std::size_t count, float* out) {
  PartScratch& s = part_scratch();
  moving_average(part, window, s.averages, s.sums, s.scratch);
  std::copy_n(s.averages.begin() + static_cast<std::ptrdiff_t>(skip), count, out);
}

}  // namespace

void update_moving_average(KeptMovingAverage& kept, std::span<const float> x, std::uint64_t first,
                           std::uint64_t window) {
  const std::size_t n = x.size();
  const std::uint64_t half = window / 2;
  const std::size_t old_n = kept.input.size();
  // Where x[0] lies in the kept samples, and the full windows [keep_from,
  // keep_to) of x whose samples all equal kept ones there.
  std::size_t dropped = 0;
  std::size_t keep_to = 0;
  const bool comparable = kept.window == window && window > 0 && first >= kept.first &&
                          first - kept.first <= old_n && full_window_sums_are_local(half) &&
                          n > 2 * half;
  if (comparable) {
    dropped = static_cast<std::size_t>(first - kept.first);
    const std::size_t m = std::min(n, old_n - dropped);
    const std::size_t same = equal_prefix(x.data(), kept.input.data() + dropped, m);
    if (dropped == 0 && same == n && n == old_n) return;  // nothing changed
    if (same > 2 * half) keep_to = same - static_cast<std::size_t>(half);
  }
  const auto h = static_cast<std::size_t>(half);
  if (keep_to <= h) {
    PartScratch& s = part_scratch();
    moving_average(x, window, kept.output, s.sums, s.scratch);
  } else {
    // Old window j + dropped is new window j; moving down, so front to back.
    std::copy(kept.output.begin() + static_cast<std::ptrdiff_t>(dropped + h),
              kept.output.begin() + static_cast<std::ptrdiff_t>(dropped + keep_to),
              kept.output.begin() + static_cast<std::ptrdiff_t>(h));
    kept.output.resize(n);
    // The windows clipped at the start read x[0, 2 * half]; the rest from
    // keep_to on read x[keep_to - half, n), where they are the same windows.
    average_part(x.first(2 * h + 1), window, 0, h, kept.output.data());
    average_part(x.subspan(keep_to - h), window, h, n - keep_to, kept.output.data() + keep_to);
  }
  kept.input.assign(x.begin(), x.end());
  kept.first = first;
  kept.window = window;
}

void moving_average_of_newest(std::span<const float> x, std::span<const float> average,
                              std::size_t length, std::uint64_t window, std::vector<float>& out) {
  length = std::min(length, x.size());
  const std::uint64_t half = window / 2;
  const std::span<const float> newest = x.last(length);
  if (!full_window_sums_are_local(half) || length <= 2 * half || average.size() != x.size()) {
    PartScratch& s = part_scratch();
    moving_average(newest, window, out, s.sums, s.scratch);
    return;
  }
  const auto h = static_cast<std::size_t>(half);
  const std::span<const float> kept = average.last(length);
  out.assign(kept.begin(), kept.end());
  average_part(newest.first(2 * h + 1), window, 0, h, out.data());
}

}  // namespace orvane
