// SPDX-License-Identifier: Apache-2.0
// Sums over centred, clipped windows in linear time.
//
// Window j is x[max(0, j - half)] .. x[min(n - 1, j + half)]. The signal is
// cut into blocks of 2 * half + 1 samples (one block when that exceeds n);
// within each block the running sums from its start (prefix) and towards its
// end (suffix) are kept. A window either fills one block or ends in the block
// after the one it starts in, or is clipped at an end of the signal, so its
// sum is suffix(lo) + prefix(hi), prefix(hi) or suffix(lo): every term is a
// sample inside the window. Nothing is ever subtracted, so no rounding error,
// NaN or infinity carries from a sample into a window that does not hold it,
// and a window's sum is non-finite exactly when an ordered sum of its samples
// would be (NaN for a NaN or for both infinities, else the infinity). Windows
// of at most 17 samples are instead summed directly, in index order, which
// keeps the same property. Sums are in double, so finite float samples never
// overflow them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "signal/clipped_window.hpp"

namespace orvane {

// Sums of x over every centred window of `half` samples each side; any
// half, including one beyond the signal length.
std::vector<double> centred_window_sums(std::span<const float> x, std::uint64_t half);

// The same windows' sums of x and of x^2, formed together.
struct WindowMoments {
  std::vector<double> sums;
  std::vector<double> squares;
};
WindowMoments centred_window_moments(std::span<const float> x, std::uint64_t half);

// Both of the above into caller-kept vectors, grown to at least len(x) and
// never shrunk, whose first len(x) entries are the sums (so warm calls
// allocate and zero-fill nothing, whatever the order of lengths); `scratch`
// is working storage whose contents are neither read nor kept.
void centred_window_sums(std::span<const float> x, std::uint64_t half, std::vector<double>& sums,
                         std::vector<double>& scratch);
void centred_window_moments(std::span<const float> x, std::uint64_t half, WindowMoments& out,
                            std::vector<double>& scratch);

// Whether the sum of every full window (2 * half + 1 samples) depends on its
// own samples alone, and not also on where the window lies: true for the
// directly summed windows. The block sums group a window's samples by block,
// and blocks are counted from the signal's start, so the same samples summed
// at another place may round differently.
bool full_window_sums_are_local(std::uint64_t half);

// Number of samples in window j of a signal of n samples (n > 0); the window
// is clipped to [0, n - 1] without overflowing for any half.
inline std::uint64_t centred_window_size(std::size_t j, std::size_t n, std::uint64_t half) {
  const WindowBounds w = clipped_window(j, half, 0, n - 1);
  return w.hi - w.lo + 1;
}

// Calls f(j) for every window j < n clipped at an end of the signal (all of
// them when none is full) and returns the number of full windows, which are
// j = half .. half + count - 1.
template <typename F>
inline std::size_t for_each_clipped_window(std::size_t n, std::uint64_t half, F&& f) {
  if (half >= (n + 1) / 2) {
    for (std::size_t j = 0; j < n; ++j) f(j);
    return 0;
  }
  const auto h = static_cast<std::size_t>(half);
  for (std::size_t j = 0; j < h; ++j) f(j);
  for (std::size_t j = n - h; j < n; ++j) f(j);
  return n - 2 * h;
}

// Calls f(j, size) with the size of window j as a double, for every
// j < n: the clipped windows one by one, the full ones (size 2 * half + 1)
// in one loop with a constant size that the compiler can vectorise.
template <typename F>
inline void for_each_window_size(std::size_t n, std::uint64_t half, F&& f) {
  const std::size_t full = for_each_clipped_window(n, half, [&](std::size_t j) {
    f(j, static_cast<double>(centred_window_size(j, n, half)));
  });
  if (full == 0) return;
  const auto h = static_cast<std::size_t>(half);
  const auto size = static_cast<double>(2 * h + 1);
  for (std::size_t j = h; j < h + full; ++j) f(j, size);
}

}  // namespace orvane
