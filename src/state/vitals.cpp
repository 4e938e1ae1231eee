// SPDX-License-Identifier: Apache-2.0
// Current vital estimates of one call and their assembly into the result.
//
// Each vital walks its derivations in catalogue order. A derivation runs when
// every input signal is held with at least min_window_seconds * fps_target
// samples; it reads the newest preferred_window_seconds * fps_target samples
// (the whole history under Global) and is accepted when its value lies in
// [min_value, max_value]. Later derivations are then not tried.
#include <algorithm>

#include "state/derivation.hpp"
#include "state/session_detail.hpp"
#include "types/numeric.hpp"

namespace orvane::session_detail {

void estimate_vitals(const SessionCore& core, CallCache& cache, bool global,
                     SpectralWorkspace& workspace, CallScratch& scratch) {
  Estimates& estimates = scratch.estimates;
  estimates.clear();
  const float fps = core.config.fps_target;
  const std::size_t frames = core.timestamps.size();
  DerivationInputs& inputs = scratch.inputs;

  for (std::size_t v = 0; v < core.vital_ids.size(); ++v) {
    const std::string& id = core.vital_ids[v];
    for (std::size_t from = 0;;) {
      if (!select_derivation(inputs, *core.evaluated[v], from, cache, frames, fps,
                             Coverage::Newest)) {
        break;
      }
      from = inputs.index + 1;
      const Derivation& derivation = *inputs.derivation;
      const std::size_t width =
          global ? inputs.held
                 : static_cast<std::size_t>(std::min<std::uint64_t>(
                       inputs.held, seconds_to_frames(derivation.preferred_window_seconds, fps)));
      make_window(scratch.window, inputs, width, 0, core.timestamps, fps, scratch.unit_confidence,
                  cache);
      const Estimate estimate =
          estimate_vital(derivation, scratch.window, estimates, workspace, cache);
      if (derivation.min_value <= estimate.value && estimate.value <= derivation.max_value) {
        estimates.set(id, estimate);
        break;
      }
    }
  }
}

void assemble_vitals(const SessionCore& core, const Estimates& estimates, bool global,
                     std::map<std::string, VitalResult>& vitals, CallScratch& scratch) {
  assign_sorted(vitals, core.vital_texts, scratch.spare_vitals,
                [&](const ResultText& text, VitalResult& result) {
                  const auto estimate = estimates.find(text.id);
                  if (estimate == estimates.end()) return false;
                  result.value = estimate->second.value;
                  result.confidence = estimate->second.confidence;
                  result.unit = text.unit;
                  result.note = global ? text.global_note : text.latest_note;
                  return true;
                });
}

}  // namespace orvane::session_detail
