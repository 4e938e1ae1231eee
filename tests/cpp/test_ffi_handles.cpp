// SPDX-License-Identifier: Apache-2.0
// Object handles: counted references whose last release destroys the object,
// and methods that consume the reference they are given, also when their
// arguments fail to convert.
#include <gtest/gtest.h>

#include <cstdint>

#include "ffi/handles.hpp"
#include "orvane_core.h"
#include "test_ffi_wire.hpp"

namespace {

using orvane::ffi::Counted;
using ffi_test::Status;
using ffi_test::Writer;

// Records its destruction so the test sees exactly when it happens.
struct Probe {
  explicit Probe(int* destroyed) : destroyed_(destroyed) {}
  ~Probe() { ++*destroyed_; }
  int* destroyed_;
};

TEST(FfiHandles, TwoClonesAndThreeFreesDestroyExactlyAtTheThirdFree) {
  int destroyed = 0;
  void* handle = Counted<Probe>::create(&destroyed);
  EXPECT_EQ(Counted<Probe>::clone(handle), handle);
  EXPECT_EQ(Counted<Probe>::clone(handle), handle);
  EXPECT_EQ(Counted<Probe>::references(handle), 3u);
  Counted<Probe>::release(handle);
  Counted<Probe>::release(handle);
  EXPECT_EQ(destroyed, 0);
  Counted<Probe>::release(handle);
  EXPECT_EQ(destroyed, 1);
}

TEST(FfiHandlesDeathTest, NullHandleStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(hbind_orvane_core_fn_free_session(nullptr, nullptr),
               "assertion failed: !ptr.is_null\\(\\)");
  EXPECT_DEATH(hbind_orvane_core_fn_free_bufferplanner(nullptr, nullptr),
               "assertion failed: !ptr.is_null\\(\\)");
  EXPECT_DEATH(hbind_orvane_core_fn_clone_session(nullptr, nullptr),
               "assertion failed: !ptr.is_null\\(\\)");
  EXPECT_DEATH(hbind_orvane_core_fn_method_session_reset(nullptr, nullptr),
               "assertion failed: !ptr.is_null\\(\\)");
}

// Each handle names a slot of the library's table of live objects, which
// carries the object's type and generation; a use of a handle of the wrong
// type, of one whose last reference was freed, or of a pointer that never was
// a handle ends the process with a message naming the misuse, without reading
// the object.
void* new_session() {
  Status status;
  void* session = hbind_orvane_core_fn_constructor_session_new(
      ffi_test::to_buffer(ffi_test::session_config("heart_rate", 30.0f)), status.ptr());
  if (status.raw.code != 0 || session == nullptr) std::abort();
  return session;
}

void* new_planner() {
  Status status;
  void* planner = hbind_orvane_core_fn_constructor_bufferplanner_new(
      ffi_test::to_buffer(Writer{}.u32(16).u32(4).u32(150).u32(900).u32(3)), status.ptr());
  if (status.raw.code != 0 || planner == nullptr) std::abort();
  return planner;
}

constexpr const char* kFreedSession =
    "Session handle used after its last reference was freed";

constexpr const char* kFreedPlanner =
    "BufferPlanner handle used after its last reference was freed";

// A session's references through the ABI: the constructor gives one, each
// clone adds one, each method call consumes one (also when its arguments fail
// to convert, releasing every buffer argument), and the free of the last one
// destroys the session. Handles are only good in the library that made them,
// so the counts show through behaviour: every call below succeeds, and after
// the last free a further use is refused (a missed destruction would leak,
// which the sanitizer build reports).
void session_lifecycle(bool use_after_last_free) {
  Status status;
  void* session = new_session();
  EXPECT_EQ(hbind_orvane_core_fn_clone_session(session, nullptr), session);
  EXPECT_EQ(hbind_orvane_core_fn_clone_session(session, nullptr), session);
  hbind_orvane_core_fn_method_session_reset(session, status.ptr());
  EXPECT_EQ(status.raw.code, 0);
  const ByteBuffer out = hbind_orvane_core_fn_method_session_process(
      session, ffi_test::to_buffer(Writer{}.byte(7)), ffi_test::to_buffer(Writer{}.i32(3)),
      status.ptr());
  EXPECT_EQ(status.raw.code, 2);
  EXPECT_EQ(status.message(), "Failed to convert arg 'input': unexpected tag byte for Option");
  EXPECT_EQ(out.capacity, 0u);
  EXPECT_EQ(out.data, nullptr);
  hbind_orvane_core_fn_free_session(session, nullptr);  // the last one
  if (use_after_last_free) hbind_orvane_core_fn_clone_session(session, nullptr);
}

TEST(FfiHandles, SessionHandleLifecycleThroughTheAbi) { session_lifecycle(false); }

TEST(FfiHandlesDeathTest, SessionIsDestroyedAtItsLastFree) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(session_lifecycle(true), kFreedSession);
}

void planner_lifecycle(bool use_after_last_free) {
  Status status;
  void* planner = new_planner();
  void* clone = hbind_orvane_core_fn_clone_bufferplanner(planner, nullptr);
  EXPECT_EQ(clone, planner);
  const std::int8_t ready = hbind_orvane_core_fn_method_bufferplanner_is_ready(
      clone, 4, ffi_test::to_buffer(Writer{}.i32(1)), 2, 0, status.ptr());
  EXPECT_EQ(ready, 0);
  EXPECT_EQ(status.raw.code, 2);
  EXPECT_EQ(status.message(), "Failed to convert arg 'has_state': unexpected byte for Boolean");
  hbind_orvane_core_fn_free_bufferplanner(planner, nullptr);  // the last one
  if (use_after_last_free) hbind_orvane_core_fn_clone_bufferplanner(planner, nullptr);
}

TEST(FfiHandles, FailedIsReadyConsumesThePlannerReference) { planner_lifecycle(false); }

TEST(FfiHandlesDeathTest, PlannerIsDestroyedAtItsLastFree) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(planner_lifecycle(true), kFreedPlanner);
}

TEST(FfiHandlesDeathTest, SessionFreedTwiceStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        void* session = new_session();
        hbind_orvane_core_fn_free_session(session, nullptr);
        hbind_orvane_core_fn_free_session(session, nullptr);
      },
      kFreedSession);
}

TEST(FfiHandlesDeathTest, MethodAfterTheLastFreeStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        void* session = new_session();
        hbind_orvane_core_fn_free_session(session, nullptr);
        Status status;
        hbind_orvane_core_fn_method_session_reset(session, status.ptr());
      },
      kFreedSession);
  EXPECT_DEATH(
      {
        void* session = new_session();
        hbind_orvane_core_fn_free_session(session, nullptr);
        hbind_orvane_core_fn_clone_session(session, nullptr);
      },
      kFreedSession);
}

TEST(FfiHandlesDeathTest, HandleOfTheOtherTypeStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Status status;
        hbind_orvane_core_fn_method_session_reset(new_planner(), status.ptr());
      },
      "Session handle expected, but a BufferPlanner handle was given");
  EXPECT_DEATH(hbind_orvane_core_fn_free_bufferplanner(new_session(), nullptr),
               "BufferPlanner handle expected, but a Session handle was given");
}

TEST(FfiHandlesDeathTest, PointerThatIsNoHandleStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  alignas(64) static unsigned char not_a_block[256] = {};
  EXPECT_DEATH(hbind_orvane_core_fn_free_session(not_a_block + 128, nullptr),
               "Session handle expected, but the pointer is not a live handle");
  // A small integer: nothing may be read at or near it.
  void* const small = reinterpret_cast<void*>(std::uintptr_t{0x1000});
  EXPECT_DEATH(
      {
        Status status;
        hbind_orvane_core_fn_method_session_reset(small, status.ptr());
      },
      "Session handle expected, but the pointer is not a live handle");
  EXPECT_DEATH(hbind_orvane_core_fn_clone_bufferplanner(small, nullptr),
               "BufferPlanner handle expected, but the pointer is not a live handle");
}

// The allocator hands a freed session's block to the next session at once
// (glibc does); the stale handle must still be refused rather than run on,
// or free, the new session.
TEST(FfiHandlesDeathTest, StaleHandleIsRefusedAfterANewSessionTakesItsBlock) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        void* stale = new_session();
        hbind_orvane_core_fn_free_session(stale, nullptr);
        void* fresh = new_session();
        Status status;
        hbind_orvane_core_fn_method_session_reset(stale, status.ptr());
        hbind_orvane_core_fn_free_session(fresh, nullptr);
      },
      kFreedSession);
  EXPECT_DEATH(
      {
        void* stale = new_session();
        hbind_orvane_core_fn_free_session(stale, nullptr);
        new_session();
        hbind_orvane_core_fn_free_session(stale, nullptr);
      },
      kFreedSession);
}

}  // namespace
