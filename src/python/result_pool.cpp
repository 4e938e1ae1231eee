// SPDX-License-Identifier: Apache-2.0
#include "python/result_pool.hpp"

#include <cstddef>
#include <utility>

#include "python/classes.hpp"

namespace orvane::py {
namespace {

// Two cover a loop that frees each result before the next call and one that
// frees it just after (`r = session.process(...)` rebinds r once the call
// has returned).
constexpr std::size_t kMaxSpares = 2;
// About two minutes at 30 frames per second: every Incremental and Windowed
// result of a session whose history is bounded; a long Global review is not
// kept.
constexpr std::size_t kMaxSpareFrames = 4096;

// A fixed set of slots, so that keeping a value allocates nothing. Never
// destroyed: result objects may still be freed while the process ends,
// after static destructors would have run.
struct Pool {
  SessionResult spares[kMaxSpares];
  std::size_t count = 0;
};

Pool& pool() {
  static auto* const instance = new Pool();
  return *instance;
}

bool small(const SessionResult& r) {
  if (r.rolling_vitals || r.timestamp.capacity() > kMaxSpareFrames) return false;
  if (r.face && r.face->coordinates.capacity() > kMaxSpareFrames) return false;
  for (const auto& [id, w] : r.waveforms) {
    if (w.data.capacity() > kMaxSpareFrames || w.confidence.capacity() > kMaxSpareFrames) {
      return false;
    }
  }
  return true;
}

}  // namespace

SessionResult take_spare_result() {
  Pool& p = pool();
  if (p.count == 0) return {};
  return std::move(p.spares[--p.count]);
}

void dealloc_session_result(PyObject* self) {
  SessionResult& value = value_of<SessionResult>(self);
  Pool& p = pool();
  if (p.count < kMaxSpares && small(value)) p.spares[p.count++] = std::move(value);
  dealloc_instance<SessionResult>(self);
}

}  // namespace orvane::py
