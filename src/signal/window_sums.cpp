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
ORVANE_KERNEL_PART void direct_window_sums(const float* __restrict v, std::size_t n,
                                           std::size_t half, double* __restrict sums,
                                           double* __restrict squares) {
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
  const std::size_t count = for_each_clipped_window(n, half, clipped);
  if (count == 0) return;
  // Full windows j = half .. n - half - 1, offset by offset.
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

// Prefix and suffix sums (and with Squares those of squares) of `lanes`
// blocks of `len` samples starting at first[0..lanes), run in one loop as
// independent chains of additions so that their latencies overlap.
template <bool Squares, std::size_t lanes>
ORVANE_KERNEL_PART void block_sums(const float* x, const std::size_t (&first)[lanes],
                                   std::size_t len, double* prefix, double* suffix,
                                   double* prefix_sq, double* suffix_sq) {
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
      prefix[i] = forward[b];
      suffix[k] = backward[b];
      if constexpr (Squares) {
        forward_sq[b] += a * a;
        backward_sq[b] += c * c;
        prefix_sq[i] = forward_sq[b];
        suffix_sq[k] = backward_sq[b];
      }
    }
  }
}

// Block sums (prefix and suffix) of x, then every window's sum from them:
// suffix(lo) + prefix(hi) when the window spans two blocks, prefix(hi) when
// it starts a block, else suffix(lo) (clipped at the signal's end, which is
// also its block's end). Windows clipped at either end take the rule by
// division; the full ones, 2 * half + 1 samples, run block by block as
// vector loops (the first window of a block is that block's prefix sum, the
// rest each span into the next block).
template <bool Squares>
ORVANE_KERNEL_PART void block_window_sums(const float* x, std::size_t n, std::size_t half,
                                          double* __restrict sums, double* __restrict squares,
                                          double* scratch) {
  const std::size_t block = half >= n || 2 * half + 1 > n ? n : 2 * half + 1;
  double* prefix = scratch;
  double* suffix = scratch + n;
  double* prefix_sq = Squares ? scratch + 2 * n : nullptr;
  double* suffix_sq = Squares ? scratch + 3 * n : nullptr;
  std::size_t start = 0;
  for (; start + 2 * block <= n; start += 2 * block) {
    const std::size_t pair[2] = {start, start + block};
    block_sums<Squares>(x, pair, block, prefix, suffix, prefix_sq, suffix_sq);
  }
  for (; start < n; start += block) {
    const std::size_t one[1] = {start};
    const std::size_t len = n - start < block ? n - start : block;
    block_sums<Squares>(x, one, len, prefix, suffix, prefix_sq, suffix_sq);
  }

  const auto clipped = [&](std::size_t j) {
    const Bounds w = window_bounds(j, n, half);
    const std::size_t lo_start = w.lo - w.lo % block;
    if (w.hi >= lo_start + block) {
      sums[j] = suffix[w.lo] + prefix[w.hi];
      if constexpr (Squares) squares[j] = suffix_sq[w.lo] + prefix_sq[w.hi];
    } else if (w.lo == lo_start) {
      sums[j] = prefix[w.hi];
      if constexpr (Squares) squares[j] = prefix_sq[w.hi];
    } else {
      // Inside one block without starting it: clipped at the signal's end,
      // which is also its block's end.
      sums[j] = suffix[w.lo];
      if constexpr (Squares) squares[j] = suffix_sq[w.lo];
    }
  };
  if (for_each_clipped_window(n, half, clipped) == 0) return;
  // Full windows start at lo = 0 .. n - block; window j = lo + half.
  const std::size_t last_lo = n - block;
  const double* __restrict pre = prefix;
  const double* __restrict suf = suffix;
  const double* __restrict pre_sq = prefix_sq;
  const double* __restrict suf_sq = suffix_sq;
  for (std::size_t first = 0; first <= last_lo; first += block) {
    sums[first + half] = pre[first + block - 1];
    if constexpr (Squares) squares[first + half] = pre_sq[first + block - 1];
    const std::size_t end = std::min(first + block, last_lo + 1);  // exclusive
    for (std::size_t lo = first + 1; lo < end; ++lo) {
      sums[lo + half] = suf[lo] + pre[lo + block - 1];
      if constexpr (Squares) squares[lo + half] = suf_sq[lo] + pre_sq[lo + block - 1];
    }
  }
}

// Either way of summing, for one version of the loops (vector_clones.hpp).
// The kernels take plain pointers and allocate nothing: some compilers do
// not emit the library's inline functions that only a multiversioned
// function calls. `scratch` holds 2n doubles (4n for moments).
ORVANE_VECTOR_CLONES
void sums_kernel(const float* x, std::size_t n, std::size_t half, double* sums,
                 double* scratch) {
  if (half <= kDirectHalf) {
    direct_window_sums<false>(x, n, half, sums, nullptr);
  } else {
    block_window_sums<false>(x, n, half, sums, nullptr, scratch);
  }
}

ORVANE_VECTOR_CLONES
void moments_kernel(const float* x, std::size_t n, std::size_t half, double* sums,
                    double* squares, double* scratch) {
  if (half <= kDirectHalf) {
    direct_window_sums<true>(x, n, half, sums, squares);
  } else {
    block_window_sums<true>(x, n, half, sums, squares, scratch);
  }
}

// Any half of n or more clips every window to the whole signal.
std::size_t effective_half(std::size_t n, std::uint64_t half) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(half, n));
}

// Grows `v` to at least n entries. Kept vectors serve signals of different
// lengths one after another (a 60-s pulse window, then a 30-s breathing
// one); shrinking and growing them again would zero-fill the regrown part
// on every call, and only the first n entries are ever read.
void grow_to(std::vector<double>& v, std::size_t n) {
  if (v.size() < n) v.resize(n);
}

}  // namespace

bool full_window_sums_are_local(std::uint64_t half) { return half <= kDirectHalf; }

void centred_window_sums(std::span<const float> x, std::uint64_t half, std::vector<double>& sums,
                         std::vector<double>& scratch) {
  const std::size_t n = x.size();
  grow_to(sums, n);
  if (n == 0) return;
  const std::size_t h = effective_half(n, half);
  if (h > kDirectHalf) grow_to(scratch, 2 * n);
  sums_kernel(x.data(), n, h, sums.data(), scratch.data());
}

void centred_window_moments(std::span<const float> x, std::uint64_t half, WindowMoments& out,
                            std::vector<double>& scratch) {
  const std::size_t n = x.size();
  grow_to(out.sums, n);
  grow_to(out.squares, n);
  if (n == 0) return;
  const std::size_t h = effective_half(n, half);
  if (h > kDirectHalf) grow_to(scratch, 4 * n);
  moments_kernel(x.data(), n, h, out.sums.data(), out.squares.data(), scratch.data());
}

std::vector<double> centred_window_sums(std::span<const float> x, std::uint64_t half) {
  std::vector<double> sums;
  std::vector<double> scratch;
  centred_window_sums(x, half, sums, scratch);
  sums.resize(x.size());
  return sums;
}

WindowMoments centred_window_moments(std::span<const float> x, std::uint64_t half) {
  WindowMoments out;
  std::vector<double> scratch;
  centred_window_moments(x, half, out, scratch);
  out.sums.resize(x.size());
  out.squares.resize(x.size());
  return out;
}

}  // namespace orvane
