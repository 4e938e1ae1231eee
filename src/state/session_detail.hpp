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
void reset_core(SessionCore& core);

// Frame rate (Hz) of the capture times, or `fallback` (Hz) when they cannot
// give one (fewer than two, or a span that is not positive).
float frame_rate(std::span<const double> timestamps, float fallback);

// Replaces each "{}" of `text` in turn by the next argument.
std::string fill(std::string_view text, std::initializer_list<std::string_view> args);

// The current estimate of every configured vital, in evaluation order.
Estimates estimate_vitals(const SessionCore& core, CallCache& cache, bool global,
                          SpectralWorkspace& workspace);

// `vitals` of the result: unit and note for every estimated vital.
std::map<std::string, VitalResult> assemble_vitals(const SessionCore& core,
                                                   const Estimates& estimates, bool global);

// Per-frame series of every configured vital over the whole history; absent
// when none could be produced.
std::optional<std::map<std::string, WaveformResult>> compute_rolling_vitals(
    const SessionCore& core, CallCache& cache, const Estimates& estimates,
    SpectralWorkspace& workspace);

}  // namespace orvane::session_detail
