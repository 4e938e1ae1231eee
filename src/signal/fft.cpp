// SPDX-License-Identifier: Apache-2.0
// One-sided power spectrum and the spectral rate estimator.
//
// Every spectrum is computed from the scaled samples (fft.hpp): the
// periodogram multiplies its powers back by the same power of two, the rate
// estimator and LF/HF read the scaled powers of the few bins they need.
#include "signal/fft.hpp"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "signal/clipped_window.hpp"
#include "signal/fft_chirp.hpp"
#include "signal/fft_transform.hpp"
#include "signal/peaks.hpp"
#include "signal/slot_cache.hpp"
#include "types/numeric.hpp"

namespace orvane {

namespace {

// The cosine is taken in double and rounded once to float: C libraries'
// single-precision cosines round differently (about one sample in a hundred
// differs between glibc's and musl's), while this gives the same bits on
// every host, so a WebAssembly or aarch64 build estimates exactly what the
// x86-64 one does.
float hann(std::size_t j, std::size_t n) {
  const float phase = 2.0f * std::numbers::pi_v<float> * static_cast<float>(j) /
                      static_cast<float>(n - 1);
  return 0.5f * (1.0f - static_cast<float>(std::cos(static_cast<double>(phase))));
}

}  // namespace

struct SpectralWorkspace::Transforms {
  FftPlans plans;
  FftScratch scratch;
  ChirpCache chirp;
  // Hann windows by length: a cosine per sample costs more than the
  // transform of the padded signal.
  SlotCache<std::size_t, std::vector<float>, 4> windows;

  const std::vector<float>& hann_window(std::size_t n) {
    return windows.get(n, [n](std::vector<float>& w) {
      w.resize(n);
      for (std::size_t j = 0; j < n; ++j) w[j] = hann(j, n);
    });
  }
};

SpectralWorkspace::SpectralWorkspace() : transforms_(std::make_unique<Transforms>()) {}
SpectralWorkspace::~SpectralWorkspace() = default;
SpectralWorkspace::SpectralWorkspace(SpectralWorkspace&&) noexcept = default;
SpectralWorkspace& SpectralWorkspace::operator=(SpectralWorkspace&&) noexcept = default;

struct SpectralAccess {
  static SpectralWorkspace::Transforms& transforms(SpectralWorkspace& ws) {
    if (!ws.transforms_) ws.transforms_ = std::make_unique<SpectralWorkspace::Transforms>();
    return *ws.transforms_;
  }

  // Fills ws.windowed_ with 2^-e * y, y the mean-removed (and windowed)
  // samples, and returns e. e brings the largest magnitude into [0.5, 1);
  // it is 0 when a sample is not finite (NaN and infinities then spread
  // through the spectrum as they would unscaled) or all are zero.
  static int prepare(std::span<const float> x, bool apply_window, SpectralWorkspace& ws) {
    const std::size_t n = x.size();
    float largest = 0.0f;
    bool finite = true;
    for (const float v : x) {
      const float magnitude = std::fabs(v);
      finite = finite && magnitude <= FLT_MAX;
      largest = std::max(largest, magnitude);
    }
    int e = 0;
    if (finite && largest > 0.0f) std::frexp(largest, &e);

    // Scaling by a power of two is exact while the results stay normal; a
    // factor above the float range (samples below 2^-126) is applied in two
    // halves, each of which only enlarges.
    std::vector<float>& y = ws.windowed_;
    y.resize(n);
    if (e >= -125) {
      const float factor = std::ldexp(1.0f, -e);
      for (std::size_t j = 0; j < n; ++j) y[j] = x[j] * factor;
    } else {
      const float half = std::ldexp(1.0f, -e / 2);
      const float rest = std::ldexp(1.0f, -e - (-e / 2));
      for (std::size_t j = 0; j < n; ++j) y[j] = (x[j] * half) * rest;
    }

    const float mean = ordered_mean(y);
    if (apply_window) {
      const std::vector<float>& w = transforms(ws).hann_window(n);
      for (std::size_t j = 0; j < n; ++j) y[j] = w[j] * (y[j] - mean);
    } else {
      for (std::size_t j = 0; j < n; ++j) y[j] -= mean;
    }
    return e;
  }

  // Work of the two ways in complex point-passes (fft_transform.hpp); the
  // chirp's two transforms of c points, its products and its n phases.
  static bool chirp_is_cheaper(std::size_t n, std::size_t nfft, std::size_t count) {
    const double full = transform_cost(nfft / 2, (n + 1) / 2);
    const std::size_t c = chirp_length(n, count);
    const double chirp = transform_cost(c, n) + transform_cost(c, c) +
                         2.0 * static_cast<double>(c) + 4.0 * static_cast<double>(n);
    return chirp < full;
  }

  // Scaled powers of bins first .. first + out.size() - 1 of the prepared
  // samples zero-padded to nfft points.
  static void powers(SpectralWorkspace& ws, std::size_t nfft, std::size_t first,
                     std::span<float> out) {
    SpectralWorkspace::Transforms& t = transforms(ws);
    const std::span<const float> y = ws.windowed_;
    if (out.size() < nfft / 2 && chirp_is_cheaper(y.size(), nfft, out.size())) {
      chirp_powers(y, nfft, first, out, t.plans, t.chirp, t.scratch);
    } else {
      real_powers(t.plans.get(nfft / 2), y, first, out, t.scratch);
    }
  }

  static std::vector<float>& band(SpectralWorkspace& ws) { return ws.band_; }
  static std::vector<float>& frequencies(SpectralWorkspace& ws) { return ws.frequencies_; }
  static std::vector<float>& all_powers(SpectralWorkspace& ws) { return ws.powers_; }
};

namespace {

// 1/12 Hz (5 per minute) each side of the peak counts towards confidence.
constexpr float kConfidenceHalfWidthHz = 0.083333336f;
constexpr float kMinParabolaCurvature = 1e-9f;

// PeakDetection runs the detector with a strict threshold and no smoothing
// (the other options keep their defaults).
constexpr float kPeakRateThreshold = 1.0f;

constexpr RateEstimate no_estimate(std::string_view method) { return {method, 0.0f, 0.0f}; }

// Bin spacing as read off a spectrum whose bin k lies at step * k Hz.
float bin_spacing(float step) { return step * 1.0f - step * 0.0f; }

// The rate from the powers of bins first .. first + powers.size() - 1 of a
// spectrum of `bins` bins spaced df Hz; the band's bins and their
// neighbours must all be present. Ratios of powers only, so any common
// scale of the powers gives the same estimate.
RateEstimate rate_from_band(std::span<const float> powers, std::size_t first, std::size_t bins,
                            float df, const RateBins& band) {
  auto power = [&](std::size_t k) { return powers[k - first]; };
  // Band power and the first bin holding the largest power (ties keep the
  // lower bin; NaN powers never win).
  float band_power = 0.0f;
  float peak_power = -1.0f;
  std::size_t i = band.lo;
  for (std::size_t k = band.lo; k <= band.hi; ++k) {
    band_power += power(k);
    if (power(k) > peak_power) {
      peak_power = power(k);
      i = k;
    }
  }
  if (!(peak_power > 0.0f) || i == 0 || i >= bins - 1) return no_estimate(kPeriodogram);

  // Vertex of the parabola through the magnitudes of the peak and its
  // neighbours, at most half a bin away.
  const float l = std::sqrt(power(i - 1));
  const float p = std::sqrt(power(i));
  const float r = std::sqrt(power(i + 1));
  // An infinite power has no position and no share of the band: nothing
  // confident can be said about it.
  if (!std::isfinite(band_power) || !std::isfinite(l) || !std::isfinite(r)) {
    return no_estimate(kPeriodogram);
  }
  const float d = 2.0f * (l - 2.0f * p + r);
  const float delta =
      std::fabs(d) > kMinParabolaCurvature ? nan_min(nan_max((l - r) / d, -0.5f), 0.5f) : 0.0f;

  const WindowBounds window = clipped_window(i, band.half_width, band.lo, band.hi);
  float window_power = 0.0f;
  for (std::size_t k = window.lo; k <= window.hi; ++k) window_power += power(k);
  const float confidence = band_power > 0.0f ? nan_min(window_power / band_power, 1.0f) : 0.0f;

  return {kPeriodogram, df * (static_cast<float>(i) + delta) * 60.0f, confidence};
}

RateEstimate spectral_rate(std::span<const float> signal, float fs, float resolution_hz,
                           float min_rate, float max_rate, SpectralWorkspace& workspace) {
  if (signal.size() <= 1) return no_estimate(kPeriodogram);
  const std::uint64_t nfft =
      band_transform_length(signal.size(), fs, resolution_hz, min_rate, max_rate);
  const std::size_t bins = nfft / 2;
  if (bins < 2) return no_estimate(kPeriodogram);
  const float df = bin_spacing(fs / static_cast<float>(nfft));
  const RateBins band = rate_bins(df, bins, min_rate, max_rate);
  if (band.lo >= band.hi) return no_estimate(kPeriodogram);
  // The band and one neighbour each side for the parabola.
  const std::size_t first = band.lo > 0 ? band.lo - 1 : 0;
  const std::size_t last = std::min<std::uint64_t>(band.hi + 1, bins - 1);
  SpectralAccess::prepare(signal, true, workspace);
  std::vector<float>& powers = SpectralAccess::band(workspace);
  powers.resize(last - first + 1);
  SpectralAccess::powers(workspace, nfft, first, powers);
  return rate_from_band(powers, first, bins, df, band);
}

RateEstimate detected_rate(std::span<const float> signal, float fs, const RateMethod& method,
                           float min_rate, float max_rate, std::optional<float> rate_hint) {
  const PeakOptions options{.rate_hint = rate_hint,
                            .fs = fs,
                            .min_rate = min_rate,
                            .max_rate = max_rate,
                            .detection_threshold = kPeakRateThreshold,
                            .distance_tolerance = method.distance_tolerance,
                            .refine = method.refine,
                            .smooth = false};
  return estimate_rate_from_detections(find_peaks_in_scratch(signal, options), {}, {}, fs);
}

}  // namespace

std::uint64_t transform_length(std::size_t n, float fs, float resolution_hz) {
  const std::uint64_t by_resolution =
      std::min(to_u64(fs / resolution_hz), kMaxResolutionTransformLength);
  return std::bit_ceil(std::max<std::uint64_t>(n, by_resolution));
}

std::uint64_t band_transform_length(std::size_t n, float fs, float resolution_hz, float min_rate,
                                    float max_rate) {
  // In double: fs may be near the float range, and the product below far
  // beyond it.
  const double band_hz = (static_cast<double>(max_rate) - static_cast<double>(min_rate)) / 60.0;
  const std::uint64_t band_cap =
      std::max(kMaxResolutionTransformLength,
               to_u64(static_cast<double>(fs) / band_hz * static_cast<double>(kMaxBandBins)));
  const std::uint64_t by_resolution = std::min(to_u64(fs / resolution_hz), band_cap);
  const std::uint64_t wanted = std::max<std::uint64_t>(n, by_resolution);
  if (wanted > kMaxBandTransformLength) return 0;
  return std::bit_ceil(wanted);
}

void periodogram(std::span<const float> x, float fs, float resolution_hz, bool apply_window,
                 SpectralWorkspace& ws) {
  std::vector<float>& frequencies = SpectralAccess::frequencies(ws);
  std::vector<float>& powers = SpectralAccess::all_powers(ws);
  frequencies.clear();
  powers.clear();
  const std::size_t n = x.size();
  if (n <= 1) return;

  const std::size_t nfft = transform_length(n, fs, resolution_hz);
  const std::size_t bins = nfft / 2;
  const int e = SpectralAccess::prepare(x, apply_window, ws);
  powers.resize(bins);
  SpectralAccess::powers(ws, nfft, 0, powers);
  // Undo the scaling: exact, and infinite exactly where the unscaled power
  // overflows.
  if (e != 0) {
    for (float& p : powers) p = std::ldexp(p, 2 * e);
  }

  const float df = fs / static_cast<float>(nfft);
  frequencies.resize(bins);
  for (std::size_t k = 0; k < bins; ++k) frequencies[k] = df * static_cast<float>(k);
}

std::span<const float> scaled_band_powers(std::span<const float> x, float fs, float resolution_hz,
                                          bool apply_window, std::size_t first, std::size_t last,
                                          SpectralWorkspace& ws) {
  std::vector<float>& band = SpectralAccess::band(ws);
  band.clear();
  if (x.size() <= 1) return band;
  const std::size_t nfft = transform_length(x.size(), fs, resolution_hz);
  last = std::min(last, nfft / 2 - 1);
  if (first > last) return band;
  SpectralAccess::prepare(x, apply_window, ws);
  band.resize(last - first + 1);
  SpectralAccess::powers(ws, nfft, first, band);
  return band;
}

RateBins rate_bins(float df, std::size_t bins, float min_rate, float max_rate) {
  RateBins out;
  out.lo = to_u64(std::floor((min_rate / 60.0f) / df));
  out.hi = std::min<std::uint64_t>(to_u64(std::ceil((max_rate / 60.0f) / df)), bins - 1);
  out.half_width = to_u64(std::ceil(kConfidenceHalfWidthHz / df));
  return out;
}

RateEstimate rate_from_spectrum(std::span<const float> frequencies, std::span<const float> powers,
                                float min_rate, float max_rate) {
  const std::size_t bins = std::min(frequencies.size(), powers.size());
  if (bins < 2) return no_estimate(kPeriodogram);
  const float df = frequencies[1] - frequencies[0];
  const RateBins band = rate_bins(df, bins, min_rate, max_rate);
  if (band.lo >= band.hi) return no_estimate(kPeriodogram);
  return rate_from_band(powers.first(bins), 0, bins, df, band);
}

RateEstimate estimate_rate(std::span<const float> signal, float fs, const RateMethod& method,
                           float min_rate, float max_rate, std::optional<float> rate_hint,
                           SpectralWorkspace* workspace) {
  if (method.kind == RateMethod::Kind::PeakDetection) {
    return detected_rate(signal, fs, method, min_rate, max_rate, rate_hint);
  }
  if (workspace) {
    return spectral_rate(signal, fs, method.resolution_hz, min_rate, max_rate, *workspace);
  }
  return spectral_rate(signal, fs, method.resolution_hz, min_rate, max_rate,
                       thread_spectral_workspace());
}

SpectralWorkspace& thread_spectral_workspace() {
  thread_local SpectralWorkspace workspace;
  return workspace;
}

}  // namespace orvane
