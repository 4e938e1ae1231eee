// SPDX-License-Identifier: Apache-2.0
// The session-process entry point lifts its input into, and fills its result
// in, storage the calling thread keeps from call to call. What it returns
// must be byte for byte what a fresh core call gives, whatever an earlier
// call of this or another session left in that storage; a warm live call
// allocates nothing through operator new (the buffer it returns comes from
// the C allocator); a lift into a used target gives what a fresh lift gives;
// and storage left large by one call is let go.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "allocation_counter.hpp"
#include "ffi/codec.hpp"
#include "ffi/operations.hpp"
#include "orvane_core.h"
#include "session_fixtures.hpp"
#include "state/session.hpp"
#include "test_ffi_wire.hpp"

using namespace orvane;
using namespace orvane::fixtures;
using orvane::ffi::lift_value;
using orvane::ffi::lower_value;

namespace {

std::vector<std::uint8_t> bytes_of(ByteBuffer buf) { return ffi_test::take(buf); }

template <class T>
std::vector<std::uint8_t> encoded(const T& value) {
  return bytes_of(lower_value(value));
}

void* new_session(const SessionConfig& config) {
  ffi_test::Status status;
  void* session = hbind_orvane_core_fn_constructor_session_new(lower_value(config), status.ptr());
  EXPECT_EQ(status.raw.code, 0);
  return session;
}

// The entry point's answer; the call consumes the reference it is given.
std::vector<std::uint8_t> process(void* session, const SessionInput& input,
                                  const WaveformMode& mode) {
  ffi_test::Status status;
  ByteBuffer out = hbind_orvane_core_fn_method_session_process(
      hbind_orvane_core_fn_clone_session(session, nullptr), lower_value(input), lower_value(mode),
      status.ptr());
  EXPECT_EQ(status.raw.code, 0);
  return bytes_of(out);
}

// Two sessions of different shape take turns on one thread, so each call
// finds the storage holding the other session's input and result: other
// vitals and waveforms, more or fewer frames, a face or none, rolling series.
TEST(AbiSessionStorage, EntryPointMatchesFreshCoreCalls) {
  const SessionConfig wide = config(
      kAllVitals, 30.0f, std::vector<std::string>{"ppg_waveform", "respiratory_waveform"}, true);
  const SessionConfig narrow = config({"heart_rate"}, 25.0f);
  Session wide_core(wide), narrow_core(narrow);
  void* wide_handle = new_session(wide);
  void* narrow_handle = new_session(narrow);

  SessionInput refused = live_second(3);
  refused.signals["sbp"].confidence.pop_back();
  SessionInput faceless = live_second(40, 12);
  faceless.face.reset();
  faceless.signals.erase("spo2");
  std::vector<std::pair<SessionInput, WaveformMode>> calls;
  for (std::size_t s = 0; s < 66; s += 1 + s / 16) {
    calls.emplace_back(live_second(s), WaveformMode::incremental());
  }
  calls.emplace_back(SessionInput{}, WaveformMode::windowed(12.5f));
  calls.emplace_back(refused, WaveformMode::incremental());
  calls.emplace_back(faceless, WaveformMode::incremental());
  calls.emplace_back(live_second(70), WaveformMode::global());
  calls.emplace_back(live_second(71, 45), WaveformMode::incremental());
  calls.emplace_back(SessionInput{}, WaveformMode::windowed(2.0f));

  for (std::size_t k = 0; k < calls.size(); ++k) {
    SCOPED_TRACE("call " + std::to_string(k));
    const auto& [input, mode] = calls[k];
    EXPECT_EQ(process(wide_handle, input, mode), encoded(wide_core.process(input, mode)));
    EXPECT_EQ(process(narrow_handle, input, mode), encoded(narrow_core.process(input, mode)));
  }
  hbind_orvane_core_fn_free_session(wide_handle, nullptr);
  hbind_orvane_core_fn_free_session(narrow_handle, nullptr);
}

TEST(AbiSessionStorage, WarmLiveCallAllocatesNothing) {
  void* session = new_session(
      config(kAllVitals, 30.0f, std::vector<std::string>{"ppg_waveform", "respiratory_waveform"}));
  // Buffers are made before counting; the call takes them over.
  constexpr std::size_t kWarm = 66, kCounted = 10;
  std::vector<ByteBuffer> inputs, modes;
  for (std::size_t s = 0; s < kWarm + kCounted; ++s) {
    inputs.push_back(lower_value(live_second(s)));
    modes.push_back(lower_value(WaveformMode::incremental()));
  }
  std::vector<ByteBuffer> outputs(inputs.size());
  CallStatus status{0, {0, 0, nullptr}};
  const auto call = [&](std::size_t s) {
    outputs[s] = hbind_orvane_core_fn_method_session_process(
        hbind_orvane_core_fn_clone_session(session, nullptr), inputs[s], modes[s], &status);
  };
  // The first call does allocate, through this executable's counter: the
  // count below does see the library's allocations.
  long before = g_allocations.load();
  call(0);
  EXPECT_GT(g_allocations.load() - before, 0);
  for (std::size_t s = 1; s < kWarm; ++s) call(s);

  before = g_allocations.load();
  for (std::size_t s = kWarm; s < kWarm + kCounted; ++s) call(s);
  EXPECT_EQ(g_allocations.load() - before, 0);
  EXPECT_EQ(status.code, 0);

  // The counted calls did the full work and returned 30 new frames each.
  for (std::size_t s = kWarm; s < kWarm + kCounted; ++s) {
    const ffi_test::DecodedResult r =
        ffi_test::decode_session_result(ffi_test::Reader{bytes_of(outputs[s])});
    EXPECT_EQ(r.timestamps.size(), 30u);
    for (const char* id : {"heart_rate", "respiratory_rate", "hrv_sdnn", "hrv_lfhf", "ie_ratio",
                           "sbp", "dbp", "pulse_pressure", "spo2"}) {
      EXPECT_NE(std::find(r.vital_ids.begin(), r.vital_ids.end(), id), r.vital_ids.end()) << id;
    }
  }
  for (std::size_t s = 0; s < kWarm; ++s) ffi_orvane_core_bytebuffer_free(outputs[s], nullptr);
  hbind_orvane_core_fn_free_session(session, nullptr);
}

// Inputs of changing shape lifted one after the other into one target, with
// refused buffers between them: each lift must leave exactly the value a
// lift into a fresh target gives, nothing of the earlier ones.
TEST(AbiSessionStorage, LiftIntoUsedTargetEqualsFreshLift) {
  SessionInput odd_boxes = live_second(2, 3);
  odd_boxes.face->coordinates = {{1, 2}, {1, 2, 3, 4, 5, 6}, {}};
  odd_boxes.signals["extra"] = signal({1, 2, 3});
  SessionInput one_signal =
      batch(frame_times(0, 5, 30.0), {{"respiratory_waveform", {1, 2, 3, 4, 5}}});
  // "ka" twice: the later entry replaces the earlier one.
  ffi_test::Writer repeated;
  repeated.byte(0).i32(2);
  repeated.str("ka").i32(1).f32(1.0f).i32(1).f32(0.5f);
  repeated.str("ka").i32(1).f32(7.0f).i32(1).f32(0.25f);
  repeated.i32(1).f64(0.0);
  std::vector<std::vector<std::uint8_t>> buffers = {
      encoded(live_second(0, 4)), encoded(one_signal),
      encoded(odd_boxes),         repeated.bytes,
      encoded(live_second(1, 2)), encoded(SessionInput{}),
      encoded(live_second(5, 3))};

  SessionInput kept;
  for (std::size_t k = 0; k < buffers.size(); ++k) {
    SCOPED_TRACE("buffer " + std::to_string(k));
    const std::vector<std::uint8_t>& bytes = buffers[k];
    // A refused lift (the buffer cut short) first leaves the target half
    // written.
    EXPECT_TRUE(lift_value(std::span(bytes).first(bytes.size() - 3), kept).has_value());
    ASSERT_FALSE(lift_value(std::span(bytes), kept).has_value());
    SessionInput fresh;
    ASSERT_FALSE(lift_value(std::span(bytes), fresh).has_value());
    EXPECT_EQ(encoded(kept), encoded(fresh));
  }
  SessionInput last_of_repeated;
  ASSERT_FALSE(lift_value(std::span(buffers[3]), last_of_repeated).has_value());
  EXPECT_EQ(last_of_repeated.signals.at("ka").data, std::vector<float>{7.0f});
}

// A call that leaves more than a live stream needs in the thread's storage
// (a long review's result, an absurd refused batch) is not kept for good;
// the storage of a live call is.
TEST(AbiSessionStorage, LargeLeftoversAreLetGo) {
  using Storage = orvane::ffi::ops::SessionProcessStorage;
  const auto after_trim = [](auto&& fill) {
    Storage storage;
    std::get<0>(storage.args) = live_second(0);
    storage.result.timestamp.assign(30, 0.0);
    fill(storage);
    storage.trim();
    return std::get<0>(storage.args).timestamp.capacity() + storage.result.timestamp.capacity();
  };
  EXPECT_EQ(after_trim([](Storage&) {}), 60u);
  const std::vector<std::pair<std::string, std::function<void(Storage&)>>> large = {
      {"input frames", [](Storage& s) { std::get<0>(s.args).timestamp.resize(5000); }},
      {"signal samples",
       [](Storage& s) { std::get<0>(s.args).signals["ppg_waveform"].data.resize(5000); }},
      {"signal count",
       [](Storage& s) {
         for (int i = 0; i < 100; ++i) std::get<0>(s.args).signals[std::to_string(i)];
       }},
      {"signal name", [](Storage& s) { std::get<0>(s.args).signals[std::string(5000, 'x')]; }},
      {"result frames", [](Storage& s) { s.result.timestamp.resize(5000); }},
      {"result waveform", [](Storage& s) { s.result.waveforms["ppg_waveform"].data.resize(5000); }},
      {"rolling series", [](Storage& s) { s.result.rolling_vitals.emplace(); }},
  };
  for (const auto& [name, fill] : large) EXPECT_EQ(after_trim(fill), 0u) << name;
}

}  // namespace
