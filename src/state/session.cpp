// SPDX-License-Identifier: Apache-2.0
// Session construction, the processing of one batch, and reset.
//
// A batch is validated, merged into the stored history (frames already held
// are recognised by timestamp and averaged), the history is trimmed to sixty
// seconds at fps_target unless the caller asks for Global results, vitals are
// estimated, and the result covers the frames that the WaveformMode selects.
#include "state/session.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "signal/filters.hpp"
#include "state/session_detail.hpp"
#include "types/numeric.hpp"

namespace orvane {

using session_detail::assign_sorted;
using session_detail::CallCache;
using session_detail::fill;
using session_detail::frame_rate;

namespace {

constexpr float kHistorySeconds = 60.0f;
constexpr float kDefaultDetrendCutoffHz = 0.5f;
constexpr float kDefaultSmoothingCutoffHz = 3.0f;

constexpr std::string_view kFaceCoordinatesMismatch =
    "Length mismatch: face.coordinates has length {}, expected {}";
constexpr std::string_view kFaceConfidenceMismatch =
    "Length mismatch: face.confidence has length {}, expected {}";
constexpr std::string_view kSignalDataMismatch =
    "Length mismatch: signals[{}].data has length {}, expected {}";
constexpr std::string_view kSignalConfidenceMismatch =
    "Length mismatch: signals[{}].confidence has length {}, expected {}";

constexpr std::string_view kLatestWaveformNote =
    "Latest estimate of {} with frame-wise confidence scores using {}.";
constexpr std::string_view kGlobalWaveformNote =
    "Global estimate of {} with frame-wise confidence scores using {}.";
constexpr std::string_view kLatestVitalNote =
    "Latest estimate of {} with confidence score using {}.";
constexpr std::string_view kGlobalVitalNote =
    "Global estimate of {} with confidence score using {}.";

std::uint8_t first_stage(const VitalDefinition& definition) {
  return definition.derivations.empty() ? 0 : definition.derivations.front().stage;
}

// The first per-frame list whose length differs from the batch's timestamp
// count, as the text the caller receives; nothing when the batch is sound.
std::optional<std::string> find_length_mismatch(const SessionInput& input) {
  const std::string expected = std::to_string(input.timestamp.size());
  auto mismatch = [&](std::size_t length) {
    return length == input.timestamp.size() ? std::optional<std::string>{}
                                            : std::optional<std::string>{std::to_string(length)};
  };
  if (input.face) {
    if (auto got = mismatch(input.face->coordinates.size())) {
      return fill(kFaceCoordinatesMismatch, {*got, expected});
    }
    if (auto got = mismatch(input.face->confidence.size())) {
      return fill(kFaceConfidenceMismatch, {*got, expected});
    }
  }
  for (const auto& [key, signal] : input.signals) {
    if (auto got = mismatch(signal.data.size())) {
      return fill(kSignalDataMismatch, {key, *got, expected});
    }
    if (auto got = mismatch(signal.confidence.size())) {
      return fill(kSignalConfidenceMismatch, {key, *got, expected});
    }
  }
  return std::nullopt;
}

// Appends the batch's frames that are newer than the stored ones and returns
// how many leading batch frames the session already held.
std::uint64_t merge_timestamps(SessionCore& core, const std::vector<double>& batch) {
  if (core.timestamps.empty()) {
    core.timestamps.append(batch);
    return 0;
  }
  // A frame is new only when it lies clearly past the newest stored one;
  // hosts re-send frames with slightly jittered times. Everything after the
  // first new frame is appended as it comes, in whatever order.
  const double newest = core.timestamps.back();
  std::size_t first_new = 0;
  while (first_new < batch.size() && !(batch[first_new] > newest + kTimestampTolerance)) {
    ++first_new;
  }
  core.timestamps.append(std::span<const double>(batch).subspan(first_new));
  return first_new;
}

// The stored series of `id`, made empty on first use.
Series& series_of(std::map<std::string, Series, std::less<>>& all, std::string_view id) {
  const auto it = all.find(id);
  return it != all.end() ? it->second : all.emplace(std::string(id), Series{}).first->second;
}

void merge_signals(SessionCore& core, const SessionInput& input, std::uint64_t overlap,
                   std::vector<std::string_view>& pushed) {  // canonical ids already fed
  pushed.clear();
  for (const auto& [key, signal] : input.signals) {
    // Aliases share the canonical id's series, so "ppg" and "ppg_waveform"
    // feed one history.
    const std::optional<std::string_view> canonical = canonical_vital_id(key);
    const std::string_view id = canonical ? *canonical : std::string_view(key);
    // A second key of the same id describes the same frames as the first one,
    // which has just stored them: merging all of its values keeps one entry
    // per frame instead of appending the batch a second time.
    const bool repeated = std::find(pushed.begin(), pushed.end(), id) != pushed.end();
    const std::uint64_t held = repeated ? input.timestamp.size() : overlap;
    series_of(core.signal_series, id).push(signal.data, held);
    series_of(core.confidence_series, id).push(signal.confidence, held);
    if (!repeated) pushed.push_back(id);
  }
}

void merge_faces(SessionCore& core, const SessionInput& input, std::uint64_t overlap) {
  const std::size_t n = input.timestamp.size();
  for (std::size_t i = static_cast<std::size_t>(std::min<std::uint64_t>(overlap, n)); i < n;
       ++i) {
    std::array<float, 4> box{0, 0, 0, 0};
    float confidence = 0;
    if (input.face) {
      const std::vector<float>& given = input.face->coordinates[i];
      if (given.size() >= 4) std::copy_n(given.begin(), 4, box.begin());
      confidence = input.face->confidence[i];
    }
    core.face_boxes.push_back(box);
    core.face_confidences.push_back(confidence);
  }
}

void trim_history(SessionCore& core) {
  if (core.timestamps.size() <= core.max_frames) return;
  const auto keep = static_cast<std::size_t>(core.max_frames);
  core.timestamps.keep_newest(keep);
  core.face_boxes.keep_newest(keep);
  core.face_confidences.keep_newest(keep);
  for (auto& [id, series] : core.signal_series) series.truncate_front(core.max_frames);
  for (auto& [id, series] : core.confidence_series) series.truncate_front(core.max_frames);
}

// Index of the first stored frame that the result returns.
std::size_t select_start(const SessionCore& core, const WaveformMode& mode) {
  const std::size_t stored = core.timestamps.size();
  switch (mode.kind) {
    case WaveformMode::Kind::Incremental: {
      // The first frame newer than the last one returned. Stored times need
      // not ascend, so the search runs from the oldest frame; eight times
      // are tested at once without a branch between them (a NaN time is
      // never newer), and only the group holding the first is searched.
      const double* t = core.timestamps.begin();
      const double last = core.last_emitted_timestamp;
      std::size_t i = 0;
      for (; i + 8 <= stored; i += 8) {
        bool newer = false;
        for (std::size_t k = 0; k < 8; ++k) newer |= t[i + k] > last;
        if (newer) break;
      }
      while (i < stored && !(t[i] > last)) ++i;
      return i;
    }
    case WaveformMode::Kind::Windowed: {
      const std::uint64_t window = seconds_to_frames(mode.seconds, core.config.fps_target);
      return window >= stored ? 0 : stored - static_cast<std::size_t>(window);
    }
    case WaveformMode::Kind::Global:
      return 0;
  }
  return 0;
}

// `out` = the newest min(count, len(v)) entries of v.
void assign_newest(std::vector<float>& out, std::span<const float> v, std::size_t count) {
  const std::size_t take = std::min(count, v.size());
  out.assign(v.end() - static_cast<std::ptrdiff_t>(take), v.end());
}

// A waveform's processing of its stored series `values` short of
// standardisation, and whether standardisation follows. Filters see the
// whole stored series, so that the returned frames are processed with their
// full context; a smoothed series is written to `smoothed`, a detrended one
// (without smoothing) to the call's scratch, where the next waveform
// overwrites it.
struct Processing {
  std::span<const float> series;
  bool standardize = false;
};
Processing process_stored(std::span<const float> values, const WaveformSpec& spec, float fps_all,
                          CallCache& cache, CallScratch& scratch, std::vector<float>& smoothed) {
  if (values.size() < seconds_to_frames(spec.min_duration_seconds, fps_all)) return {values};
  const float detrend_cutoff = spec.detrend_cutoff_hz.value_or(kDefaultDetrendCutoffHz);
  const float smoothing_cutoff = spec.smoothing_cutoff_hz.value_or(kDefaultSmoothingCutoffHz);
  const std::uint64_t window =
      moving_average_window_for_cutoff(fps_all, smoothing_cutoff, /*force_odd=*/true);
  const auto detrended = [&]() -> std::span<const float> {
    detrend(values, fps_all, detrend_cutoff, scratch.filtered, scratch.detrend);
    return scratch.filtered;
  };
  // The stored series' smoothing may be kept by the session (and shared
  // with a beat or breath detection of this call); a detrended one is not.
  const auto smooth = [&](std::span<const float> x) { return cache.average(x, window, smoothed); };
  switch (spec.processing) {
    case WaveformProcessing::None:
      return {values};
    case WaveformProcessing::Detrend:
      return {detrended()};
    case WaveformProcessing::MovingAverage:
      return {smooth(values)};
    case WaveformProcessing::Standardize:
      return {values, true};
    case WaveformProcessing::MovingAverageStandardize:
      return {smooth(values), true};
    case WaveformProcessing::DetrendMovingAverageStandardize:
      return {smooth(detrended()), true};
  }
  return {values};
}

// The newest `count` frames of every returned waveform that the session
// holds, post-processed, into scratch.waveform_data (one entry per returned
// waveform, empty for one not held). Only the returned frames are
// standardised and copied out, and the standardisations of all waveforms run
// together (standardize_newest of several series).
void process_waveforms(const SessionCore& core, CallCache& cache, float fps_all, std::size_t count,
                       CallScratch& scratch) {
  const std::size_t returned = core.waveforms.size();
  scratch.waveform_data.resize(returned);
  scratch.processed.resize(returned);
  scratch.standardize_in.clear();
  scratch.standardize_out.clear();
  for (std::size_t k = 0; k < returned; ++k) {
    const VitalDefinition& entry = *core.waveforms[k].definition;
    std::vector<float>& data = scratch.waveform_data[k];
    data.clear();
    const std::span<const float>* stored = cache.values(entry.id);
    if (stored == nullptr) continue;
    if (!entry.waveform) {
      assign_newest(data, *stored, count);
      continue;
    }
    const Processing p =
        process_stored(*stored, *entry.waveform, fps_all, cache, scratch, scratch.processed[k]);
    if (p.standardize) {
      scratch.standardize_in.push_back(p.series);
      scratch.standardize_out.push_back(&data);
    } else {
      assign_newest(data, p.series, count);
    }
  }
  standardize_newest(scratch.standardize_in, count, scratch.standardize_out);
}

void build_waveforms(const SessionCore& core, CallCache& cache, std::size_t start, bool global,
                     CallScratch& scratch, std::map<std::string, WaveformResult>& waveforms) {
  const float fps_all = frame_rate(core.timestamps, core.config.fps_target);
  process_waveforms(core, cache, fps_all, core.timestamps.size() - start, scratch);
  assign_sorted(
      waveforms, core.waveforms, scratch.spare_waveforms,
      [&](const ReturnedWaveform& waveform, WaveformResult& result) {
        const VitalDefinition& entry = *waveform.definition;
        if (cache.values(entry.id) == nullptr) return false;
        const std::vector<float>& data =
            scratch.waveform_data[static_cast<std::size_t>(&waveform - core.waveforms.data())];
        // A signal that started arriving after the first stored frame holds fewer
        // entries than there are timestamps; its newest entry belongs to the
        // newest frame, so the returned part is cut from the newest end to stay
        // aligned with the returned timestamps.
        if (data.empty()) return false;
        result.data.assign(data.begin(), data.end());
        if (const std::span<const float>* confidence = cache.confidences(entry.id)) {
          assign_newest(result.confidence, *confidence, result.data.size());
        } else {
          result.confidence.assign(result.data.size(), 1.0f);
        }
        result.unit = waveform.text.unit;
        result.note = global ? waveform.text.global_note : waveform.text.latest_note;
        return true;
      });
}

void build_face(const SessionCore& core, std::size_t start, FaceResult& face) {
  const std::size_t count = core.face_boxes.size() - start;
  face.coordinates.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::array<float, 4>& box = core.face_boxes[start + i];
    face.coordinates[i].assign(box.begin(), box.end());
  }
  face.confidence.assign(core.face_confidences.begin() + start, core.face_confidences.end());
  face.note.reset();
}

}  // namespace

namespace session_detail {

float frame_rate(std::span<const double> timestamps, float fallback) {
  if (timestamps.size() < 2) return fallback;
  const auto span = static_cast<float>(timestamps.back() - timestamps.front());
  if (!(span > 0.0f)) return fallback;
  return static_cast<float>(timestamps.size() - 1) / span;
}

std::string fill(std::string_view text, std::initializer_list<std::string_view> args) {
  std::string out;
  auto arg = args.begin();
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t mark = text.find("{}", pos);
    if (mark == std::string_view::npos || arg == args.end()) break;
    out.append(text.substr(pos, mark - pos));
    out.append(*arg++);
    pos = mark + 2;
  }
  out.append(text.substr(std::min(pos, text.size())));
  return out;
}

SessionCore make_core(SessionConfig config) {
  SessionCore core;
  core.config = std::move(config);
  std::vector<const VitalDefinition*> known;
  for (const std::string& name : core.config.supported_vitals) {
    const VitalDefinition* definition = shared_vital(name);
    if (definition == nullptr) continue;
    core.definitions[definition->id] = definition;
    known.push_back(definition);
  }
  // Vitals that read other vitals' estimates of the same call as hints run in
  // a later stage; within a stage the configured order holds.
  std::stable_sort(known.begin(), known.end(),
                   [](const VitalDefinition* a, const VitalDefinition* b) {
                     return first_stage(*a) < first_stage(*b);
                   });
  for (const VitalDefinition* definition : known) core.vital_ids.push_back(definition->id);
  core.evaluated = std::move(known);

  // Result texts, once per id.
  const std::string& model = core.config.model_name;
  for (const auto& [id, definition] : core.definitions) {
    core.vital_texts.push_back({id, definition->unit,
                                fill(kLatestVitalNote, {definition->display_name, model}),
                                fill(kGlobalVitalNote, {definition->display_name, model})});
  }
  if (core.config.return_waveforms) {
    std::map<std::string, ReturnedWaveform> returned;  // sorted, each id once
    for (const std::string& name : *core.config.return_waveforms) {
      const VitalDefinition* entry = shared_vital(name);
      if (entry == nullptr || entry->derived) continue;
      ResultText text{entry->id, entry->unit,
                      fill(kLatestWaveformNote, {entry->display_name, model}),
                      fill(kGlobalWaveformNote, {entry->display_name, model})};
      returned.insert_or_assign(entry->id, ReturnedWaveform{entry, std::move(text)});
    }
    for (auto& [id, waveform] : returned) core.waveforms.push_back(std::move(waveform));
  }
  core.max_frames = seconds_to_frames(kHistorySeconds, core.config.fps_target);
  return core;
}

CallScratch& call_scratch() {
  thread_local CallScratch scratch;
  return scratch;
}

void process_core(SessionCore& core, const SessionInput& input, const WaveformMode& mode,
                  SessionResult& result, CallScratch& scratch) {
  if (std::optional<std::string> mismatch = find_length_mismatch(input)) {
    result = SessionResult{};
    result.fps = core.config.fps_target;
    result.message = std::move(*mismatch);
    return;
  }

  const bool global = mode.kind == WaveformMode::Kind::Global;
  const std::uint64_t overlap = merge_timestamps(core, input.timestamp);
  merge_signals(core, input, overlap, scratch.pushed);
  merge_faces(core, input, overlap);
  ORVANE_ASSERT(core.face_boxes.size() == core.timestamps.size() &&
                core.face_confidences.size() == core.timestamps.size());
  if (!global) trim_history(core);

  CallCache cache(core, scratch.memo, &core.smoothings);
  // Transform plans and spectrum buffers are cache, not state: the thread's
  // workspace serves every session the thread runs.
  SpectralWorkspace& workspace = thread_spectral_workspace();
  session_detail::estimate_vitals(core, cache, global, workspace, scratch);
  const session_detail::Estimates& estimates = scratch.estimates;
  result.rolling_vitals.reset();
  if (global && core.config.estimate_rolling_vitals.value_or(false)) {
    result.rolling_vitals =
        session_detail::compute_rolling_vitals(core, cache, estimates, workspace);
  }

  const std::size_t start = select_start(core, mode);
  if (!core.timestamps.empty()) core.last_emitted_timestamp = core.timestamps.back();

  result.timestamp.assign(core.timestamps.begin() + start, core.timestamps.end());
  result.fps = frame_rate(result.timestamp, core.config.fps_target);
  build_waveforms(core, cache, start, global, scratch, result.waveforms);
  session_detail::assemble_vitals(core, estimates, global, result.vitals, scratch);
  if (core.face_boxes.empty()) {
    result.face.reset();
  } else {
    if (!result.face) result.face.emplace();
    build_face(core, start, *result.face);
  }
  result.message = kDisclaimer;
}

SessionResult process_core(SessionCore& core, const SessionInput& input, const WaveformMode& mode) {
  SessionResult result;
  process_core(core, input, mode, result, call_scratch());
  return result;
}

void reset_core(SessionCore& core) {
  core.timestamps.clear();
  core.face_boxes.clear();
  core.face_confidences.clear();
  for (auto& [id, series] : core.signal_series) series.clear();
  for (auto& [id, series] : core.confidence_series) series.clear();
  core.last_emitted_timestamp = -1.0;
  core.smoothings.clear();
}

}  // namespace session_detail

Session::Session(SessionConfig config) : core_(session_detail::make_core(std::move(config))) {}

SessionResult Session::process(const SessionInput& input, const WaveformMode& mode) {
  std::lock_guard<Lock> lock(mutex_);
  return session_detail::process_core(core_, input, mode);
}

void Session::process(const SessionInput& input, const WaveformMode& mode, SessionResult& result) {
  std::lock_guard<Lock> lock(mutex_);
  session_detail::process_core(core_, input, mode, result, session_detail::call_scratch());
}

void Session::reset() {
  std::lock_guard<Lock> lock(mutex_);
  session_detail::reset_core(core_);
}

}  // namespace orvane
