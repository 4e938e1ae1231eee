// SPDX-License-Identifier: Apache-2.0
// Per-frame (rolling) vital series over the whole stored history.
//
// For a vital with minimum window F + 1, preferred window W and update step S
// (frames at fps_target), windows ending at frames F, F + S, F + 2S, ... and
// always at the last frame are estimated like the current value; accepted
// estimates are joined by straight lines and the last one is held to the end:
//   data[j] = interpolate(accepted frames, accepted values, j),  j >= first accepted
// Frames before the first accepted estimate hold NaN.
#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "state/derivation.hpp"
#include "state/rolling_windows.hpp"
#include "state/session_detail.hpp"
#include "types/numeric.hpp"

namespace orvane::session_detail {

namespace {

constexpr std::string_view kRollingNote =
    "Rolling estimate of {} with frame-wise confidence levels.";
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Frames at which windows end: F, F + S, F + 2S, ... and always the last
// frame, into `ends`.
void window_ends(std::size_t frames, std::uint64_t min_frames, std::uint64_t step,
                 std::vector<std::size_t>& ends) {
  ends.clear();
  // A zero minimum window gives no estimates at all.
  if (min_frames == 0 || min_frames > frames) return;
  for (std::size_t end = static_cast<std::size_t>(min_frames - 1);;) {
    ends.push_back(end);
    if (end == frames - 1) break;
    end = step >= frames - 1 - end ? frames - 1 : end + static_cast<std::size_t>(step);
  }
}

WaveformResult rolling_series(const SessionCore& core, const DerivationInputs& inputs,
                              const Estimates& estimates, SpectralWorkspace& workspace,
                              CallCache& cache) {
  const Derivation& derivation = *inputs.derivation;
  const float fps = core.config.fps_target;
  const std::span<const double> timestamps = core.timestamps;
  const std::size_t frames = timestamps.size();
  const std::uint64_t min_frames = seconds_to_frames(derivation.min_window_seconds, fps);
  const std::uint64_t width = seconds_to_frames(derivation.preferred_window_seconds, fps);
  const std::uint64_t step = std::max<std::uint64_t>(
      1, to_u64(round_half_away(derivation.update_interval_seconds * fps)));
  // Windows grow from the start until they reach W frames, then slide.
  const auto length_at = [&](std::size_t end) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(width, end + 1));
  };

  WaveformResult series;
  series.data.assign(frames, kNaN);
  series.confidence.assign(frames, kNaN);
  std::vector<float> positions;
  std::vector<float> values;
  std::vector<float> confidences;
  std::vector<float> unit_confidence;
  std::size_t first_accepted = frames;

  std::vector<std::size_t> ends;
  window_ends(frames, min_frames, step, ends);

  // The confidence means of all windows at once (those an earlier vital of
  // this call has not already taken), handed to the call's cache, from which
  // each window's estimate then reads its own.
  if (inputs.confidence != nullptr) {
    const std::span<const float> stored = *inputs.confidence;
    std::vector<WindowExtent> extents;
    for (const std::size_t end : ends) {
      const std::size_t length = length_at(end);
      const WindowExtent extent{end + 1 - length, length};
      if (!cache.knows_confidence_mean(stored.subspan(extent.first, extent.length))) {
        extents.push_back(extent);
      }
    }
    std::vector<float> means(extents.size());
    confidence_means(stored, extents, means);
    for (std::size_t k = 0; k < extents.size(); ++k) {
      cache.remember_confidence_mean(stored.subspan(extents[k].first, extents[k].length), means[k]);
    }
  }

  VitalWindow window;
  for (const std::size_t end : ends) {
    make_window(window, inputs, length_at(end), frames - 1 - end, timestamps, fps, unit_confidence,
                cache);
    const auto [value, conf] = estimate_vital(derivation, window, estimates, workspace, cache);
    if (derivation.min_value <= value && value <= derivation.max_value) {
      series.data[end] = value;
      series.confidence[end] = conf;
      first_accepted = std::min(first_accepted, end);
      positions.push_back(static_cast<float>(end));
      values.push_back(value);
      confidences.push_back(conf);
    }
  }

  // Bridge the gaps between accepted estimates and hold the last one.
  fill_between(positions, values, confidences, first_accepted, series.data, series.confidence);
  return series;
}

}  // namespace

std::optional<std::map<std::string, WaveformResult>> compute_rolling_vitals(
    const SessionCore& core, CallCache& cache, const Estimates& estimates,
    SpectralWorkspace& workspace) {
  const std::size_t frames = core.timestamps.size();
  if (frames == 0) return std::nullopt;
  std::map<std::string, WaveformResult> rolling;
  DerivationInputs inputs;
  for (std::size_t v = 0; v < core.vital_ids.size(); ++v) {
    const VitalDefinition& definition = *core.evaluated[v];
    // The first derivation whose every input, not just the first, covers all
    // frames: each window then lies inside every series it reads (a pressure
    // pair whose second signal started later is passed over like one whose
    // first signal did).
    if (!select_derivation(inputs, definition, 0, cache, frames, core.config.fps_target,
                           Coverage::Every)) {
      continue;
    }
    WaveformResult series = rolling_series(core, inputs, estimates, workspace, cache);
    series.unit = definition.unit;
    series.note = fill(kRollingNote, {definition.display_name});
    rolling[core.vital_ids[v]] = std::move(series);
  }
  if (rolling.empty()) return std::nullopt;
  return rolling;
}

}  // namespace orvane::session_detail
