// SPDX-License-Identifier: Apache-2.0
#include "signal/window_sums.hpp"

#include <algorithm>

#include "signal/vector_clones.hpp"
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

// Windows of at most 2 * kDirectHalf + 1 samples are summed directly: one
// pass per offset in the window, each pass a vector loop over every full
// window, which beats the block sums' chain of dependent additions when a
// window is that short.
constexpr std::uint64_t kDirectHalf = 8;

// Each window's terms are added in index order from its first sample.
template <bool Squares>
ORVANE_KERNEL_PART void direct_window_sums(std::span<const float> x, std::size_t half,
                                           double* __restrict sums, double* __restrict squares) {
  const std::size_t n = x.size();
  const float* __restrict v = x.data();
  // Windows clipped at either end: j < half and j >= n - half.
  const auto clipped = [&](std::size_t j) {
    const Bounds w = window_bounds(j, n, half);
    double sum = 0.0, sq = 0.0;
    for (std::size_t k = w.lo; k <= w.hi; ++k) {
      const double a = v[k];
      sum += a;
      sq += a * a;
    }
    sums[j] = sum;
    if constexpr (Squares) squares[j] = sq;
  };
  if (n <= 2 * half) {
    for (std::size_t j = 0; j < n; ++j) clipped(j);
    return;
  }
  for (std::size_t j = 0; j < half; ++j) clipped(j);
  for (std::size_t j = n - half; j < n; ++j) clipped(j);
  // Full windows j = half .. n - half - 1, offset by offset.
  const std::size_t count = n - 2 * half;
  double* __restrict s = sums + half;
  double* __restrict q = Squares ? squares + half : nullptr;
  for (std::size_t i = 0; i < count; ++i) {
    const double a = v[i];
    s[i] = a;
    if constexpr (Squares) q[i] = a * a;
  }
  for (std::size_t d = 1; d <= 2 * half; ++d) {
    const float* __restrict u = v + d;
    for (std::size_t i = 0; i < count; ++i) {
      const double a = u[i];
      s[i] += a;
      if constexpr (Squares) q[i] += a * a;
    }
  }
}

ORVANE_VECTOR_CLONES
void direct_sums(std::span<const float> x, std::size_t half, double* sums) {
  direct_window_sums<false>(x, half, sums, nullptr);
}

ORVANE_VECTOR_CLONES
void direct_moments(std::span<const float> x, std::size_t half, double* sums, double* squares) {
  direct_window_sums<true>(x, half, sums, squares);
}

// Prefix and suffix sums (and with Squares those of squares) of `lanes`
// blocks of `len` samples starting at first[0..lanes), run in one loop as
// independent chains of additions so that their latencies overlap.
template <bool Squares, std::size_t lanes>
void block_sums(const float* x, const std::size_t (&first)[lanes], std::size_t len, double* sums,
                double* suffix, double* squares, double* suffix_sq) {
  double forward[lanes] = {}, backward[lanes] = {}, forward_sq[lanes] = {},
         backward_sq[lanes] = {};
  for (std::size_t t = 0; t < len; ++t) {
    for (std::size_t b = 0; b < lanes; ++b) {
      const std::size_t i = first[b] + t;
      const std::size_t k = first[b] + len - 1 - t;
      const double a = x[i];
      const double c = x[k];
      forward[b] += a;
      backward[b] += c;
      sums[i] = forward[b];
      suffix[k] = backward[b];
      if constexpr (Squares) {
        forward_sq[b] += a * a;
        backward_sq[b] += c * c;
        squares[i] = forward_sq[b];
        suffix_sq[k] = backward_sq[b];
      }
    }
  }
}

// Block prefix sums are written straight into the output: window j reads the
// prefix at its last sample hi >= j before out[j] is written, and no later
// window reads an index below its own, so every prefix is read before it is
// overwritten. Blocks are summed two at a time (block_sums). Block indices of
// a window's ends only move forward with j and are tracked by stepping
// instead of dividing per sample.
template <bool Squares>
void window_sums(std::span<const float> x, std::uint64_t half, double* sums, double* squares) {
  const std::size_t n = x.size();
  if (n == 0) return;
  if (half <= kDirectHalf) {
    if constexpr (Squares) {
      direct_moments(x, static_cast<std::size_t>(half), sums, squares);
    } else {
      direct_sums(x, static_cast<std::size_t>(half), sums);
    }
    return;
  }
  const std::size_t block =
      half >= n ? n : static_cast<std::size_t>(std::min<std::uint64_t>(2 * half + 1, n));

  std::vector<double> suffix(n);
  std::vector<double> suffix_sq(Squares ? n : 0);
  std::size_t start = 0;
  for (; start + 2 * block <= n; start += 2 * block) {
    const std::size_t pair[2] = {start, start + block};
    block_sums<Squares>(x.data(), pair, block, sums, suffix.data(), squares, suffix_sq.data());
  }
  for (; start < n; start += block) {
    const std::size_t one[1] = {start};
    block_sums<Squares>(x.data(), one, std::min(n - start, block), sums, suffix.data(), squares,
                        suffix_sq.data());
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
