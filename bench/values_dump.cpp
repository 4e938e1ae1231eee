// SPDX-License-Identifier: Apache-2.0
// Writes every number the library returns on one recording, as exact
// hexadecimal floats, so that two builds can be compared bit for bit
// (bench/compare_values.sh builds this against two trees and diffs them).
//
// Reads a CSV of time_s,ppg,resp rows (one header line) on stdin, 30 Hz.
// From it a host stream is made that feeds every signal the catalogue reads:
// the pulse and respiratory waveforms as given, and arterial pressure,
// systolic/diastolic pressure and SpO2 derived from them, with confidences
// that vary, a face box per frame, re-sent frames on every third batch and
// an occasional missing (NaN) sample. Written are:
//   live      a session with all 21 vitals and both waveforms returned, one
//             1-second batch per call (Incremental), every 7th call Windowed
//   global    a session with rolling vitals, a Global call after every minute
//   windows   the standalone estimators on the windows the accuracy bench
//             reads (heart rate 10 s, respiratory rate 30 s, HRV 60 s), with
//             and without a workspace, and the filters on 60 s windows
#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "../tests/cpp/session_fixtures.hpp"
#include "signal/fft.hpp"
#include "signal/filters.hpp"
#include "signal/hrv.hpp"
#include "signal/peaks.hpp"
#include "state/session.hpp"

namespace {

using namespace orvane;

constexpr float kFps = 30.0f;

struct Recording {
  std::vector<double> t;
  std::vector<float> ppg;
  std::vector<float> resp;
};

Recording read_csv(std::istream& in) {
  Recording r;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::string a, b, c;
    if (!std::getline(row, a, ',') || !std::getline(row, b, ',') || !std::getline(row, c, ',')) {
      continue;
    }
    r.t.push_back(std::stod(a));
    r.ppg.push_back(std::stof(b));
    r.resp.push_back(std::stof(c));
  }
  return r;
}

void put(float v) { std::printf(" %a", static_cast<double>(v)); }
void put(double v) { std::printf(" %a", v); }

void put_floats(const char* label, const std::vector<float>& v) {
  std::printf("  %s %zu", label, v.size());
  for (float x : v) put(x);
  std::printf("\n");
}

void put_waveforms(const char* kind, const std::map<std::string, WaveformResult>& waveforms) {
  for (const auto& [id, w] : waveforms) {
    std::printf(" %s %s unit=%s note=%s\n", kind, id.c_str(), w.unit.c_str(), w.note.c_str());
    put_floats("data", w.data);
    put_floats("confidence", w.confidence);
  }
}

void put_result(const SessionResult& r) {
  std::printf(" fps");
  put(r.fps);
  std::printf(" message=%s\n", r.message.c_str());
  std::printf("  timestamps %zu", r.timestamp.size());
  for (double t : r.timestamp) put(t);
  std::printf("\n");
  for (const auto& [id, v] : r.vitals) {
    std::printf(" vital %s", id.c_str());
    put(v.value);
    put(v.confidence);
    std::printf(" unit=%s note=%s\n", v.unit.c_str(), v.note.c_str());
  }
  put_waveforms("waveform", r.waveforms);
  if (r.rolling_vitals) put_waveforms("rolling", *r.rolling_vitals);
  if (r.face) {
    std::printf(" face %zu", r.face->coordinates.size());
    for (const auto& box : r.face->coordinates) {
      for (float x : box) put(x);
    }
    for (float c : r.face->confidence) put(c);
    std::printf(" note=%s\n", r.face->note ? r.face->note->c_str() : "-");
  }
}

SessionConfig config(bool rolling) {
  return fixtures::config(fixtures::kAllVitals, kFps,
                          std::vector<std::string>{"ppg_waveform", "respiratory_waveform"},
                          rolling);
}

// Frames [begin, end) of the recording as one batch with every signal.
SessionInput batch(const Recording& r, std::size_t begin, std::size_t end) {
  SessionInput in;
  SignalInput ppg, resp, abp, sbp, dbp, spo2;
  FaceInput face;
  for (std::size_t i = begin; i < end; ++i) {
    in.timestamp.push_back(r.t[i]);
    const float p = i % 997 == 500 ? std::nanf("") : r.ppg[i];
    const float q = r.resp[i];
    const float conf = 0.8f + 0.15f * std::sin(static_cast<float>(i) * 0.013f);
    ppg.data.push_back(p);
    resp.data.push_back(q);
    abp.data.push_back(80.0f + 40.0f * r.ppg[i]);
    sbp.data.push_back(120.0f + 5.0f * q);
    dbp.data.push_back(80.0f + 3.0f * q);
    spo2.data.push_back(97.0f + 0.5f * r.ppg[i]);
    for (SignalInput* s : {&ppg, &resp, &abp, &sbp, &dbp, &spo2}) s->confidence.push_back(conf);
    face.coordinates.push_back({10.0f + static_cast<float>(i % 7), 20.0f, 64.0f, 64.0f});
    face.confidence.push_back(conf);
  }
  in.face = std::move(face);
  in.signals = {{"ppg_waveform", ppg}, {"respiratory_waveform", resp},
                {"abp_waveform", abp}, {"sbp", sbp},
                {"dbp", dbp},          {"spo2", spo2}};
  return in;
}

void live(const Recording& r) {
  Session session(config(false));
  const std::size_t step = 30;
  for (std::size_t second = 0; (second + 1) * step <= r.t.size(); ++second) {
    // Every third batch re-sends the previous batch's last five frames.
    const std::size_t begin =
        second * step >= 5 && second % 3 == 0 ? second * step - 5 : second * step;
    const WaveformMode mode =
        second % 7 == 6 ? WaveformMode::windowed(10.0f) : WaveformMode::incremental();
    std::printf("live %zu\n", second);
    put_result(session.process(batch(r, begin, (second + 1) * step), mode));
  }
}

void global(const Recording& r) {
  Session session(config(true));
  const std::size_t step = 1800;
  for (std::size_t minute = 0; minute * step < r.t.size(); ++minute) {
    const std::size_t end = std::min(r.t.size(), (minute + 1) * step);
    std::printf("global %zu\n", minute);
    put_result(session.process(batch(r, minute * step, end), WaveformMode::global()));
  }
}

// Spectral rates of every `length`-sample window, every 5 s, with the
// workspace and without one.
void put_rates(const char* label, std::span<const float> x, std::size_t length, float resolution_hz,
               RateBand band, SpectralWorkspace& workspace) {
  for (std::size_t end = length; end <= x.size(); end += 150) {
    for (SpectralWorkspace* w : {&workspace, static_cast<SpectralWorkspace*>(nullptr)}) {
      const RateEstimate rate = estimate_rate(x.subspan(end - length, length), kFps,
                                              RateMethod::periodogram(resolution_hz), band.min_rate,
                                              band.max_rate, std::nullopt, w);
      std::printf("%s %zu", label, end);
      put(rate.value);
      put(rate.confidence);
      std::printf("\n");
    }
  }
}

void windows(const Recording& r) {
  SpectralWorkspace workspace;
  const std::span<const float> ppg = r.ppg;
  const std::span<const float> resp = r.resp;
  const std::vector<float> ones(r.ppg.size(), 1.0f);
  put_rates("hr", ppg, 300, kHeartRateResolutionHz, kHeartRateBand, workspace);
  put_rates("rr", resp, 900, kRespiratoryRateResolutionHz, kRespiratoryRateBand, workspace);
  for (std::size_t end = 1800; end <= r.ppg.size(); end += 300) {
    const auto x = ppg.subspan(end - 1800, 1800);
    const auto c = std::span<const float>(ones).subspan(0, 1800);
    std::printf("hrv %zu", end);
    for (const HrvMetric m : {HrvMetric::Sdnn, HrvMetric::Rmssd, HrvMetric::LfHf,
                              HrvMetric::StressIndex, HrvMetric::Pnn50, HrvMetric::Sd1Sd2}) {
      const Estimate e = estimate_hrv_metric(x, m, {}, c, kFps, kHeartRateBand.min_rate,
                                             kHeartRateBand.max_rate, std::nullopt);
      put(e.value);
      put(e.confidence);
    }
    const NnIntervals nn = pulse_intervals(x, {}, c, kFps, kHeartRateBand.min_rate,
                                           kHeartRateBand.max_rate, std::nullopt);
    std::printf(" lfhf_ws");
    put(lf_hf_ratio(nn.intervals_ms, &workspace));
    const Estimate sys = mean_peak_value(x, c, false, kFps);
    const Estimate dia = mean_peak_value(x, c, true, kFps);
    put(sys.value);
    put(sys.confidence);
    put(dia.value);
    put(dia.confidence);
    std::printf("\n");
    put_floats("detrend", detrend(x, kFps, 0.5f));
    put_floats("moving_average", moving_average(x, 5));
    put_floats("standardize", standardize(x));
  }
}

}  // namespace

int main() {
  const Recording r = read_csv(std::cin);
  if (r.t.empty()) {
    std::fprintf(stderr, "no rows on stdin\n");
    return 1;
  }
  live(r);
  global(r);
  windows(r);
  return 0;
}
