// SPDX-License-Identifier: Apache-2.0
// A window of `half` samples (or bins) each side of a centre, clipped to a
// range: the one rule that moving windows over a signal and the confidence
// window around a spectral peak share.
#pragma once

#include <cstdint>

namespace orvane {

struct WindowBounds {
  std::uint64_t lo = 0;  // first index, inclusive
  std::uint64_t hi = 0;  // last index, inclusive
};

// [centre - half, centre + half] clipped to [first, last], for first <=
// centre <= last and any half (no overflow, even for half near 2^64).
constexpr WindowBounds clipped_window(std::uint64_t centre, std::uint64_t half, std::uint64_t first,
                                      std::uint64_t last) {
  return {centre - first > half ? centre - half : first,
          last - centre > half ? centre + half : last};
}

}  // namespace orvane
