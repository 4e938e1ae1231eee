// SPDX-License-Identifier: Apache-2.0
// A few bins of a long zero-padded real transform, by the chirp-z identity
// jk = (j^2 + k^2 - (k - j)^2) / 2:
//   X_(k0+b) = W^(b^2/2) sum_j [y_j W^(j^2/2 + j k0)] W^(-(b-j)^2/2),
//   W = e^(-2 pi i / M),  j < n,  b < count.
// The sum is a convolution, done with two complex transforms of
// C = bit_ceil(2 max(n, count)) points and a kernel spectrum that depends only
// on (M, C) and is kept between calls. |W^(b^2/2)| = 1, so the powers are
// |convolution|^2. The cost, O(C log C), does not depend on M: this is the
// path when the resolution asks for a transform far longer than the signal
// (timestamps in minutes or hours make fs, and so M, huge) and only the bins
// of a rate band are read.
//
// Phases are formed in double precision from exact integer exponents
// (j^2 + 2 j k0 mod 2M), so they stay exact for any M.
#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "signal/fft_transform.hpp"
#include "signal/slot_cache.hpp"

namespace orvane {

// Kernel spectra by (M, C), a few at a time (a session alternates heart and
// respiratory rate), and the transforms' scratch.
class ChirpCache {
 public:
  struct Kernel {
    std::vector<float> re, im;  // spectrum of the kernel, divided by c
  };
  // m: real transform length; c: convolution length.
  const Kernel& kernel(std::size_t m, std::size_t c, FftPlans& plans, FftScratch& scratch);

 private:
  SlotCache<std::pair<std::size_t, std::size_t>, Kernel, 4> kernels_;
};

// Convolution length used for n samples and `count` bins.
std::size_t chirp_length(std::size_t n, std::size_t count);

// |X_k|^2 for k = first .. first + powers.size() - 1 of y zero-padded to m
// points (m a power of two, y.size() <= m, every k < m / 2).
void chirp_powers(std::span<const float> y, std::size_t m, std::size_t first,
                  std::span<float> powers, FftPlans& plans, ChirpCache& cache,
                  FftScratch& scratch);

}  // namespace orvane
