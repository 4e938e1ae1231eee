// SPDX-License-Identifier: Apache-2.0
#include "signal/window_sums.hpp"

#include <algorithm>

#include "types/numeric.hpp"

namespace orvane {

namespace {

struct Bounds {
  std::size_t lo;
  std::size_t hi;  // inclusive
};

// Clipped to [0, n - 1] without overflowing for any half.
Bounds window_bounds(std::size_t j, std::size_t n, std::uint64_t half) {
  const std::size_t lo = j > half ? j - half : 0;
  const std::size_t hi = (n - 1 - j) > half ? j + half : n - 1;
  return {lo, hi};
}

// Block prefix sums are written straight into the output: window j reads the
// prefix at its last sample hi >= j before out[j] is written, and no later
// window reads an index below its own, so every prefix is read before it is
// overwritten. Each block's prefix and suffix run in one loop (two independent
// chains of additions), and with Squares the sums of squares ride along, so
// the additions' latency overlaps. Block indices of a window's ends only move
// forward with j and are tracked by stepping instead of dividing per sample.
template <bool Squares>
void window_sums(std::span<const float> x, std::uint64_t half, double* sums, double* squares) {
  const std::size_t n = x.size();
  if (n == 0) return;
  const std::size_t block =
      half >= n ? n : static_cast<std::size_t>(std::min<std::uint64_t>(2 * half + 1, n));

  std::vector<double> suffix(n);
  std::vector<double> suffix_sq(Squares ? n : 0);
  for (std::size_t start = 0; start < n; start += block) {
    const std::size_t len = std::min(n - start, block);
    double forward = 0.0, backward = 0.0, forward_sq = 0.0, backward_sq = 0.0;
    for (std::size_t t = 0; t < len; ++t) {
      const std::size_t i = start + t;
      const std::size_t k = start + len - 1 - t;
      const double a = x[i];
      const double b = x[k];
      forward += a;
      backward += b;
      sums[i] = forward;
      suffix[k] = backward;
      if constexpr (Squares) {
        forward_sq += a * a;
        backward_sq += b * b;
        squares[i] = forward_sq;
        suffix_sq[k] = backward_sq;
      }
    }
  }

  std::size_t lo_start = 0;  // first sample of the block holding the window's first sample
  std::size_t hi_start = 0;  // first sample of the block holding its last sample
  for (std::size_t j = 0; j < n; ++j) {
    const Bounds w = window_bounds(j, n, half);
    while (w.lo >= lo_start + block) lo_start += block;
    while (w.hi >= hi_start + block) hi_start += block;
    if (lo_start != hi_start) {
      sums[j] = suffix[w.lo] + sums[w.hi];
      if constexpr (Squares) squares[j] = suffix_sq[w.lo] + squares[w.hi];
    } else if (w.lo == lo_start) {
      sums[j] = sums[w.hi];
      if constexpr (Squares) squares[j] = squares[w.hi];
    } else {
      // Inside one block without starting it: the window was clipped at the
      // signal's end, which is also its block's end.
      ORVANE_ASSERT(w.hi == n - 1);
      sums[j] = suffix[w.lo];
      if constexpr (Squares) squares[j] = suffix_sq[w.lo];
    }
  }
}

}  // namespace

std::vector<double> centred_window_sums(std::span<const float> x, std::uint64_t half) {
  std::vector<double> sums(x.size());
  window_sums<false>(x, half, sums.data(), nullptr);
  return sums;
}

WindowMoments centred_window_moments(std::span<const float> x, std::uint64_t half) {
  WindowMoments out{std::vector<double>(x.size()), std::vector<double>(x.size())};
  window_sums<true>(x, half, out.sums.data(), out.squares.data());
  return out;
}

}  // namespace orvane
