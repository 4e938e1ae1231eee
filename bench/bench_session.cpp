// SPDX-License-Identifier: Apache-2.0
// The session's hot path and its memory over a long stream.
//
// Scenario: 30 frames per second; the model delivers ppg_waveform,
// respiratory_waveform, abp_waveform, sbp, dbp and spo2 with confidences; all
// 21 vitals are configured and the pulse and respiratory waveforms returned.
//   BM_IncrementalSecond      one 1-second batch per call on 60 s of history
//   BM_IncrementalSecondInPlace  the same call refilling one result in place
//   BM_IncrementalSecondSessions  the same call with 1 to 1,024 such sessions
//                             open, called round-robin (a server holding many
//                             live streams); streams_per_core is how many
//                             30-fps streams one core keeps up with at that
//                             cost (one call per stream per second)
//   BM_SessionMemory          live heap per open session holding full history
//   BM_DayLongStream          86,400 such calls (24 h simulated), live heap and
//                             stored frames sampled after 1 min, 1 h and 24 h
//                             (live heap: bytes obtained through operator new
//                             and not yet returned, counted by this executable)
//   BM_GlobalRollingTenMinutes one Global call with rolling vitals over 10 min
//   BM_GlobalRollingHours     the same over 1, 2, 4 and 8 hours of history
//                             (peak resident memory of the process so far;
//                             run one length alone to read it for that one)
// and the same host with timestamps in other units (arg: seconds per unit, 1,
// 60 or 3600). The frame rate the estimators see is then 30, 1800 or 108000
// per unit, and the spectra ask for far longer transforms:
//   BM_LiveSecondTimestampUnit       a 1-second batch on 60 s of history
//   BM_GlobalRollingFiveMinutesTimestampUnit  a Global review of 5 minutes
//                                    with rolling vitals
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "state/session.hpp"

// Live bytes handed out by operator new. mallinfo's in-use figure also counts
// chunks parked in the allocator's caches, which drifts without any growth.
std::atomic<long long> g_live_bytes{0};

void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  g_live_bytes.fetch_add(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
  return p;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  g_live_bytes.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using orvane::Session;
using orvane::SessionConfig;
using orvane::SessionInput;
using orvane::SignalInput;
using orvane::WaveformMode;

constexpr double kFps = 30.0;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

SessionConfig bench_config(bool rolling) {
  SessionConfig c;
  c.model_name = "bench-model";
  c.supported_vitals = {"heart_rate", "respiratory_rate", "stress_index", "pulse_pressure",
                        "ppg_waveform", "abp_waveform", "sbp", "dbp", "map", "pwa", "pwp", "ptt",
                        "pwv", "respiratory_waveform", "hrv_sdnn", "hrv_rmssd", "hrv_lfhf",
                        "hrv_pnn50", "hrv_sd1sd2", "spo2", "ie_ratio"};
  c.return_waveforms = std::vector<std::string>{"ppg_waveform", "respiratory_waveform"};
  c.fps_target = static_cast<float>(kFps);
  c.input_size = 72;
  c.n_inputs = 4;
  c.roi_method = "Face";
  c.estimate_rolling_vitals = rolling;
  return c;
}

// Synthetic model output: a pulse near 1.2 Hz whose beat-to-beat period
// varies, breathing near 0.25 Hz that also moves the pulse baseline, arterial
// pressure pulses from 80 to 120 mmHg, and noisy pressure and SpO2 readings.
class Stream {
 public:
  // Timestamps are seconds divided by `seconds_per_unit`.
  explicit Stream(double seconds_per_unit = 1.0) : seconds_per_unit_(seconds_per_unit) {}

  SessionInput next(std::size_t frames) {
    SessionInput in;
    in.timestamp.resize(frames);
    SignalInput ppg, resp, abp, sbp, dbp, spo2;
    for (SignalInput* s : {&ppg, &resp, &abp, &sbp, &dbp, &spo2}) {
      s->data.resize(frames);
      s->confidence.resize(frames);
    }
    for (std::size_t i = 0; i < frames; ++i, ++frame_) {
      const double t = static_cast<double>(frame_) / kFps;
      in.timestamp[i] = t / seconds_per_unit_;
      // Heart phase advances at 1.2 Hz modulated by breathing (sinus arrhythmia).
      const double breath = std::sin(kTwoPi * 0.25 * t);
      heart_phase_ += (1.2 + 0.08 * breath) / kFps;
      const double phi = heart_phase_ - std::floor(heart_phase_);
      const double beat = std::sin(kTwoPi * phi) + 0.4 * std::sin(2.0 * kTwoPi * phi + 0.8);
      ppg.data[i] = static_cast<float>(beat + 0.3 * breath + 0.05 * noise_(rng_));
      resp.data[i] = static_cast<float>(breath + 0.3 * std::sin(2.0 * kTwoPi * 0.25 * t) +
                                        0.05 * noise_(rng_));
      const double pulse = phi < 0.2 ? phi / 0.2 : std::exp(-3.0 * (phi - 0.2) / 0.8);
      abp.data[i] = static_cast<float>(80.0 + 40.0 * pulse + 0.5 * noise_(rng_));
      sbp.data[i] = static_cast<float>(120.0 + noise_(rng_));
      dbp.data[i] = static_cast<float>(80.0 + noise_(rng_));
      spo2.data[i] = static_cast<float>(97.0 + 0.5 * noise_(rng_));
      for (SignalInput* s : {&ppg, &resp, &abp, &sbp, &dbp, &spo2}) {
        s->confidence[i] = static_cast<float>(0.9 + 0.05 * noise_(rng_));
      }
    }
    in.signals = {{"ppg_waveform", ppg}, {"respiratory_waveform", resp}, {"abp_waveform", abp},
                  {"sbp", sbp}, {"dbp", dbp}, {"spo2", spo2}};
    return in;
  }

 private:
  double seconds_per_unit_;
  std::size_t frame_ = 0;
  double heart_phase_ = 0;
  std::mt19937 rng_{12345};
  std::normal_distribution<double> noise_{0.0, 1.0};
};

// A session that already holds 60 s of frames, and the stream that feeds it.
struct Primed {
  Session session{bench_config(false)};
  Stream stream;
  Primed() {
    for (int s = 0; s < 60; ++s) session.process(stream.next(30), WaveformMode::incremental());
  }
};

// Runs `call(batch)` once per iteration on the next 1-second batch of the
// primed session's stream; batches are built 256 at a time, outside the
// timed region.
template <typename Call>
void run_live_calls(benchmark::State& state, Primed& primed, Call&& call) {
  std::vector<SessionInput> batches;
  for (int i = 0; i < 256; ++i) batches.push_back(primed.stream.next(30));
  std::size_t next = 0;
  for (auto _ : state) {
    call(batches[next]);
    if (++next == batches.size()) {
      state.PauseTiming();
      batches.clear();
      for (int i = 0; i < 256; ++i) batches.push_back(primed.stream.next(30));
      next = 0;
      state.ResumeTiming();
    }
  }
}

void BM_IncrementalSecond(benchmark::State& state) {
  Primed primed;
  std::size_t vitals = 0;
  run_live_calls(state, primed, [&](const SessionInput& batch) {
    const auto result = primed.session.process(batch, WaveformMode::incremental());
    vitals = result.vitals.size();
    benchmark::DoNotOptimize(result);
  });
  state.counters["vitals"] = static_cast<double>(vitals);
}
BENCHMARK(BM_IncrementalSecond)->Unit(benchmark::kMicrosecond);

// The same call refilling one result in place, as the Python and C faces
// call it: the warm call allocates nothing, so this is the core's own cost
// without building a fresh result each time.
void BM_IncrementalSecondInPlace(benchmark::State& state) {
  Primed primed;
  orvane::SessionResult result;
  run_live_calls(state, primed, [&](const SessionInput& batch) {
    primed.session.process(batch, WaveformMode::incremental(), result);
    benchmark::DoNotOptimize(result);
  });
  state.counters["vitals"] = static_cast<double>(result.vitals.size());
}
BENCHMARK(BM_IncrementalSecondInPlace)->Unit(benchmark::kMicrosecond);

double live_heap_bytes() { return static_cast<double>(g_live_bytes.load()); }

// Every session receives the same batches in lockstep: the data is the same,
// the memory each one reads and writes is its own.
void BM_IncrementalSecondSessions(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  Stream stream;
  std::vector<SessionInput> batches;
  for (int s = 0; s < 60; ++s) batches.push_back(stream.next(30));
  std::vector<std::unique_ptr<Session>> sessions;
  for (std::size_t k = 0; k < count; ++k) {
    sessions.push_back(std::make_unique<Session>(bench_config(false)));
    for (const SessionInput& batch : batches) {
      sessions.back()->process(batch, WaveformMode::incremental());
    }
  }
  batches.clear();
  for (int i = 0; i < 64; ++i) batches.push_back(stream.next(30));
  std::size_t next_batch = 0;
  std::size_t next_session = 0;
  for (auto _ : state) {
    const auto result =
        sessions[next_session]->process(batches[next_batch], WaveformMode::incremental());
    benchmark::DoNotOptimize(result);
    if (++next_session == count) {
      next_session = 0;
      if (++next_batch == batches.size()) {
        state.PauseTiming();
        batches.clear();
        for (int i = 0; i < 64; ++i) batches.push_back(stream.next(30));
        next_batch = 0;
        state.ResumeTiming();
      }
    }
  }
  state.counters["streams_per_core"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IncrementalSecondSessions)
    ->ArgName("sessions")
    ->Arg(1)
    ->Arg(1024)
    ->Unit(benchmark::kMicrosecond);

// The batch `next` preceded by the last `count` frames of `previous`, as a
// host that re-sends frames sends it.
SessionInput with_resent(const SessionInput& previous, SessionInput next, std::size_t count) {
  const auto tail = [count](const auto& v) {
    return std::vector(v.end() - static_cast<std::ptrdiff_t>(count), v.end());
  };
  auto prepend = [](auto& into, auto head) { into.insert(into.begin(), head.begin(), head.end()); };
  prepend(next.timestamp, tail(previous.timestamp));
  for (auto& [id, signal] : next.signals) {
    prepend(signal.data, tail(previous.signals.at(id).data));
    prepend(signal.confidence, tail(previous.signals.at(id).confidence));
  }
  return next;
}

// Sessions are created and fed 70 s each (so that the oldest frames have
// already been dropped); the live heap they added, per session. With
// arg resent > 0 every batch re-sends that many frames of the previous one,
// so that stored frames are merged. What the library keeps per thread rather
// than per session is shared by all of them and so adds little per session.
void BM_SessionMemory(benchmark::State& state) {
  constexpr std::size_t kSessions = 64;
  const auto resent = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    Stream stream;
    std::vector<SessionInput> batches;
    for (int s = 0; s < 70; ++s) {
      SessionInput next = stream.next(30);
      batches.push_back(s > 0 && resent > 0 ? with_resent(batches.back(), next, resent) : next);
    }
    const double before = live_heap_bytes();
    std::vector<std::unique_ptr<Session>> sessions;
    for (std::size_t k = 0; k < kSessions; ++k) {
      sessions.push_back(std::make_unique<Session>(bench_config(false)));
      for (const SessionInput& batch : batches) {
        benchmark::DoNotOptimize(sessions.back()->process(batch, WaveformMode::incremental()));
      }
    }
    state.counters["bytes_per_session"] = (live_heap_bytes() - before) / kSessions;
  }
}
BENCHMARK(BM_SessionMemory)
    ->ArgName("resent")
    ->Arg(0)
    ->Arg(5)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_DayLongStream(benchmark::State& state) {
  for (auto _ : state) {
    Session session(bench_config(false));
    Stream stream;
    // The stored columns drop old frames by moving a start index and reclaim
    // the dropped prefix only when an append would grow them, so the live
    // heap steps up and down as a column fills its spare room and compacts;
    // the highest level of the first and of the last hour shows whether it
    // grows.
    double first_hour_max = 0;
    double last_hour_max = 0;
    for (int second = 1; second <= 86400; ++second) {
      const auto result = session.process(stream.next(30), WaveformMode::incremental());
      benchmark::DoNotOptimize(result);
      if (second <= 3600) first_hour_max = std::max(first_hour_max, live_heap_bytes());
      if (second > 86400 - 3600) last_hour_max = std::max(last_hour_max, live_heap_bytes());
      if (second == 60 || second == 3600 || second == 86400) {
        // A Windowed call of more than 60 s returns every stored frame.
        const std::size_t stored =
            session.process(SessionInput{}, WaveformMode::windowed(1e6f)).timestamp.size();
        const std::string at = second == 60 ? "1min" : second == 3600 ? "1h" : "24h";
        state.counters["heap_bytes_" + at] = live_heap_bytes();
        state.counters["stored_frames_" + at] = static_cast<double>(stored);
      }
    }
    state.counters["heap_max_first_hour"] = first_hour_max;
    state.counters["heap_max_last_hour"] = last_hour_max;
  }
}
BENCHMARK(BM_DayLongStream)->Iterations(1)->Unit(benchmark::kSecond);

void BM_GlobalRollingTenMinutes(benchmark::State& state) {
  Session session(bench_config(true));
  Stream stream;
  // A Global call stores the whole 10 minutes without trimming; the timed
  // calls add no frames, so each one redoes the same work.
  session.process(stream.next(18000), WaveformMode::global());
  std::size_t rolling = 0;
  for (auto _ : state) {
    const auto result = session.process(SessionInput{}, WaveformMode::global());
    rolling = result.rolling_vitals ? result.rolling_vitals->size() : 0;
    benchmark::DoNotOptimize(result);
  }
  state.counters["rolling_series"] = static_cast<double>(rolling);
}
BENCHMARK(BM_GlobalRollingTenMinutes)->Unit(benchmark::kMillisecond);

void BM_GlobalRollingHours(benchmark::State& state) {
  const auto hours = static_cast<std::size_t>(state.range(0));
  Session session(bench_config(true));
  Stream stream;
  session.process(stream.next(108000 * hours), WaveformMode::global());
  for (auto _ : state) {
    const auto result = session.process(SessionInput{}, WaveformMode::global());
    benchmark::DoNotOptimize(result);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_GlobalRollingHours)
    ->ArgName("hours")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The 60 s of history arrive as one batch: with timestamps in hours a 1-second
// batch lies within the session's 0.005 timestamp tolerance of the newest
// stored frame and would be merged into it rather than appended.
void BM_LiveSecondTimestampUnit(benchmark::State& state) {
  const auto unit = static_cast<double>(state.range(0));
  Session session(bench_config(false));
  Stream stream(unit);
  session.process(stream.next(1800), WaveformMode::incremental());
  std::vector<SessionInput> batches;
  for (int i = 0; i < 64; ++i) batches.push_back(stream.next(30));
  std::size_t next = 0;
  std::size_t vitals = 0;
  for (auto _ : state) {
    const auto result = session.process(batches[next], WaveformMode::incremental());
    vitals = result.vitals.size();
    benchmark::DoNotOptimize(result);
    next = (next + 1) % batches.size();
  }
  state.counters["vitals"] = static_cast<double>(vitals);
}
BENCHMARK(BM_LiveSecondTimestampUnit)
    ->ArgName("seconds_per_unit")
    ->Arg(1)
    ->Arg(60)
    ->Arg(3600)
    ->Unit(benchmark::kMicrosecond);

void BM_GlobalRollingFiveMinutesTimestampUnit(benchmark::State& state) {
  const auto unit = static_cast<double>(state.range(0));
  Session session(bench_config(true));
  Stream stream(unit);
  session.process(stream.next(9000), WaveformMode::global());
  std::size_t rolling = 0;
  for (auto _ : state) {
    const auto result = session.process(SessionInput{}, WaveformMode::global());
    rolling = result.rolling_vitals ? result.rolling_vitals->size() : 0;
    benchmark::DoNotOptimize(result);
  }
  state.counters["rolling_series"] = static_cast<double>(rolling);
}
BENCHMARK(BM_GlobalRollingFiveMinutesTimestampUnit)
    ->ArgName("seconds_per_unit")
    ->Arg(1)
    ->Arg(60)
    ->Arg(3600)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
