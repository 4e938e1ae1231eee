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

}  // namespace

std::uint64_t centred_window_size(std::size_t j, std::size_t n, std::uint64_t half) {
  const Bounds w = window_bounds(j, n, half);
  return w.hi - w.lo + 1;
}

std::vector<double> centred_window_sums(std::span<const float> x, std::uint64_t half,
                                        bool squared) {
  const std::size_t n = x.size();
  std::vector<double> out(n);
  if (n == 0) return out;
  // half < n here, so 2 * half + 1 cannot overflow.
  const std::size_t block = half >= n ? n : static_cast<std::size_t>(std::min<std::uint64_t>(2 * half + 1, n));

  std::vector<double> prefix(n), suffix(n);
  for (std::size_t start = 0; start < n; start += block) {
    const std::size_t end = std::min(n, start + block);  // exclusive
    double sum = 0.0;
    for (std::size_t i = start; i < end; ++i) {
      const double v = x[i];
      sum += squared ? v * v : v;
      prefix[i] = sum;
    }
    sum = 0.0;
    for (std::size_t i = end; i-- > start;) {
      const double v = x[i];
      sum += squared ? v * v : v;
      suffix[i] = sum;
    }
  }

  for (std::size_t j = 0; j < n; ++j) {
    const Bounds w = window_bounds(j, n, half);
    const std::size_t lo_block = w.lo / block;
    if (lo_block != w.hi / block) {
      out[j] = suffix[w.lo] + prefix[w.hi];
    } else if (w.lo == lo_block * block) {
      out[j] = prefix[w.hi];
    } else {
      // Inside one block without starting it: the window was clipped at the
      // signal's end, which is also its block's end.
      ORVANE_ASSERT(w.hi == n - 1);
      out[j] = suffix[w.lo];
    }
  }
  return out;
}

}  // namespace orvane
