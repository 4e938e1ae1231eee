// SPDX-License-Identifier: Apache-2.0
// Storage of session results, passed from the result objects Python frees to
// the next Session.process.
//
// A returned SessionResult object owns its value. When Python frees one (a
// live loop drops each result before or just after the next call), its
// vectors, strings and map nodes are kept here, and the next process call
// fills them in place instead of allocating a new set: the core writes into
// a used result exactly what it writes into an empty one. Nothing is shared:
// a value is kept only once no object refers to it, and each call takes its
// own. Only small results are kept (no rolling series, a few thousand frames
// at most), and only a couple of them, so the memory held stays small.
//
// The pool is process-wide and guarded by the interpreter lock, like the
// class objects: every function here runs with it held.
#pragma once

#include "python/python.hpp"
#include "types/types.hpp"

namespace orvane::py {

// A result to fill: one that a freed result object left, or an empty one.
SessionResult take_spare_result();

// tp_dealloc of the SessionResult class: keeps the value's storage when it
// is small and the pool has room, then frees the instance.
void dealloc_session_result(PyObject* self);

}  // namespace orvane::py
