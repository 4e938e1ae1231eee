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
#include "state/rolling_windows.hpp"
#include "state/session_detail.hpp"
#include "types/numeric.hpp"

namespace orvane::session_detail {

namespace {

// Frames a derivation's window spans: its preferred width, or the whole
// history under Global, never more than its inputs hold.
std::size_t window_width(const DerivationInputs& inputs, bool global, float fps) {
  if (global) return inputs.held;
  return static_cast<std::size_t>(std::min<std::uint64_t>(
      inputs.held, seconds_to_frames(inputs.derivation->preferred_window_seconds, fps)));
}

// The confidence means of every vital's first-choice window, handed to the
// call's cache before any vital is estimated, so that make_window finds
// them there. A mean is one chain of dependent additions; summed vital after
// vital the chains run one after the other, while summed here the windows
// run side by side (rolling_windows.hpp), each still in its own order. A
// vital that falls back to a later derivation sums that window alone.
void prefetch_confidence_means(const SessionCore& core, CallCache& cache, bool global,
                               CallScratch& scratch) {
  const float fps = core.config.fps_target;
  const std::size_t frames = core.timestamps.size();
  DerivationInputs& inputs = scratch.inputs;
  std::vector<std::span<const float>>& wanted = scratch.mean_windows;
  wanted.clear();
  for (std::size_t v = 0; v < core.vital_ids.size(); ++v) {
    if (!select_derivation(inputs, *core.evaluated[v], 0, cache, frames, fps, Coverage::Newest) ||
        inputs.confidence == nullptr) {
      continue;
    }
    const std::span<const float> series = *inputs.confidence;
    const std::span<const float> window =
        series.last(std::min(window_width(inputs, global, fps), series.size()));
    // Vitals that read the same window share its sum.
    const auto same = [&](std::span<const float> w) {
      return w.data() == window.data() && w.size() == window.size();
    };
    if (window.empty() || cache.knows_confidence_mean(window) ||
        std::any_of(wanted.begin(), wanted.end(), same)) {
      continue;
    }
    wanted.push_back(window);
  }
  scratch.means.resize(wanted.size());
  confidence_means(wanted, scratch.means);
  for (std::size_t k = 0; k < wanted.size(); ++k) {
    cache.remember_confidence_mean(wanted[k], scratch.means[k]);
  }
}

}  // namespace

void estimate_vitals(const SessionCore& core, CallCache& cache, bool global,
                     SpectralWorkspace& workspace, CallScratch& scratch) {
  Estimates& estimates = scratch.estimates;
  estimates.clear();
  const float fps = core.config.fps_target;
  const std::size_t frames = core.timestamps.size();
  DerivationInputs& inputs = scratch.inputs;
  prefetch_confidence_means(core, cache, global, scratch);

  for (std::size_t v = 0; v < core.vital_ids.size(); ++v) {
    const std::string& id = core.vital_ids[v];
    for (std::size_t from = 0;;) {
      if (!select_derivation(inputs, *core.evaluated[v], from, cache, frames, fps,
                             Coverage::Newest)) {
        break;
      }
      from = inputs.index + 1;
      const Derivation& derivation = *inputs.derivation;
      const std::size_t width = window_width(inputs, global, fps);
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
