// SPDX-License-Identifier: Apache-2.0
// The settings by which the vital catalogue names a signal estimator: the rate
// methods, the HRV metrics, and the rate bands and spectral resolutions of
// heart and respiratory rate.
//
// This header includes nothing of the library: the catalogue (registry/)
// reads it without depending on the estimators, and the estimators take
// these values as plain arguments without knowing the catalogue.
#pragma once

#include <cstdint>

namespace orvane {

struct RateMethod {
  enum class Kind : std::uint8_t { Periodogram, PeakDetection };
  Kind kind = Kind::Periodogram;
  float resolution_hz = 0;         // Periodogram: Hz
  bool refine = false;             // PeakDetection
  float distance_tolerance = 0;    // PeakDetection

  static constexpr RateMethod periodogram(float resolution_hz) {
    return RateMethod{Kind::Periodogram, resolution_hz, false, 0};
  }
  static constexpr RateMethod peak_detection(bool refine, float distance_tolerance) {
    return RateMethod{Kind::PeakDetection, 0, refine, distance_tolerance};
  }
};

enum class HrvMetric : std::uint8_t {
  Sdnn = 0,
  Rmssd = 1,
  LfHf = 2,
  StressIndex = 3,
  Pnn50 = 4,
  Sd1Sd2 = 5,
};

// A plausible range of rates, per minute, both ends included.
struct RateBand {
  float min_rate = 0;
  float max_rate = 0;
};

// Heart rate: beats are searched, and the spectral peak is taken, within
// 40..220 per minute; spectra are at least 0.005 Hz (0.3 per minute) fine.
inline constexpr RateBand kHeartRateBand{40.0f, 220.0f};
inline constexpr float kHeartRateResolutionHz = 0.005f;

// Respiratory rate: 3..60 breaths per minute, spectra at least 0.01 Hz fine.
inline constexpr RateBand kRespiratoryRateBand{3.0f, 60.0f};
inline constexpr float kRespiratoryRateResolutionHz = 0.01f;

}  // namespace orvane
