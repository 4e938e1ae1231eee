// SPDX-License-Identifier: Apache-2.0
// Small builders shared by the session tests and benchmark: evenly spaced
// capture times, synthetic waveforms and batches.
#pragma once

#include <cmath>
#include <cstddef>
#include <map>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "types/types.hpp"

namespace orvane::fixtures {

// Every id of the vital catalogue.
inline const std::vector<std::string> kAllVitals = {"heart_rate",   "respiratory_rate",
                                                    "stress_index", "pulse_pressure",
                                                    "ppg_waveform", "abp_waveform",
                                                    "sbp",          "dbp",
                                                    "map",          "pwa",
                                                    "pwp",          "ptt",
                                                    "pwv",          "respiratory_waveform",
                                                    "hrv_sdnn",     "hrv_rmssd",
                                                    "hrv_lfhf",     "hrv_pnn50",
                                                    "hrv_sd1sd2",   "spo2",
                                                    "ie_ratio"};

// Capture times (s) of frames first .. first + count - 1 at `fps` Hz.
inline std::vector<double> frame_times(std::size_t first, std::size_t count, double fps) {
  std::vector<double> t(count);
  for (std::size_t i = 0; i < count; ++i) t[i] = static_cast<double>(first + i) / fps;
  return t;
}

// offset + amplitude * sin(2 pi hz t) at frames first .. first + count - 1.
inline std::vector<float> sine(std::size_t first, std::size_t count, double fps, double hz,
                               double amplitude = 1.0, double offset = 0.0) {
  std::vector<float> x(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(first + i) / fps;
    x[i] = static_cast<float>(offset + amplitude * std::sin(2.0 * std::numbers::pi * hz * t));
  }
  return x;
}

inline std::vector<float> constant(std::size_t count, float value) {
  return std::vector<float>(count, value);
}

inline SignalInput signal(std::vector<float> data, float confidence = 1.0f) {
  SignalInput s;
  s.confidence.assign(data.size(), confidence);
  s.data = std::move(data);
  return s;
}

// A batch of the given capture times and signals (confidence 1), no face.
inline SessionInput batch(std::vector<double> timestamps,
                          std::map<std::string, std::vector<float>> signals = {}) {
  SessionInput input;
  input.timestamp = std::move(timestamps);
  for (auto& [name, data] : signals) input.signals[name] = signal(std::move(data));
  return input;
}

inline SessionConfig config(std::vector<std::string> vitals, float fps = 30.0f,
                            std::optional<std::vector<std::string>> waveforms = std::nullopt,
                            std::optional<bool> rolling = std::nullopt) {
  SessionConfig c;
  c.model_name = "model-x";
  c.supported_vitals = std::move(vitals);
  c.return_waveforms = std::move(waveforms);
  c.fps_target = fps;
  c.input_size = 72;
  c.n_inputs = 4;
  c.roi_method = "Face";
  c.estimate_rolling_vitals = rolling;
  return c;
}

// Second `s` of a 30-frame-per-second stream carrying every signal the
// catalogue reads, `frames` frames long: a pulse whose rate drifts (so beat
// intervals vary) and whose baseline breathes, breathing, arterial pressure,
// pressure readings and SpO2, with a face box per frame.
inline SessionInput live_second(std::size_t s, std::size_t frames = 30) {
  const std::size_t first = s * frames;
  std::vector<float> ppg(frames), abp(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(first + i) / 30.0;
    const double phase = 2.0 * std::numbers::pi * (1.2 * t + 0.05 * std::sin(0.6 * t));
    ppg[i] = static_cast<float>(std::sin(phase) + 0.3 * std::sin(2.0 * phase + 0.8) +
                                0.3 * std::sin(2.0 * std::numbers::pi * 0.25 * t));
    abp[i] = static_cast<float>(100.0 + 20.0 * std::sin(phase));
  }
  SessionInput in = batch(frame_times(first, frames, 30.0),
                          {{"ppg_waveform", ppg},
                           {"respiratory_waveform", sine(first, frames, 30.0, 0.25)},
                           {"abp_waveform", abp},
                           {"sbp", sine(first, frames, 30.0, 0.1, 2.0, 120.0)},
                           {"dbp", sine(first, frames, 30.0, 0.1, 1.0, 80.0)},
                           {"spo2", sine(first, frames, 30.0, 0.05, 0.5, 97.0)}});
  FaceInput face;
  face.coordinates.assign(frames, {10.0f, 20.0f, 64.0f, 64.0f});
  face.confidence.assign(frames, 0.9f);
  in.face = std::move(face);
  return in;
}

}  // namespace orvane::fixtures
