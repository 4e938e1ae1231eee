// SPDX-License-Identifier: Apache-2.0
// Pieces shared by the session's source files: the frame-rate rule, the note
// formatter, the current vital estimates and their assembly, and the rolling
// series. The per-call cache (call_cache.hpp) and the derivation rules
// (derivation.hpp) have their own headers.
//
// Frame rate of a run of k capture times t_0 .. t_(k-1) (seconds):
//   fs = (k - 1) / (t_(k-1) - t_0)  Hz, in single precision,
// or the nominal fps_target when k < 2 or the span is not positive.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "signal/fft.hpp"
#include "state/call_cache.hpp"
#include "state/derivation.hpp"
#include "state/session.hpp"
#include "types/types.hpp"

namespace orvane::session_detail {

// The session's state machine without its lock; Session wraps each call in
// its mutex. Tests drive these directly to inspect the stored state.
SessionCore make_core(SessionConfig config);
SessionResult process_core(SessionCore& core, const SessionInput& input, const WaveformMode& mode);
// The same into `result`, reusing its storage (see assign_sorted), working
// in `scratch`.
void process_core(SessionCore& core, const SessionInput& input, const WaveformMode& mode,
                  SessionResult& result, CallScratch& scratch);
void reset_core(SessionCore& core);

// The calling thread's call storage.
CallScratch& call_scratch();

// Frame rate (Hz) of the capture times, or `fallback` (Hz) when they cannot
// give one (fewer than two, or a span that is not positive).
float frame_rate(std::span<const double> timestamps, float fallback);

// Replaces each "{}" of `text` in turn by the next argument.
std::string fill(std::string_view text, std::initializer_list<std::string_view> args);

// The current estimate of every configured vital, in evaluation order, into
// scratch.estimates.
void estimate_vitals(const SessionCore& core, CallCache& cache, bool global,
                     SpectralWorkspace& workspace, CallScratch& scratch);

// `vitals` of the result: unit and note for every estimated vital, written
// over what `vitals` held (see assign_sorted).
void assemble_vitals(const SessionCore& core, const Estimates& estimates, bool global,
                     std::map<std::string, VitalResult>& vitals, CallScratch& scratch);

inline const std::string& source_id(const ResultText& text) { return text.id; }
inline const std::string& source_id(const ReturnedWaveform& waveform) { return waveform.text.id; }

// Map nodes taken out of results, for later entries to reuse.
template <typename Value>
using SpareNodes = std::vector<typename std::map<std::string, Value>::node_type>;

// Makes `out` hold one entry per element of `sources` (sorted by id, ids
// unique) for which fill(source, value) returns true, and nothing else.
// Entries whose id `out` already holds are filled in place, entries that
// leave are kept in `spare` (up to kMaxSpareNodes) and new ones take a spare
// node first: a result refilled call after call keeps its nodes and the
// capacity of every string and vector in them, even when a vital comes and
// goes, and nothing is allocated.
inline constexpr std::size_t kMaxSpareNodes = 32;
template <typename Value, typename Source, typename Fill>
void assign_sorted(std::map<std::string, Value>& out, std::span<const Source> sources,
                   SpareNodes<Value>& spare, Fill&& fill) {
  const auto take_out = [&](typename std::map<std::string, Value>::iterator at) {
    const auto next = std::next(at);
    if (spare.size() < kMaxSpareNodes) {
      if (spare.capacity() == 0) spare.reserve(kMaxSpareNodes);
      spare.push_back(out.extract(at));
    } else {
      out.erase(at);
    }
    return next;
  };
  auto it = out.begin();
  for (const Source& source : sources) {
    const std::string& id = source_id(source);
    while (it != out.end() && it->first < id) it = take_out(it);
    if (it == out.end() || it->first != id) {
      if (spare.empty()) {
        it = out.emplace_hint(it, id, Value{});
      } else {
        auto node = std::move(spare.back());
        spare.pop_back();
        node.key() = id;
        it = out.insert(it, std::move(node));
      }
    }
    it = fill(source, it->second) ? std::next(it) : take_out(it);
  }
  while (it != out.end()) it = take_out(it);
}
template <typename Value, typename Source, typename Fill>
void assign_sorted(std::map<std::string, Value>& out, const std::vector<Source>& sources,
                   SpareNodes<Value>& spare, Fill&& fill) {
  assign_sorted(out, std::span<const Source>(sources), spare, std::forward<Fill>(fill));
}

// Per-frame series of every configured vital over the whole history; absent
// when none could be produced.
std::optional<std::map<std::string, WaveformResult>> compute_rolling_vitals(
    const SessionCore& core, CallCache& cache, const Estimates& estimates,
    SpectralWorkspace& workspace);

}  // namespace orvane::session_detail
