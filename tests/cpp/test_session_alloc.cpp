// SPDX-License-Identifier: Apache-2.0
// A warm live session call allocates nothing when it writes into a result it
// filled before, and writing into a reused result gives exactly the result a
// fresh call returns, whatever the previous call left in it. Allocations are
// counted by replacing the global allocation functions of this executable.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "allocation_counter.hpp"
#include "session_fixtures.hpp"
#include "state/session.hpp"

using namespace orvane;
using namespace orvane::fixtures;

namespace {

// The stream every call of these tests is fed.
SessionInput second(std::size_t s) { return live_second(s); }

SessionConfig all_vitals(bool rolling = false) {
  return config(kAllVitals, 30.0f, std::vector<std::string>{"ppg_waveform", "respiratory_waveform"},
                rolling);
}

// Floats compared as bits, so that NaN matches NaN and -0 differs from 0.
bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

void expect_same_series(const std::map<std::string, WaveformResult>& got,
                        const std::map<std::string, WaveformResult>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (const auto& [id, w] : want) {
    ASSERT_EQ(got.count(id), 1u) << id;
    const WaveformResult& g = got.at(id);
    EXPECT_TRUE(same_bits(g.data, w.data)) << id;
    EXPECT_TRUE(same_bits(g.confidence, w.confidence)) << id;
    EXPECT_EQ(g.unit, w.unit) << id;
    EXPECT_EQ(g.note, w.note) << id;
  }
}

void expect_same(const SessionResult& got, const SessionResult& want) {
  EXPECT_EQ(got.timestamp, want.timestamp);
  EXPECT_EQ(std::memcmp(&got.fps, &want.fps, sizeof(float)), 0);
  EXPECT_EQ(got.message, want.message);
  ASSERT_EQ(got.vitals.size(), want.vitals.size());
  for (const auto& [id, v] : want.vitals) {
    ASSERT_EQ(got.vitals.count(id), 1u) << id;
    const VitalResult& g = got.vitals.at(id);
    EXPECT_TRUE(same_bits({g.value, g.confidence}, {v.value, v.confidence})) << id;
    EXPECT_EQ(g.unit, v.unit) << id;
    EXPECT_EQ(g.note, v.note) << id;
  }
  expect_same_series(got.waveforms, want.waveforms);
  ASSERT_EQ(got.rolling_vitals.has_value(), want.rolling_vitals.has_value());
  if (want.rolling_vitals) expect_same_series(*got.rolling_vitals, *want.rolling_vitals);
  ASSERT_EQ(got.face.has_value(), want.face.has_value());
  if (want.face) {
    EXPECT_EQ(got.face->coordinates, want.face->coordinates);
    EXPECT_TRUE(same_bits(got.face->confidence, want.face->confidence));
    EXPECT_EQ(got.face->note, want.face->note);
  }
}

TEST(SessionAllocation, WarmLiveCallIntoReusedResultAllocatesNothing) {
  Session session(all_vitals());
  SessionResult result;
  std::size_t s = 0;
  // A minute and more of history: every estimator has run at full window.
  for (; s < 65; ++s) session.process(second(s), WaveformMode::incremental(), result);

  std::vector<SessionInput> batches;
  for (std::size_t k = 0; k < 10; ++k) batches.push_back(second(s + k));
  const long before = g_allocations.load();
  for (const SessionInput& in : batches) session.process(in, WaveformMode::incremental(), result);
  EXPECT_EQ(g_allocations.load() - before, 0);

  // The calls did the full work: beats, breaths, pressure peaks and spectra.
  for (const char* id : {"heart_rate", "respiratory_rate", "hrv_sdnn", "hrv_lfhf", "ie_ratio",
                         "sbp", "dbp", "pulse_pressure", "spo2"}) {
    EXPECT_EQ(result.vitals.count(id), 1u) << id;
  }
  EXPECT_EQ(result.timestamp.size(), 30u);
  EXPECT_EQ(result.waveforms.size(), 2u);
  ASSERT_TRUE(result.face.has_value());
  EXPECT_EQ(result.face->coordinates.size(), 30u);
}

// Calls that change what the result holds: more and fewer frames, vitals
// that appear as the history grows, a refused batch (message only), empty
// batches, Windowed and Global calls with rolling series, then live again.
TEST(SessionAllocation, ReusedResultMatchesFreshResult) {
  Session fresh(all_vitals(true));
  Session reused(all_vitals(true));
  SessionResult result;
  SessionInput refused = second(0);
  refused.signals["ppg_waveform"].data.pop_back();

  std::vector<std::pair<SessionInput, WaveformMode>> calls;
  for (std::size_t s = 0; s < 70; s += 1 + s / 20) {
    calls.emplace_back(second(s), WaveformMode::incremental());
  }
  calls.emplace_back(SessionInput{}, WaveformMode::windowed(12.5f));
  calls.emplace_back(refused, WaveformMode::incremental());
  calls.emplace_back(second(70), WaveformMode::global());
  calls.emplace_back(SessionInput{}, WaveformMode::incremental());
  calls.emplace_back(second(71), WaveformMode::incremental());
  calls.emplace_back(SessionInput{}, WaveformMode::windowed(2.0f));

  for (std::size_t k = 0; k < calls.size(); ++k) {
    SCOPED_TRACE("call " + std::to_string(k));
    const SessionResult want = fresh.process(calls[k].first, calls[k].second);
    reused.process(calls[k].first, calls[k].second, result);
    expect_same(result, want);
  }
}

}  // namespace
