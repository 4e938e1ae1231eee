// SPDX-License-Identifier: Apache-2.0
// The lock a Session serialises process and reset on.
//
// A WebAssembly build without threads (ORVANE_SINGLE_THREADED) has no
// std::mutex in its C++ runtime, and nothing there could ever wait on one:
// one caller runs at a time by construction. It gets a lock that does
// nothing. Every other build uses the real mutex.
#pragma once

#if defined(ORVANE_SINGLE_THREADED) && ORVANE_SINGLE_THREADED
namespace orvane {
struct Lock {
  void lock() noexcept {}
  void unlock() noexcept {}
};
}  // namespace orvane
#else
#include <mutex>
namespace orvane {
using Lock = std::mutex;
}  // namespace orvane
#endif
