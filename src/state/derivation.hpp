// SPDX-License-Identifier: Apache-2.0
// One derivation of a vital: which one applies to the stored history, the
// window of frames it reads, and what its method estimates from that window.
// The current value of a call and the rolling series share all three.
//
// A derivation applies when every input signal it reads is stored and holds
// at least min_window_seconds * fps_target frames (a rolling series asks,
// besides, that every input holds one value per stored frame, so that every
// window lines up with its capture times).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "registry/registry.hpp"
#include "signal/estimate.hpp"
#include "signal/fft.hpp"
#include "state/call_cache.hpp"

namespace orvane::session_detail {

// Vital id -> estimate so far in one call, in the order they were made. A
// call makes a few dozen at most, so a flat list searched from the front is
// the cheapest map; the session keeps one between calls for its capacity.
// The ids are views of the session's configured ids, which outlive a call.
class Estimates {
 public:
  using Entry = std::pair<std::string_view, Estimate>;
  using const_iterator = std::vector<Entry>::const_iterator;

  const_iterator find(std::string_view id) const {
    return std::find_if(entries_.begin(), entries_.end(),
                        [&](const Entry& e) { return e.first == id; });
  }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  bool empty() const { return entries_.empty(); }

  // Sets the estimate of `id`, replacing an earlier one of this call.
  void set(std::string_view id, Estimate estimate) {
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& e) { return e.first == id; });
    if (it == entries_.end()) {
      entries_.emplace_back(id, estimate);
    } else {
      it->second = estimate;
    }
  }
  void clear() { entries_.clear(); }

 private:
  std::vector<Entry> entries_;
};

// How much of the history a derivation's inputs must cover.
enum class Coverage : std::uint8_t {
  Newest,  // the current value: the newest frames of each input line up
  Every,   // a rolling series: each input holds one value per stored frame
};

// The series one applicable derivation reads, as cached for this call.
struct DerivationInputs {
  const Derivation* derivation = nullptr;
  std::size_t index = 0;                           // in the vital's derivations
  // Stored series (CallCache::values), valid for the call.
  std::vector<const std::span<const float>*> values;   // one per input, in the derivation's order
  const std::span<const float>* confidence = nullptr;  // first input's; null: every frame counts 1
  std::size_t held = 0;                            // frames that every input holds
};

// The first derivation of `definition`, from index `from` on, that applies
// to a history of `frames` stored frames at nominal rate fps (Hz), written
// to `chosen` (whose vector keeps its capacity); false when none does. With
// Coverage::Newest the first input's confidences are read when there are any
// (their newest ones line up with the newest frames); with Coverage::Every
// only when they too cover every frame.
bool select_derivation(DerivationInputs& chosen, const VitalDefinition& definition,
                       std::size_t from, const CallCache& cache, std::size_t frames, float fps,
                       Coverage coverage);

// One derivation applied to one window of frames.
struct VitalWindow {
  std::vector<std::span<const float>> values;  // one per input, equal lengths
  std::span<const float> confidence;           // first input's confidences (may be shorter)
  std::span<const double> timestamps;          // capture times (s) of the window's frames
  float fs = 0;                                // window frame rate, Hz
  float mean_confidence = 0;                   // mean of the window's confidences
};

// Fills `window` with the `length` frames of every input that end `back`
// frames before its newest one (length + back <= inputs.held), the matching
// confidences and capture times (as many as there are), and the frame rate
// of those times (fps when they give none). Without confidences the window
// reads `unit_confidence`, set to `length` ones. The confidence mean is
// taken through the call's cache.
void make_window(VitalWindow& window, const DerivationInputs& inputs, std::size_t length,
                 std::size_t back, std::span<const double> timestamps, float fps,
                 std::vector<float>& unit_confidence, CallCache& cache);

// The derivation's method over the window; estimates of earlier vitals of
// this call serve as hints. Band settings come from the catalogue rows.
Estimate estimate_vital(const Derivation& derivation, const VitalWindow& window,
                        const Estimates& estimates, SpectralWorkspace& workspace,
                        CallCache& cache);

}  // namespace orvane::session_detail
