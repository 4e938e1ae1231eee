// SPDX-License-Identifier: Apache-2.0
// Streaming front of the pulse-window analysis: a ring of the last window.
#include <algorithm>
#include <cmath>

#include "pulse/pulse_rate.hpp"
#include "types/numeric.hpp"

namespace orvane {

namespace {

// Shortest window (s) the tracker analyses: below it a 10 s analysis would
// see fewer than three beats at the bottom of the band.
constexpr float kMinTrackedSeconds = 4.0f;
// Longest window (s) a tracker holds: a minute is far beyond any use, and
// caps the memory a careless argument can ask for.
constexpr float kMaxTrackedSeconds = 60.0f;
// Fastest sampling (Hz) a tracker accepts, for the same reason.
constexpr float kMaxTrackedFs = 10000.0f;

}  // namespace

PulseTracker::PulseTracker(float fs, float window_seconds) {
  const bool usable = fs > 0.0f && fs <= kMaxTrackedFs && window_seconds > 0.0f &&
                      window_seconds <= kMaxTrackedSeconds;
  if (!usable) return;
  fs_ = fs;
  const std::uint64_t n = to_u64(std::ceil(static_cast<double>(fs) * window_seconds));
  ring_.assign(n, 0.0f);
  ordered_.reserve(n);
}

void PulseTracker::feed(std::span<const float> samples) {
  if (ring_.empty() || samples.empty()) return;
  const std::size_t n = ring_.size();
  // Only the last n samples of a long batch can stay in the window.
  if (samples.size() > n) samples = samples.subspan(samples.size() - n);
  for (const float v : samples) {
    ring_[head_] = v;
    head_ = head_ + 1 == n ? 0 : head_ + 1;
  }
  filled_ = std::min(n, filled_ + samples.size());
  stale_ = true;
}

const PulseRate& PulseTracker::latest() {
  if (!stale_) return latest_;
  stale_ = false;
  latest_ = PulseRate{};
  if (ring_.empty() || static_cast<float>(filled_) < kMinTrackedSeconds * fs_) return latest_;
  const std::size_t n = ring_.size();
  const std::size_t start = (head_ + n - filled_) % n;
  ordered_.clear();
  for (std::size_t k = 0; k < filled_; ++k) ordered_.push_back(ring_[(start + k) % n]);
  latest_ = pulse_rate(std::span<const float>(ordered_), fs_, workspace_);
  return latest_;
}

void PulseTracker::reset() {
  head_ = 0;
  filled_ = 0;
  stale_ = true;
}

}  // namespace orvane
