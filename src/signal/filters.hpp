// SPDX-License-Identifier: Apache-2.0
// Stateless sample-domain filters: interpolation, z-score, centred moving
// average and smoothness-priors detrending, with the two cutoff rules.
//
// Moving-average sizing: g = cutoff / fs, N = trunc(sqrt(g^2 + 0.196202) / g)
// puts the -3 dB point of an N-sample average at the cutoff.
// Detrending: trend z solves (I + mu * D2' D2) z = x, mu = lambda^2,
// lambda = 0.075 * (fs / cutoff)^2; the result is x - z.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace orvane {

// Piecewise-linear interpolation of (xp, fp) at the queries x (non-decreasing).
// Mismatched xp/fp lengths give len(x) NaNs.
std::vector<float> interpolate_linear(std::span<const float> xp, std::span<const float> fp,
                                      std::span<const float> x);

// Z-score over the finite samples; non-finite samples give 0. A signal with no
// finite sample or a deviation below 1e-6 gives zeros.
std::vector<float> standardize(std::span<const float> x);

// The newest min(count, len(x)) entries of standardize(x) into `out`: the
// mean and deviation are those of all of x, only the returned entries are
// computed. `out` keeps its capacity.
void standardize_newest(std::span<const float> x, std::size_t count, std::vector<float>& out);

// The same for several series, xs[k] into *outs[k] (len(outs) == len(xs)),
// each exactly as above; two at a time run side by side, which takes about
// the time of one.
void standardize_newest(std::span<const std::span<const float>> xs, std::size_t count,
                        std::span<std::vector<float>* const> outs);

// Centred mean over floor(window/2) samples each side, shrinking at the ends.
std::vector<float> moving_average(std::span<const float> x, std::uint64_t window);

// The same into `out` (resized to len(x)); `sums` and `scratch` are working
// storage. Vectors keep their capacity, so warm calls allocate nothing.
void moving_average(std::span<const float> x, std::uint64_t window, std::vector<float>& out,
                    std::vector<double>& sums, std::vector<double>& scratch);

// Length (samples, >= 1) of a moving average whose -3 dB point is cutoff_hz;
// fs and cutoff_hz in Hz.
std::uint64_t moving_average_window_for_cutoff(float fs, float cutoff_hz, bool force_odd);

// Smoothing parameter lambda of the detrender for a cutoff (Hz) at fs (Hz).
float detrend_lambda_for_cutoff(float fs, float cutoff);

// Signal minus its smooth trend; fs and cutoff_hz in Hz. Linear in len(x).
std::vector<float> detrend(std::span<const float> x, float fs, float cutoff_hz);

// Working storage of the detrender that a caller keeps between calls. Row i
// of the banded factorisation depends only on rows 0..i of the matrix, which
// are the same for every length above i + 2 at one smoothing strength: only
// the last two rows of a length are its own. The shared rows are therefore
// kept, grown to the longest length asked for, and each call works out just
// its last two rows; every row is exactly the one a fresh factorisation
// would make.
struct DetrendScratch {
  std::uint64_t mu_bits = 0;       // smoothing strength of the shared rows
  std::size_t rows = 0;            // shared rows made (0: none)
  bool stopped = false;            // row `rows` has a radicand that is not positive
  std::vector<double> l0, l1, l2;  // shared rows of the factor
  std::vector<double> trend;
};

// detrend into `out` (resized to len(x)); warm calls allocate nothing. The
// plain detrend above works in a scratch the calling thread keeps.
void detrend(std::span<const float> x, float fs, float cutoff_hz, std::vector<float>& out,
             DetrendScratch& scratch);

// The same for a smoothing strength mu (the weight of |D2 z|^2) given
// directly. Returns whether the system could be factorised: if not, `out`
// is x itself (zeros below three samples) and scratch.trend is not the
// trend. When it returns true, scratch.trend holds the trend z (double).
bool detrend_with_strength(std::span<const float> x, double mu, std::vector<float>& out,
                           DetrendScratch& scratch);

}  // namespace orvane
