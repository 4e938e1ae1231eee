// SPDX-License-Identifier: Apache-2.0
// The entry points of orvane_tools.h: plain C values over the pulse-window
// analysis. Each one checks its pointers and lengths, converts, delegates.
#include <cstdint>
#include <new>

#include "ffi/export.hpp"
#include "orvane_tools.h"
#include "pulse/pulse_rate.hpp"
#include "types/numeric.hpp"

// The tracker the host holds: a tag, checked on every use and cleared on
// free, so that a freed or foreign pointer stops the process with a message
// instead of running on memory that is not a tracker (best effort: reading
// the tag of freed memory is itself undefined, but catches the common case).
struct orvane_pulse_tracker {
  static constexpr std::uint64_t kTag = 0x4f52564e50554c53u;  // "ORVNPULS"
  std::uint64_t tag = kTag;
  orvane::PulseTracker tracker;

  orvane_pulse_tracker(float fs, float window_seconds) : tracker(fs, window_seconds) {}
};

namespace {

orvane::PulseTracker& checked(orvane_pulse_tracker* handle) {
  if (handle->tag != orvane_pulse_tracker::kTag) {
    orvane::fatal("orvane_pulse_tracker: not a live tracker (freed, or not a tracker)", __FILE__,
                  __LINE__);
  }
  return handle->tracker;
}

void write(const orvane::PulseRate& r, orvane_pulse_result* out) {
  out->rate = r.rate;
  out->quality = r.quality;
  out->spectral_rate = r.spectral_rate;
  out->spectral_confidence = r.spectral_confidence;
  out->relation_numerator = r.relation.numerator;
  out->relation_denominator = r.relation.denominator;
  out->rule = static_cast<std::int32_t>(r.rule);
  out->regularity = r.regularity;
  out->coverage = r.coverage;
  out->beats = r.beats;
}

// ORVANE_PULSE_OK when (samples, count) is a usable array.
std::int32_t check_samples(const float* samples, std::size_t count) {
  if (samples == nullptr && count != 0) return ORVANE_PULSE_NULL_ARGUMENT;
  if (count > ORVANE_PULSE_MAX_SAMPLES) return ORVANE_PULSE_TOO_LONG;
  return ORVANE_PULSE_OK;
}

}  // namespace

ORVANE_EXPORT std::int32_t orvane_pulse_rate(const float* samples, std::size_t count, float fs,
                                             orvane_pulse_result* out) {
  if (out == nullptr) return ORVANE_PULSE_NULL_ARGUMENT;
  if (const std::int32_t code = check_samples(samples, count); code != ORVANE_PULSE_OK) {
    return code;
  }
  const std::span<const float> window =
      count == 0 ? std::span<const float>() : std::span<const float>(samples, count);
  // One workspace per calling thread: a host analysing window after window
  // reuses its buffers and plans instead of allocating them on every call,
  // and threads never share one.
  thread_local orvane::PulseWorkspace workspace;
  write(orvane::pulse_rate(window, fs, workspace), out);
  return ORVANE_PULSE_OK;
}

ORVANE_EXPORT const char* orvane_pulse_rule_name(std::int32_t rule) {
  // The names are string literals, so their data() is NUL-terminated.
  if (rule < 0 || rule > static_cast<std::int32_t>(orvane::PulseRule::NoRhythm)) return "unknown";
  return orvane::pulse_rule_name(static_cast<orvane::PulseRule>(rule)).data();
}

ORVANE_EXPORT orvane_pulse_tracker* orvane_pulse_tracker_new(float fs, float window_seconds) {
  auto* handle = new (std::nothrow) orvane_pulse_tracker(fs, window_seconds);
  if (handle != nullptr && handle->tracker.capacity() == 0) {
    delete handle;
    return nullptr;
  }
  return handle;
}

ORVANE_EXPORT std::int32_t orvane_pulse_tracker_feed(orvane_pulse_tracker* tracker,
                                                     const float* samples, std::size_t count) {
  if (tracker == nullptr || (samples == nullptr && count != 0)) {
    return ORVANE_PULSE_NULL_ARGUMENT;
  }
  orvane::PulseTracker& checked_tracker = checked(tracker);
  if (count != 0) checked_tracker.feed(std::span<const float>(samples, count));
  return ORVANE_PULSE_OK;
}

ORVANE_EXPORT std::int32_t orvane_pulse_tracker_latest(orvane_pulse_tracker* tracker,
                                                       orvane_pulse_result* out) {
  if (tracker == nullptr || out == nullptr) return ORVANE_PULSE_NULL_ARGUMENT;
  write(checked(tracker).latest(), out);
  return ORVANE_PULSE_OK;
}

ORVANE_EXPORT std::int32_t orvane_pulse_tracker_reset(orvane_pulse_tracker* tracker) {
  if (tracker == nullptr) return ORVANE_PULSE_NULL_ARGUMENT;
  checked(tracker).reset();
  return ORVANE_PULSE_OK;
}

ORVANE_EXPORT void orvane_pulse_tracker_free(orvane_pulse_tracker* tracker) {
  if (tracker == nullptr) return;
  checked(tracker);
  tracker->tag = 0;
  delete tracker;
}
