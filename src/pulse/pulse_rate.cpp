// SPDX-License-Identifier: Apache-2.0
// Pulse-window analysis (first cut: the spectral line only; the beat rules
// follow).
#include "pulse/pulse_rate.hpp"

#include <cmath>

#include "signal/fft.hpp"
#include "signal/settings.hpp"

namespace orvane {

struct PulseWorkspace::Buffers {
  SpectralWorkspace spectral;
};

struct PulseWorkspaceAccess {
  static PulseWorkspace::Buffers& of(PulseWorkspace& w) { return *w.buffers_; }
};

PulseWorkspace::PulseWorkspace() : buffers_(std::make_unique<Buffers>()) {}
PulseWorkspace::~PulseWorkspace() = default;
PulseWorkspace::PulseWorkspace(PulseWorkspace&&) noexcept = default;
PulseWorkspace& PulseWorkspace::operator=(PulseWorkspace&&) noexcept = default;

std::string_view pulse_rule_name(PulseRule rule) {
  switch (rule) {
    case PulseRule::NoSignal: return "no signal";
    case PulseRule::SpectralLine: return "spectral line";
    case PulseRule::HarmonicAboveBeats: return "harmonic above beats";
    case PulseRule::LineBelowBeats: return "line below beats";
    case PulseRule::SpectralOnly: return "spectral only";
    case PulseRule::NoRhythm: return "no rhythm";
  }
  return "unknown";
}

PulseRate pulse_rate(std::span<const float> samples, float fs, PulseWorkspace& workspace) {
  PulseRate out;
  if (!(fs > 0.0f) || !std::isfinite(fs) || samples.size() < 3) return out;
  const RateEstimate line =
      estimate_rate(samples, fs, RateMethod::periodogram(kHeartRateResolutionHz),
                    kHeartRateBand.min_rate, kHeartRateBand.max_rate, std::nullopt,
                    &PulseWorkspaceAccess::of(workspace).spectral);
  if (!(line.value > 0.0f)) return out;
  out.spectral_rate = line.value;
  out.spectral_confidence = line.confidence;
  out.rate = line.value;
  out.quality = 0.0f;
  out.rule = PulseRule::SpectralOnly;
  return out;
}

PulseRate pulse_rate(const float* samples, std::size_t count, float fs, PulseWorkspace& workspace) {
  if (samples == nullptr) return {};
  return pulse_rate(std::span<const float>(samples, count), fs, workspace);
}

PulseRate pulse_rate(std::span<const float> samples, float fs) {
  PulseWorkspace workspace;
  return pulse_rate(samples, fs, workspace);
}
}  // namespace orvane
