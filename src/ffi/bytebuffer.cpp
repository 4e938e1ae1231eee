// SPDX-License-Identifier: Apache-2.0
#include "ffi/bytebuffer.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "ffi/export.hpp"
#include "types/numeric.hpp"

namespace orvane::ffi {
namespace {

// Shared by allocate and OutBuffer::grow. fatal does not return, so no caller ever sees a null or
// truncated block.
[[noreturn]] void out_of_memory(std::uint64_t size) noexcept {
  fatal("cannot allocate a byte buffer of " + std::to_string(size) + " bytes", __FILE__,
        __LINE__);
}

// Every allocation goes through here so that a size the address space cannot
// hold stops the process instead of truncating.
std::uint8_t* allocate(std::uint64_t size, bool zeroed) noexcept {
  // Only a platform with a 32-bit size_t can trip this check. There, 5 GiB would otherwise be
  // truncated by the cast to 1 GiB and silently under-allocate.
  if (size > std::numeric_limits<std::size_t>::max()) out_of_memory(size);
  void* p = zeroed ? std::calloc(static_cast<std::size_t>(size), 1)
                   : std::malloc(static_cast<std::size_t>(size));
  // A null from malloc(0) would also land here. The callers shown never pass 0: the empty cases
  // return {0, 0, nullptr} before allocating.
  if (p == nullptr) out_of_memory(size);
  return static_cast<std::uint8_t*>(p);
}

}  // namespace

// The valid buffers are those with len <= capacity and non-null data whenever capacity is
// non-zero. {0, 0, nullptr} is the valid empty form.
void check_buffer(const ByteBuffer& buf) noexcept {
  if (buf.len > buf.capacity) {
    fatal("byte buffer len " + std::to_string(buf.len) + " exceeds its capacity " +
              std::to_string(buf.capacity),
          __FILE__, __LINE__);
  }
  if (buf.data == nullptr && buf.capacity != 0) {
    fatal("byte buffer has null data but capacity " + std::to_string(buf.capacity), __FILE__,
          __LINE__);
  }
}

// Zero capacity means the buffer owns no block, so its data pointer is not passed to free.
void release_buffer(const ByteBuffer& buf) noexcept {
  if (buf.capacity != 0) std::free(buf.data);
}

ByteBuffer buffer_from(std::span<const std::uint8_t> bytes) noexcept {
  if (bytes.empty()) return ByteBuffer{0, 0, nullptr};
  std::uint8_t* data = allocate(bytes.size(), false);
  std::memcpy(data, bytes.data(), bytes.size());
  // The aggregate order is capacity, len, data, the same order release and reserve use.
  return ByteBuffer{bytes.size(), bytes.size(), data};
}

ByteBuffer buffer_from(std::string_view text) noexcept {
  return buffer_from(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

OutBuffer::~OutBuffer() { std::free(data_); }

void OutBuffer::append(const std::uint8_t* bytes, std::size_t n) {
  if (n == 0) return;
  // Comparing the free room rather than len_ + n cannot wrap, because capacity_ >= len_ always
  // holds.
  if (capacity_ - len_ < n) grow(n);
  std::memcpy(data_ + len_, bytes, n);
  len_ += n;
}

void OutBuffer::grow(std::size_t needed) {
  if (needed > std::numeric_limits<std::size_t>::max() - len_) out_of_memory(len_);
  // Worked example: with len 10 and capacity 64, appending 100 gives max(110, 128, 64) = 128. The
  // first append of 5 bytes gives 64.
  std::size_t capacity = std::max<std::size_t>({len_ + needed, capacity_ * 2, 64});
  // realloc with a null data_ acts as malloc on the first growth.
  void* p = std::realloc(data_, capacity);
  if (p == nullptr) out_of_memory(capacity);
  data_ = static_cast<std::uint8_t*>(p);
  capacity_ = capacity;
}

ByteBuffer OutBuffer::release() noexcept {
  ByteBuffer out{capacity_, len_, data_};
  // If nothing was appended, data is forced to null so the host gets the empty form check_buffer
  // accepts. The object is then left empty, so its destructor frees nothing.
  if (capacity_ == 0) out.data = nullptr;
  data_ = nullptr;
  len_ = capacity_ = 0;
  return out;
}

}  // namespace orvane::ffi

// ---- Entry points. The status is never written: misuse stops the process.

ORVANE_EXPORT ByteBuffer ffi_orvane_core_bytebuffer_alloc(std::uint64_t size,
                                                          CallStatus* /*status*/) {
  if (size == 0) return ByteBuffer{0, 0, nullptr};
  // The host gets size zero-filled bytes, with len equal to capacity.
  return ByteBuffer{size, size, orvane::ffi::allocate(size, true)};
}

ORVANE_EXPORT ByteBuffer ffi_orvane_core_bytebuffer_from_bytes(ForeignSlice bytes,
                                                               CallStatus* /*status*/) {
  // The slice's len is signed. A negative len, or null data with a non-zero len, stops the
  // process.
  if (bytes.len < 0) {
    orvane::fatal("ForeignSlice has negative len " + std::to_string(bytes.len), __FILE__,
                  __LINE__);
  }
  if (bytes.data == nullptr && bytes.len != 0) {
    orvane::fatal("ForeignSlice has null data but len " + std::to_string(bytes.len), __FILE__,
                  __LINE__);
  }
  return orvane::ffi::buffer_from(
      std::span(bytes.data, static_cast<std::size_t>(bytes.len)));
}

ORVANE_EXPORT void ffi_orvane_core_bytebuffer_free(ByteBuffer buf,
                                                   CallStatus* /*status*/) {
  orvane::ffi::check_buffer(buf);
  orvane::ffi::release_buffer(buf);
}

// Growth: at least what was asked for, and at least double the old capacity,
// so that a host appending piecewise reallocates a logarithmic number of times.
ORVANE_EXPORT ByteBuffer ffi_orvane_core_bytebuffer_reserve(ByteBuffer buf,
                                                            std::uint64_t additional,
                                                            CallStatus* /*status*/) {
  orvane::ffi::check_buffer(buf);
  // Once check_buffer has passed, len <= capacity holds, so this subtraction cannot wrap. A buffer
  // with enough room comes back unchanged and uncopied.
  if (buf.capacity - buf.len >= additional) return buf;
  if (additional > std::numeric_limits<std::uint64_t>::max() - buf.len) {
    orvane::fatal("byte buffer reserve of " + std::to_string(additional) +
                      " bytes overflows its size",
                  __FILE__, __LINE__);
  }
  const std::uint64_t wanted = buf.len + additional;
  // Doubling is skipped past half the range so that capacity * 2 cannot wrap. Worked example: len
  // 100, capacity 120 and additional 50 give max(150, 240) = 240.
  const std::uint64_t doubled =
      buf.capacity > std::numeric_limits<std::uint64_t>::max() / 2 ? wanted : buf.capacity * 2;
  const std::uint64_t capacity = std::max(wanted, doubled);
  std::uint8_t* data = orvane::ffi::allocate(capacity, false);
  // Only len bytes are copied, so the bytes past len in the new block are uninitialized. Skipping
  // the copy when len is 0 keeps a null data pointer out of memcpy.
  if (buf.len != 0) std::memcpy(data, buf.data, static_cast<std::size_t>(buf.len));
  // The old block is freed here, so the caller must drop the buffer it passed in and keep only the
  // one returned.
  orvane::ffi::release_buffer(buf);
  return ByteBuffer{capacity, buf.len, data};
}
