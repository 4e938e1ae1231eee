// SPDX-License-Identifier: Apache-2.0
// One-sided power spectrum and spectral rate estimation.
//
// P_k = |X_k|^2 with X_k = sum_j y_j e^(-2 pi i jk / nfft), k < nfft / 2, where
// y is the mean-removed (optionally Hann-windowed) signal and nfft the
// smallest power of two >= max(n, fs / resolution_hz), the resolution term
// capped for a whole spectrum (transform_length) and for a rate band
// (band_transform_length). The rate is the strongest bin of the band, refined
// by a parabola through the magnitudes: rate = df * (i + delta) * 60 per
// minute.
//
// The rate estimator reads only the bins of its band (and one each side for
// the parabola), and computes only those: by the pruned real transform when
// nfft is comparable to the signal length, by a chirp-z convolution when nfft
// is far longer (fft_transform.hpp, fft_chirp.hpp). Before the transform the
// samples are multiplied by a power of two that brings their largest
// magnitude into [0.5, 1): exact in binary floating point, so every power is
// the same power of two times the unscaled one and ratios of powers (the
// rate, the confidence, LF/HF) are the unscaled ones bit for bit, yet no
// amplitude can overflow a power to infinity or underflow it to zero.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "signal/rate.hpp"
#include "signal/settings.hpp"

namespace orvane {

// Caller-owned scratch state reused across spectra: transform plans cached by
// length and scratch vectors that keep their capacity. One call at a time.
class SpectralWorkspace {
 public:
  SpectralWorkspace();
  ~SpectralWorkspace();
  SpectralWorkspace(SpectralWorkspace&&) noexcept;
  SpectralWorkspace& operator=(SpectralWorkspace&&) noexcept;
  SpectralWorkspace(const SpectralWorkspace&) = delete;
  SpectralWorkspace& operator=(const SpectralWorkspace&) = delete;

  // Output of the last periodogram: bin frequencies (Hz) and powers.
  std::span<const float> frequencies() const { return frequencies_; }
  std::span<const float> powers() const { return powers_; }

 private:
  friend struct SpectralAccess;  // the spectrum functions of fft.cpp
  struct Transforms;
  std::unique_ptr<Transforms> transforms_;
  std::vector<float> windowed_;  // scaled, mean-removed, windowed samples
  std::vector<float> band_;      // scaled powers of the bins last asked for
  std::vector<float> frequencies_;
  std::vector<float> powers_;
};

// A workspace of the calling thread's own, for the estimators called without
// one: repeated calls then reuse its plans and capacity instead of building
// a temporary workspace and freeing it again each time. Only the library's
// own functions use it, never while one of them is still reading it.
SpectralWorkspace& thread_spectral_workspace();

// Largest transform length the resolution term alone may ask for of a whole
// spectrum: fs / resolution_hz is unbounded for absurd arguments, and a
// spectrum that long would exhaust memory. Longer signals still get a
// transform covering them.
inline constexpr std::uint64_t kMaxResolutionTransformLength = std::uint64_t{1} << 20;

// Transform length for n samples: the smallest power of two that is at least
// max(n, min(trunc(fs / resolution_hz), kMaxResolutionTransformLength)).
std::uint64_t transform_length(std::size_t n, float fs, float resolution_hz);

// A rate estimate computes only the bins of its band, at a cost that does not
// grow with the transform length (fft_chirp.hpp), so its transform is not
// capped by length: it keeps the bin spacing at most resolution_hz at any fs,
// so that the band stays resolved. What bounds it is the number of bins in
// the band, at most kMaxBandBins (a resolution finer than a 65536th of the
// band is coarsened to that, or to the whole spectrum's cap where that is
// longer), and the longest transform whose phases stay exact in 64-bit
// integers, kMaxBandTransformLength.
inline constexpr std::uint64_t kMaxBandBins = std::uint64_t{1} << 16;
inline constexpr std::uint64_t kMaxBandTransformLength = std::uint64_t{1}
                                                         << (sizeof(std::size_t) * 8 - 2);

// Transform length for a rate estimate over [min_rate, max_rate] per minute:
// the smallest power of two that is at least max(n, min(trunc(fs /
// resolution_hz), max(kMaxResolutionTransformLength, the length that puts
// kMaxBandBins bins in the band))); 0 when that exceeds
// kMaxBandTransformLength (the band cannot be resolved: no estimate).
std::uint64_t band_transform_length(std::size_t n, float fs, float resolution_hz, float min_rate,
                                    float max_rate);

// Fills the workspace's frequencies and powers; x sampled at fs (Hz), bin
// spacing no coarser than about resolution_hz (Hz). n <= 1 leaves both empty.
void periodogram(std::span<const float> x, float fs, float resolution_hz, bool apply_window,
                 SpectralWorkspace& workspace);

// Powers of bins first .. last (inclusive; last < nfft / 2) of
// periodogram(x, fs, resolution_hz, apply_window), all multiplied by one
// power of two chosen from the samples (see above), so that their ratios are
// the periodogram's. Empty when n <= 1. Valid until the workspace's next use.
std::span<const float> scaled_band_powers(std::span<const float> x, float fs, float resolution_hz,
                                          bool apply_window, std::size_t first, std::size_t last,
                                          SpectralWorkspace& workspace);

// Bins of a rate band [min_rate, max_rate] (per minute) on a spectrum of
// `bins` bins spaced df Hz: lo = floor(min_rate / 60 / df), hi =
// min(ceil(max_rate / 60 / df), bins - 1), and the half-width in bins of the
// confidence window of 5 per minute around the peak.
struct RateBins {
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
  std::uint64_t half_width = 0;
};
RateBins rate_bins(float df, std::size_t bins, float min_rate, float max_rate);

// The dominant in-band bin of a spectrum (frequencies in Hz, equally spaced),
// parabolically refined, scored by the share of band power within the
// confidence window; method "Periodogram".
RateEstimate rate_from_spectrum(std::span<const float> frequencies, std::span<const float> powers,
                                float min_rate, float max_rate);

// Rate (per minute) of `signal` sampled at fs (Hz) within [min_rate, max_rate]
// per minute. rate_hint (per minute) is read only by PeakDetection, the
// workspace only by Periodogram (a temporary one is built when null).
RateEstimate estimate_rate(std::span<const float> signal, float fs, const RateMethod& method,
                           float min_rate, float max_rate, std::optional<float> rate_hint,
                           SpectralWorkspace* workspace);

}  // namespace orvane
