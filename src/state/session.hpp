// SPDX-License-Identifier: Apache-2.0
// The stateful session: accumulates batches of model output in a bounded
// history and answers each batch with vitals, waveforms and face boxes.
#pragma once

#include <array>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "registry/registry.hpp"
#include "signal/fft.hpp"
#include "signal/filters.hpp"
#include "state/call_cache.hpp"
#include "state/derivation.hpp"
#include "state/frame_column.hpp"
#include "state/series.hpp"
#include "types/lock.hpp"
#include "types/types.hpp"

namespace orvane {

inline constexpr std::string_view kDisclaimer =
    "The provided values are estimates and should be interpreted according to the provided "
    "confidence scores. The Orvane API is not a medical device and its estimates are not "
    "intended for any medical purposes.";

inline constexpr double kTimestampTolerance = 0.005;  // seconds

// What a result entry carries besides its numbers; it depends only on the
// configuration, so it is made once per session.
struct ResultText {
  std::string id;
  std::string unit;
  std::string latest_note;  // Incremental and Windowed calls
  std::string global_note;
};

// A returned waveform, resolved once: its catalogue entry (shared by every
// session, see shared_vital) and its texts.
struct ReturnedWaveform {
  const VitalDefinition* definition = nullptr;
  ResultText text;
};

// Storage one call works in. Nothing in it carries over from one call to the
// next; it is kept only so that its vectors keep their capacity and a warm
// call allocates nothing. Each thread keeps one (session_detail::
// call_scratch) that serves every session it runs, one call at a time: a
// session holds only its own state, and a thread running thousands of
// sessions reuses one set of warm buffers for all of them.
struct CallScratch {
  session_detail::CallMemo memo;
  session_detail::Estimates estimates;
  session_detail::DerivationInputs inputs;
  session_detail::VitalWindow window;
  std::vector<float> unit_confidence;  // stands in for a missing confidence series
  // Confidence windows summed side by side before the vitals are estimated.
  std::vector<std::span<const float>> mean_windows;
  std::vector<float> means;
  std::vector<std::string_view> pushed;  // canonical ids a batch has fed
  std::vector<float> filtered;           // waveform post-processing stages
  // Per returned waveform: its smoothed stored series, and its returned frames.
  std::vector<std::vector<float>> processed;
  std::vector<std::vector<float>> waveform_data;
  std::vector<std::span<const float>> standardize_in;  // series standardised together
  std::vector<std::vector<float>*> standardize_out;
  DetrendScratch detrend;
  // Result entries that left a result, kept for later entries to reuse.
  std::vector<std::map<std::string, VitalResult>::node_type> spare_vitals;
  std::vector<std::map<std::string, WaveformResult>::node_type> spare_waveforms;
};

struct SessionCore {
  SessionConfig config;
  FrameColumn<double> timestamps;                // seconds, oldest first
  FrameColumn<std::array<float, 4>> face_boxes;  // one per stored frame
  FrameColumn<float> face_confidences;           // one per stored frame
  std::vector<std::string> vital_ids;            // evaluation order
  // The catalogue entries are shared read-only by every session (a copy per
  // session would be ~34 KB of fixed data); these point into that table.
  std::vector<const VitalDefinition*> evaluated;  // definition of each of vital_ids
  std::map<std::string, const VitalDefinition*> definitions;
  std::vector<ResultText> vital_texts;      // one per configured id, sorted by id
  std::vector<ReturnedWaveform> waveforms;  // one per returned id, sorted by id
  std::map<std::string, Series, std::less<>> signal_series;
  std::map<std::string, Series, std::less<>> confidence_series;
  double last_emitted_timestamp = -1.0;
  std::uint64_t max_frames = 0;
  // Smoothings of the live history carried from call to call (cache: every
  // value is checked against the samples it was made from before reuse).
  std::vector<session_detail::KeptSmoothing> smoothings;
};

// process and reset serialise on the session's own lock.
class Session {
 public:
  explicit Session(SessionConfig config);

  SessionResult process(const SessionInput& input, const WaveformMode& mode);
  // The same into `result`, reusing its storage: when the call returns the
  // same vitals and waveforms as the one that last filled it, and no more
  // frames, a warm session allocates nothing.
  void process(const SessionInput& input, const WaveformMode& mode, SessionResult& result);
  void reset();

 private:
  Lock mutex_;
  SessionCore core_;
};

}  // namespace orvane
