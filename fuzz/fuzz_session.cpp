// SPDX-License-Identifier: Apache-2.0
// libFuzzer target that drives whole sessions through the C ABI, so that the
// estimators run: the input bytes do not encode values but choose them.
//
// One input is one session: a configuration (vitals, waveforms, rolling
// vitals, a frame rate from ordinary to extreme), then a series of steps,
// each a process call with a batch of up to a few thousand frames, or a
// reset. A batch's capture times follow a chosen pattern (seconds,
// milliseconds, minutes or hours per frame, jitter, repeats, steps back, NaN),
// its signals are synthetic pulse, breathing, pressure or noise waveforms
// with occasional extreme or non-finite samples, and its confidences lie in
// 0..1 with occasional NaN and infinities. Every result is decoded and
// checked; a broken invariant aborts loudly:
//   - process succeeds (status 0) and its result decodes;
//   - every vital is finite with a finite confidence in 0..1;
//   - every waveform and rolling series has as many confidences as values,
//     the rolling series all have one length, and wherever a rolling value
//     is present it is finite with a confidence in 0..1.
// Before the session, the same bytes drive the signal estimators on their
// own (peaks of a synthetic pulse, spectral and detected rates, HRV metrics,
// rolling series; every confidence in 0..1, rolling series of the requested
// length) and a buffer
// planner built from the session's configuration (a chosen buffer exists,
// is ready and is not dropped; takes and keeps stay within their caps). The
// byte-buffer entry points and the version and checksum functions are
// called once per input as well.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "ffi/codec.hpp"
#include "orvane_core.h"
#include "python/rolling_by_name.hpp"
#include "signal/fft.hpp"
#include "signal/hrv.hpp"
#include "signal/peaks.hpp"
#include "signal/rate.hpp"

namespace {

using namespace orvane;
// The rolling estimators as the module offers them, by catalogue name.
using py::estimate_rolling_hrv_metric_from_detections;
using py::estimate_rolling_rate_from_detections;
using py::RollingError;
using py::RollingOutcome;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr std::size_t kMaxStepsPerInput = 12;
constexpr std::size_t kMaxFramesPerBatch = 2000;
constexpr std::size_t kMaxFramesPerInput = 4000;

// Vital ids and aliases of the registry, plus one unknown name.
constexpr const char* kVitals[] = {
    "heart_rate", "respiratory_rate", "hrv_sdnn",    "hrv_rmssd", "hrv_pnn50", "hrv_lfhf",
    "hrv_sd1sd2", "stress_index",     "sbp",         "dbp",       "map",       "pulse_pressure",
    "spo2",       "ie_ratio",         "hr",          "rr",        "sdnn",      "ptt",
    "pwv",        "unknown_vital"};

// Signal names the derivations read (with some aliases and one unknown).
constexpr const char* kSignals[] = {"ppg_waveform", "resp_waveform", "abp_waveform", "sbp",
                                    "dbp",          "spo2",          "ppg",          "resp",
                                    "abp",          "noise"};

[[noreturn]] void broken(const std::string& what) {
  std::fprintf(stderr, "session invariant broken: %s\n", what.c_str());
  std::abort();
}

template <class T>
ByteBuffer encode(const T& value) {
  return ffi::lower_value(value);
}

float special(FuzzedDataProvider& in) {
  constexpr float kSpecials[] = {kNaN, kInf, -kInf, 1e30f, -1e30f, 3e38f, 0.0f, -0.0f, 1e-30f};
  return kSpecials[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kSpecials) - 1)];
}

float frame_rate(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 15)) {
    case 0: return 1.0f;
    case 1: return 1000.0f;
    case 2: return 1e6f;
    case 3: return in.ConsumeFloatingPointInRange<float>(0.01f, 5.0f);
    case 4: return special(in);
    default: return in.ConsumeFloatingPointInRange<float>(10.0f, 60.0f);
  }
}

SessionConfig make_config(FuzzedDataProvider& in) {
  SessionConfig c;
  c.model_name = "fuzz";
  const auto vitals = in.ConsumeIntegral<std::uint32_t>();
  for (std::size_t i = 0; i < std::size(kVitals); ++i) {
    if (vitals >> i & 1u) c.supported_vitals.emplace_back(kVitals[i]);
  }
  if (in.ConsumeBool()) {
    std::vector<std::string> waveforms;
    const auto chosen = in.ConsumeIntegral<std::uint16_t>();
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
      if (chosen >> i & 1u) waveforms.emplace_back(kSignals[i]);
    }
    c.return_waveforms = std::move(waveforms);
  }
  c.fps_target = frame_rate(in);
  c.input_size = in.ConsumeIntegralInRange<std::uint64_t>(0, 256);
  c.n_inputs = in.ConsumeIntegralInRange<std::uint64_t>(0, 8);
  c.roi_method = in.PickValueInArray({"face", "forehead", "upper_body", "bogus"});
  if (in.ConsumeBool()) c.estimate_rolling_vitals = in.ConsumeBool();
  return c;
}

// Seconds per frame of a timestamp pattern: seconds at the frame rate, or the
// same frames counted in milliseconds, minutes or hours.
std::vector<double> timestamps(FuzzedDataProvider& in, double& clock, std::size_t n, float fps) {
  const double rate = std::isfinite(fps) && fps > 0.0f ? fps : 30.0;
  double step = 1.0 / rate;
  // Other units are rarer: until transforms are bounded for them, each such
  // session costs seconds and would starve the rest of the search.
  switch (in.ConsumeIntegralInRange<int>(0, 19)) {
    case 0: step *= 1000.0; break;   // milliseconds
    case 1: step /= 60.0; break;     // minutes
    case 2: step /= 3600.0; break;   // hours
    default: break;
  }
  const int pattern = in.ConsumeIntegralInRange<int>(0, 9);
  std::vector<double> t(n);
  for (std::size_t i = 0; i < n; ++i) {
    clock += step;
    t[i] = clock;
    switch (pattern) {
      case 0: t[i] += step * 0.3 * std::sin(static_cast<double>(i)); break;  // jitter
      case 1: if (i % 7 == 3) t[i] = t[i - 1]; break;                        // repeats
      case 2: if (i % 11 == 5) t[i] -= 3 * step; break;                      // steps back
      case 3: if (i % 13 == 6) t[i] = std::numeric_limits<double>::quiet_NaN(); break;
      default: break;
    }
  }
  return t;
}

// One synthetic signal of n samples at `fps`.
std::vector<float> waveform(FuzzedDataProvider& in, std::size_t first, std::size_t n, float fps) {
  const double rate = std::isfinite(fps) && fps > 0.0f ? fps : 30.0;
  const int kind = in.ConsumeIntegralInRange<int>(0, 4);
  const double hz = kind == 1 ? in.ConsumeFloatingPointInRange<double>(0.05, 1.0)
                              : in.ConsumeFloatingPointInRange<double>(0.6, 3.7);
  double amplitude = in.ConsumeFloatingPointInRange<double>(0.01, 40.0);
  if (in.ConsumeIntegralInRange<int>(0, 15) == 0) amplitude = 1e20;
  const double offset = kind == 2 ? 100.0 : in.ConsumeFloatingPointInRange<double>(-5.0, 5.0);
  const std::uint32_t seed = in.ConsumeIntegral<std::uint32_t>();
  const int specials = in.ConsumeIntegralInRange<int>(0, 3) == 0 ? in.ConsumeIntegralInRange<int>(1, 8) : 0;
  const float special_value = specials ? special(in) : 0.0f;
  std::vector<float> x(n);
  std::uint32_t state = seed | 1u;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(first + i) / rate;
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    const double noise = static_cast<double>(state) / 4294967296.0 - 0.5;
    double v = 0;
    switch (kind) {
      case 3: v = noise; break;
      case 4: v = 95.0 + noise; break;  // an SpO2-like level
      default: v = std::sin(2.0 * std::numbers::pi * hz * t) + 0.2 * noise; break;
    }
    x[i] = static_cast<float>(offset + amplitude * v);
  }
  for (int k = 0; k < specials && n > 0; ++k) {
    x[static_cast<std::size_t>(seed + 7919u * static_cast<unsigned>(k)) % n] = special_value;
  }
  return x;
}

std::vector<float> confidences(FuzzedDataProvider& in, std::size_t n) {
  std::vector<float> c(n, in.ConsumeFloatingPointInRange<float>(0.0f, 1.0f));
  const int pattern = in.ConsumeIntegralInRange<int>(0, 5);
  for (std::size_t i = 0; i < n; ++i) {
    switch (pattern) {
      case 0: c[i] = static_cast<float>(i % 10) / 9.0f; break;
      case 1: if (i % 17 == 2) c[i] = kNaN; break;
      case 2: if (i % 19 == 4) c[i] = i % 2 ? kInf : -kInf; break;
      default: break;
    }
  }
  // Now and then a confidence vector of the wrong length.
  if (in.ConsumeIntegralInRange<int>(0, 15) == 0) c.resize(n / 2);
  return c;
}

SessionInput make_batch(FuzzedDataProvider& in, double& clock, std::size_t first, std::size_t n,
                        float fps) {
  SessionInput batch;
  batch.timestamp = timestamps(in, clock, n, fps);
  const auto chosen = in.ConsumeIntegral<std::uint16_t>();
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    if (!(chosen >> i & 1u)) continue;
    SignalInput& s = batch.signals[kSignals[i]];
    s.data = waveform(in, first, n, fps);
    s.confidence = confidences(in, n);
  }
  if (in.ConsumeIntegralInRange<int>(0, 3) == 0) {
    FaceInput face;
    for (std::size_t i = 0; i < n; ++i) {
      const float x = 100.0f + static_cast<float>(i % 5);
      face.coordinates.push_back({x, 80.0f, x + 60.0f, 150.0f});
    }
    face.confidence = confidences(in, n);
    if (in.ConsumeBool() && n > 0) face.coordinates[n / 2] = {special(in), 1.0f, 2.0f};
    batch.face = std::move(face);
  }
  return batch;
}

WaveformMode make_mode(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return WaveformMode::global();
    case 1: return WaveformMode::windowed(in.ConsumeFloatingPointInRange<float>(0.0f, 120.0f));
    case 2: return WaveformMode::windowed(special(in));
    default: return WaveformMode::incremental();
  }
}

bool in_unit_range(float c) { return c >= 0.0f && c <= 1.0f; }

void check_series(const std::string& kind, const std::string& name, const WaveformResult& w) {
  if (w.data.size() != w.confidence.size()) {
    broken(kind + " " + name + ": " + std::to_string(w.data.size()) + " values but " +
           std::to_string(w.confidence.size()) + " confidences");
  }
}

void check_result(const SessionResult& r) {
  for (const auto& [id, vital] : r.vitals) {
    if (!std::isfinite(vital.value)) broken("vital " + id + " = " + std::to_string(vital.value));
    if (!in_unit_range(vital.confidence)) {
      broken("vital " + id + " confidence " + std::to_string(vital.confidence));
    }
  }
  for (const auto& [name, w] : r.waveforms) check_series("waveform", name, w);
  if (!r.rolling_vitals) return;
  std::size_t length = 0;
  bool first = true;
  for (const auto& [id, series] : *r.rolling_vitals) {
    check_series("rolling vital", id, series);
    if (!first && series.data.size() != length) broken("rolling vital " + id + ": length differs");
    first = false;
    length = series.data.size();
    for (std::size_t i = 0; i < series.data.size(); ++i) {
      if (std::isnan(series.data[i])) continue;
      if (!std::isfinite(series.data[i]) || !in_unit_range(series.confidence[i])) {
        broken("rolling vital " + id + " at frame " + std::to_string(i) + ": " +
               std::to_string(series.data[i]) + " confidence " +
               std::to_string(series.confidence[i]));
      }
    }
  }
}

void touch_buffer_and_version_entry_points(FuzzedDataProvider& in) {
  CallStatus status{};
  ByteBuffer b = ffi_orvane_core_bytebuffer_alloc(in.ConsumeIntegralInRange<std::uint64_t>(0, 64),
                                                  &status);
  b = ffi_orvane_core_bytebuffer_reserve(b, in.ConsumeIntegralInRange<std::uint64_t>(0, 64),
                                         &status);
  if (status.code != 0) broken("byte buffer alloc/reserve failed");
  ffi_orvane_core_bytebuffer_free(b, &status);
  if (ffi_orvane_core_hbind_contract_version() != 26) broken("contract version changed");
  const std::uint16_t sums = hbind_orvane_core_checksum_method_session_process() ^
                             hbind_orvane_core_checksum_method_session_reset() ^
                             hbind_orvane_core_checksum_constructor_session_new();
  (void)sums;
}

// ---- Estimates from detections ---------------------------------------------------

void check_confidence(const char* what, float confidence) {
  if (!in_unit_range(confidence)) broken(std::string(what) + " confidence " + std::to_string(confidence));
}

void check_rolling(const char* what, const RollingOutcome& outcome, std::uint64_t total_frames) {
  if (outcome.error != RollingError::None) {
    if (outcome.message.empty()) broken(std::string(what) + ": refusal without a message");
    return;
  }
  if (outcome.values.size() != total_frames || outcome.confidences.size() != total_frames) {
    broken(std::string(what) + ": output length differs from total_frames");
  }
  for (std::size_t i = 0; i < outcome.values.size(); ++i) {
    if (std::isnan(outcome.values[i])) continue;
    check_confidence(what, outcome.confidences[i]);
  }
}

void detections(FuzzedDataProvider& in) {
  const float fs = in.ConsumeBool() ? frame_rate(in) : 30.0f;
  const std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, 3000);
  const std::vector<float> x = waveform(in, 0, n, fs);
  double clock = 0.0;
  const std::vector<double> times = in.ConsumeBool() ? timestamps(in, clock, n, fs)
                                                     : std::vector<double>{};
  const std::vector<float> confidence = in.ConsumeBool() ? confidences(in, n) : std::vector<float>{};

  PeakOptions options;
  options.fs = fs;
  options.refine = in.ConsumeBool();
  options.smooth = in.ConsumeBool();
  if (in.ConsumeBool()) options.rate_hint = in.ConsumeFloatingPointInRange<float>(-10.0f, 300.0f);
  if (in.ConsumeIntegralInRange<int>(0, 3) == 0) {
    options.min_rate = in.ConsumeFloatingPointInRange<float>(-5.0f, 100.0f);
    options.max_rate = in.ConsumeFloatingPointInRange<float>(-5.0f, 400.0f);
    options.detection_threshold = in.ConsumeFloatingPointInRange<float>(-1.0f, 3.0f);
    options.window_cycles = in.ConsumeFloatingPointInRange<float>(0.0f, 10.0f);
    options.max_rate_change = in.ConsumeFloatingPointInRange<float>(0.0f, 5.0f);
  }
  // The spectral rate as the Python functions call it, and by peak detection.
  const RateMethod method = in.ConsumeBool()
                                ? RateMethod::periodogram(in.PickValueInArray({0.005f, 0.01f, 0.5f}))
                                : RateMethod::peak_detection(in.ConsumeBool(), 0.25f);
  const RateEstimate spectral = estimate_rate(x, fs, method, 40.0f, 220.0f, options.rate_hint, nullptr);
  check_confidence("spectral rate", spectral.confidence);

  const std::vector<PeakSequence> sequences = find_peaks(x, options);
  for (const PeakSequence& sequence : sequences) {
    if (sequence.empty()) broken("find_peaks returned an empty sequence");
    for (const Peak& p : sequence) {
      if (p.index >= n) broken("peak index outside the signal");
    }
  }
  const auto [mean_value, mean_confidence] = mean_peak_value(x, confidence, in.ConsumeBool(), fs);
  (void)mean_value;
  check_confidence("mean_peak_value", mean_confidence);

  check_confidence("rate from detections",
                   estimate_rate_from_detections(sequences, times, confidence, fs).confidence);
  const auto metric = static_cast<HrvMetric>(in.ConsumeIntegralInRange<int>(0, 5));
  check_confidence("HRV from detections",
                   estimate_hrv_metric_from_detections(sequences, metric, times, confidence, fs).confidence);
  check_confidence("HRV from a signal",
                   estimate_hrv_metric(x, metric, times, confidence, fs, 40.0f, 220.0f, std::nullopt).confidence);

  const std::uint64_t total = in.ConsumeIntegralInRange<std::uint64_t>(0, n + 100);
  const char* rate_name = in.PickValueInArray({"heart_rate", "respiratory_rate", "rr", "sdnn", "bogus"});
  check_rolling("rolling rate",
                estimate_rolling_rate_from_detections(sequences, fs, rate_name, total, times, confidence),
                total);
  const char* metric_name = in.PickValueInArray({"hrv_sdnn", "hrv_rmssd", "stress_index", "hrv_lfhf",
                                                 "hrv_pnn50", "hrv_sd1sd2", "heart_rate", "bogus"});
  check_rolling("rolling HRV",
                estimate_rolling_hrv_metric_from_detections(sequences, fs, metric_name, total, times,
                                                            confidence),
                total);
}

// ---- Buffer planner ----------------------------------------------------------------

template <class T>
T decode(ByteBuffer out, const char* what) {
  T value{};
  const auto refusal = ffi::lift_value(std::span<const std::uint8_t>(out.data, out.len), value);
  ffi_orvane_core_bytebuffer_free(out, nullptr);
  if (refusal) broken(std::string(what) + " result does not decode: " + *refusal);
  return value;
}

void planner(FuzzedDataProvider& in, const SessionConfig& config) {
  CallStatus status{};
  const auto buffer_config = decode<BufferConfig>(
      hbind_orvane_core_fn_func_compute_buffer_config(encode(config), &status), "buffer config");
  if (status.code != 0) broken("compute_buffer_config failed");
  void* handle = hbind_orvane_core_fn_constructor_bufferplanner_new(encode(buffer_config), &status);
  if (status.code != 0 || handle == nullptr) broken("planner constructor failed");

  std::vector<BufferMetadata> buffers(in.ConsumeIntegralInRange<std::size_t>(0, 12));
  for (BufferMetadata& b : buffers) {
    b.id = std::string(1, static_cast<char>('a' + in.ConsumeIntegralInRange<int>(0, 5)));
    b.roi = Rect{in.ConsumeFloatingPointInRange<float>(0, 200), 0, 100, 100};
    b.count = in.ConsumeIntegralInRange<std::uint32_t>(0, 2000);
    b.created_at = in.ConsumeIntegralInRange<int>(0, 9) == 0
                       ? std::numeric_limits<double>::quiet_NaN()
                       : in.ConsumeFloatingPointInRange<double>(0, 100);
    b.last_seen = in.ConsumeFloatingPointInRange<double>(0, 100);
  }
  const double now = in.ConsumeFloatingPointInRange<double>(0, 110);
  const auto mode = in.ConsumeBool() ? InferenceMode::File : InferenceMode::Stream;
  const bool has_state = in.ConsumeBool();
  const bool flush = in.ConsumeBool();
  auto known = [&](const std::string& id) {
    for (const BufferMetadata& b : buffers) {
      if (b.id == id) return true;
    }
    return false;
  };

  const auto action = decode<BufferAction>(
      hbind_orvane_core_fn_method_bufferplanner_evaluate_target(
          hbind_orvane_core_fn_clone_bufferplanner(handle, nullptr),
          encode(Rect{in.ConsumeFloatingPointInRange<float>(0, 200), 0, 100, 100}), now,
          encode(buffers), &status),
      "evaluate_target");
  if (status.code != 0) broken("evaluate_target failed");
  if (action.action == BufferActionType::KeepAlive && !(action.matched_id && known(*action.matched_id))) {
    broken("evaluate_target kept alive a buffer that does not exist");
  }

  const auto plan = decode<ExecutionPlan>(
      hbind_orvane_core_fn_method_bufferplanner_poll(
          hbind_orvane_core_fn_clone_bufferplanner(handle, nullptr), encode(buffers), now,
          encode(mode), has_state, flush, &status),
      "poll");
  if (status.code != 0) broken("poll failed");
  for (const std::string& id : plan.buffers_to_drop) {
    if (!known(id)) broken("poll dropped a buffer that does not exist");
  }
  if (plan.command) {
    const InferenceCommand& c = *plan.command;
    if (!known(c.buffer_id)) broken("poll chose a buffer that does not exist");
    const std::uint32_t cap = std::max(buffer_config.file_max, buffer_config.stream_max);
    if (c.take_count > cap || c.keep_count > c.take_count || c.keep_count > buffer_config.overlap) {
      broken("poll's take or keep count exceeds its cap");
    }
    bool ready = false;
    for (const BufferMetadata& b : buffers) {
      if (b.id != c.buffer_id) continue;
      ready = ready || hbind_orvane_core_fn_method_bufferplanner_is_ready(
                           hbind_orvane_core_fn_clone_bufferplanner(handle, nullptr), b.count,
                           encode(mode), has_state, flush, &status) == 1;
    }
    if (!ready) broken("poll chose a buffer that is not ready");
  }
  hbind_orvane_core_fn_free_bufferplanner(handle, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  touch_buffer_and_version_entry_points(in);

  const SessionConfig config = make_config(in);
  // These two take few bytes; the session's steps use all that is left.
  planner(in, config);
  detections(in);

  CallStatus status{};
  void* session = hbind_orvane_core_fn_constructor_session_new(encode(config), &status);
  if (status.code != 0 || session == nullptr) broken("session constructor failed");

  double clock = in.ConsumeFloatingPointInRange<double>(0.0, 1e6);
  std::size_t frames = 0;  // frames sent since the last reset
  std::size_t budget = kMaxFramesPerInput;
  for (std::size_t step = 0; step < kMaxStepsPerInput && in.remaining_bytes() > 0; ++step) {
    if (in.ConsumeIntegralInRange<int>(0, 9) == 0) {
      hbind_orvane_core_fn_method_session_reset(hbind_orvane_core_fn_clone_session(session, nullptr),
                                                &status);
      if (status.code != 0) broken("reset failed");
      frames = 0;
      continue;
    }
    const std::size_t n = in.ConsumeIntegralInRange<std::size_t>(
        0, std::min(kMaxFramesPerBatch, budget));
    budget -= n;
    const SessionInput batch = make_batch(in, clock, frames, n, config.fps_target);
    frames += n;
    const WaveformMode mode = make_mode(in);

    ByteBuffer out = hbind_orvane_core_fn_method_session_process(
        hbind_orvane_core_fn_clone_session(session, nullptr), encode(batch), encode(mode),
        &status);
    if (status.code != 0) broken("process failed with status " + std::to_string(status.code));
    SessionResult result;
    const auto refusal = ffi::lift_value(std::span<const std::uint8_t>(out.data, out.len), result);
    ffi_orvane_core_bytebuffer_free(out, nullptr);
    if (refusal) broken("result does not decode: " + *refusal);
    check_result(result);
  }
  hbind_orvane_core_fn_free_session(session, nullptr);
  return 0;
}
