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

namespace {

constexpr std::string_view kLatestVitalNote =
    "Latest estimate of {} with confidence score using {}.";
constexpr std::string_view kGlobalVitalNote =
    "Global estimate of {} with confidence score using {}.";

}  // namespace

Estimates estimate_vitals(const SessionCore& core, CallCache& cache, bool global,
                          SpectralWorkspace& workspace) {
  Estimates estimates;
  const float fps = core.config.fps_target;
  const std::size_t frames = core.timestamps.size();
  VitalWindow window;
  std::vector<float> unit_confidence;  // stands in for a missing confidence series

  for (const std::string& id : core.vital_ids) {
    const auto definition = core.definitions.find(id);
    if (definition == core.definitions.end()) continue;
    for (std::size_t from = 0;;) {
      const std::optional<DerivationInputs> inputs =
          select_derivation(definition->second, from, cache, frames, fps, Coverage::Newest);
      if (!inputs) break;
      from = inputs->index + 1;
      const Derivation& derivation = *inputs->derivation;
      const std::size_t width =
          global ? inputs->held
                 : static_cast<std::size_t>(std::min<std::uint64_t>(
                       inputs->held, seconds_to_frames(derivation.preferred_window_seconds, fps)));
      make_window(window, *inputs, width, 0, core.timestamps, fps, unit_confidence, cache);
      const Estimate estimate = estimate_vital(derivation, window, estimates, workspace, cache);
      if (derivation.min_value <= estimate.value && estimate.value <= derivation.max_value) {
        estimates[id] = estimate;
        break;
      }
    }
  }
  return estimates;
}

std::map<std::string, VitalResult> assemble_vitals(const SessionCore& core,
                                                   const Estimates& estimates, bool global) {
  std::map<std::string, VitalResult> vitals;
  for (const std::string& id : core.vital_ids) {
    const auto estimate = estimates.find(id);
    const auto definition = core.definitions.find(id);
    if (estimate == estimates.end() || definition == core.definitions.end()) continue;
    VitalResult result;
    result.value = estimate->second.value;
    result.confidence = estimate->second.confidence;
    result.unit = definition->second.unit;
    result.note = fill(global ? kGlobalVitalNote : kLatestVitalNote,
                       {definition->second.display_name, core.config.model_name});
    vitals[id] = std::move(result);
  }
  return vitals;
}

}  // namespace orvane::session_detail
