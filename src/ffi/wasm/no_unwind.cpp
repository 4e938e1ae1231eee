// SPDX-License-Identifier: Apache-2.0
// WebAssembly without exception handling: the C++ runtime of this target has
// no unwinder, so a throw has nowhere to go. The library throws nothing on any
// input; a throw from the standard library (an allocation that cannot be met,
// a length beyond its limit) is a broken invariant, which everywhere else ends
// the process with a message on standard error. It does here too: the module
// traps, and the host sees the message and a WebAssembly RuntimeError.
#include <cstddef>
#include <cstdlib>

#include "types/numeric.hpp"

extern "C" void* __cxa_allocate_exception(std::size_t size) noexcept {
  void* p = std::malloc(size);
  if (p == nullptr) orvane::fatal("cannot allocate an exception", __FILE__, __LINE__);
  return p;
}

extern "C" [[noreturn]] void __cxa_throw(void* /*thrown*/, void* /*type*/,
                                         void (* /*destructor*/)(void*)) {
  orvane::fatal("C++ exception thrown in a build without exception handling", __FILE__, __LINE__);
}
