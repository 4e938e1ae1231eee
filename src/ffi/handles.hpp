// SPDX-License-Identifier: Apache-2.0
// Counted object handles.
//
// One heap block holds an atomic reference count and a type tag followed by
// the object; a handle is the address of the object inside the block, so it
// stays one opaque pointer for the host while the count and the tag sit at
// fixed distances before it. The block starts with one reference; clone adds
// one, release drops one, and the release that drops the last one destroys
// the object and frees the block, on whichever thread that happens.
//
// The tag names the handle's type and is checked on every use; destruction
// overwrites it. A handle of the other type, a handle used after its last
// free (freed twice, or a method called on it) or a pointer that was never a
// handle therefore ends in the documented abort with a message naming the
// misuse, instead of running on a foreign or destroyed object. Reading the
// tag of a freed block is itself a read of freed memory, so this is a best
// effort for release builds: it holds until the allocator hands the block to
// a new object of the same type (an AddressSanitizer build reports the read).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <utility>

#include "types/numeric.hpp"

namespace orvane {
class Session;
class BufferPlanner;
}  // namespace orvane

namespace orvane::ffi {

// The tag and the name (for messages) of each handle type. Fixed values, so
// that the C ABI library and a program linking it read the same tags; other
// types (test probes) get a tag unique within their program.
template <class T>
struct HandleKind {
  static constexpr const char* name = "object";
  static std::uint64_t tag() noexcept {
    static const char anchor = 0;
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&anchor));
  }
};

template <>
struct HandleKind<orvane::Session> {
  static constexpr const char* name = "Session";
  static constexpr std::uint64_t tag() noexcept { return 0x4f52564e53455353u; }
};

template <>
struct HandleKind<orvane::BufferPlanner> {
  static constexpr const char* name = "BufferPlanner";
  static constexpr std::uint64_t tag() noexcept { return 0x4f52564e504c414eu; }
};

// Written over a tag when its object is destroyed.
inline constexpr std::uint64_t kFreedHandleTag = 0x4f52564e46524545u;

// Ends the process: `handle` was given as a T but carries `tag`.
template <class T>
[[noreturn]] void handle_misuse(std::uint64_t tag, const char* file, int line) noexcept {
  std::string what = std::string(HandleKind<T>::name) + " handle ";
  if (tag == kFreedHandleTag) {
    what += "used after its last reference was freed (freed twice, or used after the free)";
  } else if (tag == HandleKind<orvane::Session>::tag()) {
    what += "expected, but a Session handle was given";
  } else if (tag == HandleKind<orvane::BufferPlanner>::tag()) {
    what += "expected, but a BufferPlanner handle was given";
  } else {
    what += "expected, but the pointer is not a live handle";
  }
  fatal(what, file, line);
}

template <class T>
class Counted {
 public:
  // Far below the wrap-around point: a count that reaches it is a host bug
  // (a clone loop without frees), and wrapping would free a live object.
  static constexpr std::uint64_t kMaxReferences = std::numeric_limits<std::int64_t>::max();

  // A new object with one reference; returns its handle.
  template <class... A>
  static void* create(A&&... args) {
    void* block = ::operator new(kObjectOffset + sizeof(T), std::align_val_t{kAlign});
    auto* count = ::new (block) Count(1);
    auto* tag = ::new (static_cast<char*>(block) + kTagOffset) Tag(HandleKind<T>::tag());
    try {
      return ::new (static_cast<char*>(block) + kObjectOffset) T(std::forward<A>(args)...);
    } catch (...) {
      tag->~Tag();
      count->~Count();
      ::operator delete(block, std::align_val_t{kAlign});
      throw;
    }
  }

  // One more reference to the same object; returns the same handle.
  static void* clone(void* handle) noexcept {
    const std::uint64_t before = count_of(handle).fetch_add(1, std::memory_order_relaxed);
    if (before >= kMaxReferences) {
      fatal("object handle reference count overflow", __FILE__, __LINE__);
    }
    return handle;
  }

  // Drops one reference; the last one destroys the object.
  static void release(void* handle) noexcept {
    Count& count = count_of(handle);
    // acq_rel: every use of the object through other references happens
    // before the destruction below.
    if (count.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    object(handle).~T();
    // An atomic store, which the compiler keeps although the block is freed
    // next: later misuse of the handle must find it.
    Tag& tag = tag_of(handle);
    tag.store(kFreedHandleTag, std::memory_order_relaxed);
    tag.~Tag();
    count.~Count();
    ::operator delete(static_cast<void*>(&count), std::align_val_t{kAlign});
  }

  static T& object(void* handle) noexcept {
    check_handle(handle);
    return *std::launder(static_cast<T*>(handle));
  }

  // Current number of references (for diagnostics; racy by nature).
  static std::uint64_t references(void* handle) noexcept {
    return count_of(handle).load(std::memory_order_relaxed);
  }

 private:
  using Count = std::atomic<std::uint64_t>;
  using Tag = std::atomic<std::uint64_t>;
  static constexpr std::size_t kAlign = std::max(alignof(T), alignof(Count));
  // The tag sits right before the object, at the same distance from a handle
  // of any type, and at least 40 bytes into the block: past the words that
  // common allocators write into a block they have taken back, so that a
  // freed handle is usually still recognised as freed.
  static constexpr std::size_t kObjectOffset = (48 + kAlign - 1) / kAlign * kAlign;
  static constexpr std::size_t kTagOffset = kObjectOffset - sizeof(Tag);

  static void check_not_null(void* handle) noexcept {
    if (handle == nullptr) fatal("assertion failed: !ptr.is_null()", __FILE__, __LINE__);
  }

  static Tag& tag_of(void* handle) noexcept {
    return *std::launder(
        reinterpret_cast<Tag*>(static_cast<char*>(handle) - kObjectOffset + kTagOffset));
  }

  static void check_handle(void* handle) noexcept {
    check_not_null(handle);
    const std::uint64_t tag = tag_of(handle).load(std::memory_order_relaxed);
    if (tag != HandleKind<T>::tag()) handle_misuse<T>(tag, __FILE__, __LINE__);
  }

  static Count& count_of(void* handle) noexcept {
    check_handle(handle);
    return *std::launder(reinterpret_cast<Count*>(static_cast<char*>(handle) - kObjectOffset));
  }
};

// The reference a method call consumes: taken on entry, released when the
// call ends, whatever path it takes.
template <class T>
class ConsumedRef {
 public:
  explicit ConsumedRef(void* handle) noexcept
      : handle_(handle), object_(Counted<T>::object(handle)) {}
  ~ConsumedRef() { Counted<T>::release(handle_); }
  ConsumedRef(const ConsumedRef&) = delete;
  ConsumedRef& operator=(const ConsumedRef&) = delete;

  T& get() const noexcept { return object_; }

 private:
  void* handle_;
  T& object_;
};

}  // namespace orvane::ffi
