// SPDX-License-Identifier: Apache-2.0
// Chirp-z evaluation of band bins; see fft_chirp.hpp.
#include "signal/fft_chirp.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace orvane {

namespace {

// Phases are recomputed exactly this often; in between they advance by a
// double-precision recurrence whose error stays near 64^2 ulps of double.
constexpr std::size_t kAnchorEvery = 64;

// e^(-i pi e / m) for an integer exponent e reduced modulo 2m.
void unit(std::uint64_t e, std::uint64_t m, double& re, double& im) {
  const double angle = std::numbers::pi * static_cast<double>(e % (2 * m)) / static_cast<double>(m);
  re = std::cos(angle);
  im = -std::sin(angle);
}

}  // namespace

std::size_t chirp_length(std::size_t n, std::size_t count) {
  return std::bit_ceil(2 * std::max<std::size_t>({n, count, 1}));
}

const ChirpCache::Kernel& ChirpCache::kernel(std::size_t m, std::size_t c, FftPlans& plans,
                                             FftScratch& scratch) {
  return kernels_.get({m, c}, [&](Kernel& slot) {
    // h(t) = W^(-t^2 / 2) = e^(i pi t^2 / m) for lags -c/2 <= t < c/2, laid
    // out circularly; 1/c of the inverse transform is folded in (exact: c is
    // a power of two).
    if (scratch.in_re.size() < c) scratch.in_re.resize(c);
    if (scratch.in_im.size() < c) scratch.in_im.resize(c);
    const double scale = 1.0 / static_cast<double>(c);
    for (std::size_t t = 0; t < c; ++t) {
      const std::uint64_t lag = t < c / 2 ? t : c - t;
      double re, im;
      unit(static_cast<std::uint64_t>(lag) * lag, m, re, im);
      scratch.in_re[t] = static_cast<float>(re * scale);
      scratch.in_im[t] = static_cast<float>(-im * scale);
    }
    const ComplexView spectrum = complex_transform(plans.get(c), c, scratch);
    slot.re.assign(spectrum.re, spectrum.re + c);
    slot.im.assign(spectrum.im, spectrum.im + c);
  });
}

void chirp_powers(std::span<const float> y, std::size_t m, std::size_t first,
                  std::span<float> powers, FftPlans& plans, ChirpCache& cache,
                  FftScratch& scratch) {
  const std::size_t n = y.size();
  const std::size_t c = chirp_length(n, powers.size());
  const ChirpCache::Kernel& kernel = cache.kernel(m, c, plans, scratch);
  if (scratch.in_re.size() < c) scratch.in_re.resize(c);
  if (scratch.in_im.size() < c) scratch.in_im.resize(c);

  // a_j = y_j e^(-i pi (j^2 + 2 j k0) / m); the phase step from j to j + 1
  // is e^(-i pi (2j + 1 + 2 k0) / m), itself turning by e^(-2 pi i / m).
  const std::uint64_t k0 = first;
  double step_turn_re, step_turn_im;
  unit(2, m, step_turn_re, step_turn_im);
  double ur = 1, ui = 0, dr = 1, di = 0;
  for (std::size_t j = 0; j < n; ++j) {
    if (j % kAnchorEvery == 0) {
      const std::uint64_t jj = j;
      unit(jj * jj + 2 * jj * k0, m, ur, ui);
      unit(2 * jj + 1 + 2 * k0, m, dr, di);
    }
    scratch.in_re[j] = static_cast<float>(y[j] * ur);
    scratch.in_im[j] = static_cast<float>(y[j] * ui);
    const double nr = ur * dr - ui * di;
    ui = ur * di + ui * dr;
    ur = nr;
    const double sr = dr * step_turn_re - di * step_turn_im;
    di = dr * step_turn_im + di * step_turn_re;
    dr = sr;
  }
  const ComplexView a = complex_transform(plans.get(c), n, scratch);

  // Inverse transform of A * K through the forward one: conj(F(conj(A K))).
  // Only magnitudes are read, so the outer conjugate is dropped.
  for (std::size_t t = 0; t < c; ++t) {
    const float pr = a.re[t] * kernel.re[t] - a.im[t] * kernel.im[t];
    const float pi = a.re[t] * kernel.im[t] + a.im[t] * kernel.re[t];
    scratch.in_re[t] = pr;
    scratch.in_im[t] = -pi;
  }
  const ComplexView conv = complex_transform(plans.get(c), c, scratch);
  for (std::size_t b = 0; b < powers.size(); ++b) {
    powers[b] = conv.re[b] * conv.re[b] + conv.im[b] * conv.im[b];
  }
}

}  // namespace orvane
