// SPDX-License-Identifier: Apache-2.0
// Counted object handles.
//
// One heap block holds an atomic reference count followed by the object. The
// block starts with one reference; clone adds one, release drops one, and the
// release that drops the last one destroys the object and frees the block,
// on whichever thread that happens.
//
// The handle the host holds is not the block's address but a ticket into a
// table of live objects: a slot index, the slot's generation and a fixed
// mark, in one pointer-sized value. Every use looks the ticket up, so
//   - a pointer that never was a handle (a small integer, a stray address)
//     lacks the mark or names no slot, and is never dereferenced;
//   - a handle used after its last free (freed twice, or a method called on
//     it) finds its slot a generation further on, even when the allocator has
//     already handed the freed block to a new object, whose handle differs;
//   - a handle of the other type finds the other type's tag in its slot;
// and each ends in the documented abort with a message naming the misuse,
// instead of running on a foreign or destroyed object. A slot's generation
// wraps after 2^24 reuses (2^12 on 32-bit targets), the one way a stale
// handle could pass.
//
// Lookups take no lock: slots live in chunks that are never freed, and their
// fields are atomics. Adding and removing entries (constructors and last
// frees) take the table's mutex. Each program has its own table: the C ABI
// library's is private to it, and a handle is only good in the library that
// made it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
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

// Why a handle failed its lookup.
enum class HandleFault : std::uint8_t { None, NotAHandle, Freed, OtherType };

// Ends the process: `handle` was given as a T but failed its lookup.
template <class T>
[[noreturn]] void handle_misuse(HandleFault fault, std::uint64_t tag, const char* file,
                                int line) noexcept {
  std::string what = std::string(HandleKind<T>::name) + " handle ";
  if (fault == HandleFault::Freed) {
    what += "used after its last reference was freed (freed twice, or used after the free)";
  } else if (fault == HandleFault::OtherType && tag == HandleKind<orvane::Session>::tag()) {
    what += "expected, but a Session handle was given";
  } else if (fault == HandleFault::OtherType && tag == HandleKind<orvane::BufferPlanner>::tag()) {
    what += "expected, but a BufferPlanner handle was given";
  } else {
    what += "expected, but the pointer is not a live handle";
  }
  fatal(what, file, line);
}

// The program's live handles (see the top of this file).
class HandleTable {
 public:
  // Never destroyed: a host may free its handles from its own exit handlers.
  static HandleTable& instance() noexcept {
    static HandleTable* const table = new HandleTable;
    return *table;
  }

  // A new entry for `object` of type `tag`; returns its handle.
  void* add(std::uint64_t tag, void* object) {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::uint64_t index;
    if (!free_.empty()) {
      // Oldest free slot first, so that generations advance evenly.
      index = free_.front();
      free_.pop_front();
    } else {
      index = used_.load(std::memory_order_relaxed);
      if (index >= kSlots) fatal("too many live object handles", __FILE__, __LINE__);
      if (index % kChunkSlots == 0) {
        chunks_[index / kChunkSlots].store(new Slot[kChunkSlots], std::memory_order_release);
      }
      used_.store(index + 1, std::memory_order_release);
    }
    Slot& slot = slot_at(index);
    slot.object.store(object, std::memory_order_relaxed);
    slot.tag.store(tag, std::memory_order_release);
    return encode(index, slot.generation.load(std::memory_order_relaxed));
  }

  // The object of a live handle whose slot carries `tag`; otherwise the
  // fault, and `found` the tag the slot carries.
  void* find(void* handle, std::uint64_t tag, HandleFault& fault,
             std::uint64_t& found) const noexcept {
    const auto bits = reinterpret_cast<std::uintptr_t>(handle);
    const std::uint64_t index = bits & kIndexMask;
    fault = HandleFault::NotAHandle;
    found = 0;
    if ((bits >> kMarkShift) != kMark) return nullptr;
    if (index >= used_.load(std::memory_order_acquire)) return nullptr;
    const Slot& slot = slot_at(index);
    if (slot.generation.load(std::memory_order_acquire) != generation_of(bits)) {
      fault = HandleFault::Freed;
      return nullptr;
    }
    found = slot.tag.load(std::memory_order_acquire);
    if (found != tag) {
      fault = found == 0 ? HandleFault::NotAHandle : HandleFault::OtherType;
      return nullptr;
    }
    fault = HandleFault::None;
    return slot.object.load(std::memory_order_relaxed);
  }

  // Ends a live handle's entry: every later use of it finds it freed.
  void remove(void* handle) noexcept {
    const auto bits = reinterpret_cast<std::uintptr_t>(handle);
    const std::uint64_t index = bits & kIndexMask;
    const std::lock_guard<std::mutex> lock(mutex_);
    Slot& slot = slot_at(index);
    slot.tag.store(0, std::memory_order_relaxed);
    slot.object.store(nullptr, std::memory_order_relaxed);
    slot.generation.store((generation_of(bits) + 1) & kGenerationMask,
                          std::memory_order_release);
    free_.push_back(index);
  }

 private:
  // Index and generation bits of a handle, and its mark in the rest:
  // 24 + 24 + 16 bits on 64-bit targets, 16 + 12 + 4 on 32-bit ones. The
  // mark is never all zero, so no handle is null or a small integer.
  static constexpr unsigned kPointerBits = sizeof(std::uintptr_t) * 8;
  static constexpr unsigned kIndexBits = kPointerBits == 64 ? 24 : 16;
  static constexpr unsigned kGenerationBits = kPointerBits == 64 ? 24 : 12;
  static constexpr unsigned kMarkShift = kIndexBits + kGenerationBits;
  static constexpr std::uintptr_t kMark = kPointerBits == 64 ? 0x4f52 : 0xa;
  static constexpr std::uint64_t kIndexMask = (std::uint64_t{1} << kIndexBits) - 1;
  static constexpr std::uint64_t kGenerationMask = (std::uint64_t{1} << kGenerationBits) - 1;
  static constexpr std::uint64_t kSlots = std::uint64_t{1} << kIndexBits;
  static constexpr std::uint64_t kChunkSlots = 4096;

  struct Slot {
    std::atomic<std::uint64_t> generation{0};  // of the current or next entry
    std::atomic<std::uint64_t> tag{0};         // 0 while free
    std::atomic<void*> object{nullptr};
  };

  static std::uint64_t generation_of(std::uintptr_t bits) noexcept {
    return (static_cast<std::uint64_t>(bits) >> kIndexBits) & kGenerationMask;
  }
  static void* encode(std::uint64_t index, std::uint64_t generation) noexcept {
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(
        (std::uint64_t{kMark} << kMarkShift) | (generation << kIndexBits) | index));
  }
  Slot& slot_at(std::uint64_t index) const noexcept {
    return chunks_[index / kChunkSlots].load(std::memory_order_acquire)[index % kChunkSlots];
  }

  std::mutex mutex_;
  std::deque<std::uint64_t> free_;   // guarded by mutex_
  std::atomic<std::uint64_t> used_{0};  // slots ever taken
  // Chunks are never freed (a slot outlives every handle that names it); the
  // table lives until the program ends.
  std::atomic<Slot*> chunks_[kSlots / kChunkSlots] = {};
};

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
    void* object;
    try {
      object = ::new (static_cast<char*>(block) + kObjectOffset) T(std::forward<A>(args)...);
    } catch (...) {
      count->~Count();
      ::operator delete(block, std::align_val_t{kAlign});
      throw;
    }
    return HandleTable::instance().add(HandleKind<T>::tag(), object);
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
    T* object = checked(handle);
    Count& count = count_at(object);
    // acq_rel: every use of the object through other references happens
    // before the destruction below.
    if (count.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // The entry goes first: from here on any use of the handle is refused.
    HandleTable::instance().remove(handle);
    object->~T();
    count.~Count();
    ::operator delete(static_cast<void*>(&count), std::align_val_t{kAlign});
  }

  static T& object(void* handle) noexcept { return *checked(handle); }

  // Current number of references (for diagnostics; racy by nature).
  static std::uint64_t references(void* handle) noexcept {
    return count_of(handle).load(std::memory_order_relaxed);
  }

 private:
  using Count = std::atomic<std::uint64_t>;
  static constexpr std::size_t kAlign = std::max(alignof(T), alignof(Count));
  static constexpr std::size_t kObjectOffset = (sizeof(Count) + kAlign - 1) / kAlign * kAlign;

  // The object of a live handle of type T; anything else ends the process.
  static T* checked(void* handle) noexcept {
    if (handle == nullptr) fatal("assertion failed: !ptr.is_null()", __FILE__, __LINE__);
    HandleFault fault;
    std::uint64_t tag;
    void* object = HandleTable::instance().find(handle, HandleKind<T>::tag(), fault, tag);
    if (fault != HandleFault::None) handle_misuse<T>(fault, tag, __FILE__, __LINE__);
    return std::launder(static_cast<T*>(object));
  }

  static Count& count_at(T* object) noexcept {
    return *std::launder(
        reinterpret_cast<Count*>(reinterpret_cast<char*>(object) - kObjectOffset));
  }

  static Count& count_of(void* handle) noexcept { return count_at(checked(handle)); }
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
