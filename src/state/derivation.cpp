// SPDX-License-Identifier: Apache-2.0
#include "state/derivation.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include "signal/hrv.hpp"
#include "signal/ie_ratio.hpp"
#include "signal/peaks.hpp"
#include "signal/settings.hpp"
#include "state/session_detail.hpp"
#include "types/numeric.hpp"

namespace orvane::session_detail {

namespace {

// The vitals whose earlier estimate in a call guides a later search for
// beats or breaths.
constexpr std::string_view kHeartRateId = "heart_rate";
constexpr std::string_view kRespiratoryRateId = "respiratory_rate";

// Returns the earlier estimate's value whatever its confidence, or nullopt when that vital has no
// estimate in this call.
std::optional<float> estimate_of(const Estimates& estimates, std::string_view id) {
  const auto it = estimates.find(id);
  if (it == estimates.end()) return std::nullopt;
  return it->second.value;
}

// Exact float equality: a derivation gets a hint only when its limits are exactly those of a known
// band.
bool searches_band(const Derivation& derivation, const RateBand& band) {
  return derivation.min_value == band.min_rate && derivation.max_value == band.max_rate;
}

// A rate derivation is guided only by an earlier estimate of the same rate:
// heart rate's for a search in heart rate's band, respiratory rate's in
// respiratory rate's. A heart rate would mislead a search for breaths.
std::optional<float> rate_hint(const Derivation& derivation, const Estimates& estimates) {
  // The heart band is tested first, so a derivation that matches it takes heart rate's estimate.
  if (searches_band(derivation, kHeartRateBand)) return estimate_of(estimates, kHeartRateId);
  if (searches_band(derivation, kRespiratoryRateBand)) {
    return estimate_of(estimates, kRespiratoryRateId);
  }
  return std::nullopt;
}

// Mean over the first min(len) samples of a two-input pressure derivation.
template <typename Term>
Estimate paired_mean(const VitalWindow& window, Term term) {
  // With fewer than two inputs, or an empty one, the result is the default Estimate. Otherwise the
  // first m = min(len) pairs are summed in float, in index order, with confidence 1. For example,
  // inputs of 10 and 8 samples use 8 pairs. A pair of 120 and 80 gives a pulse pressure of 40 and
  // a mean arterial pressure of (160 + 120) / 3 ≈ 93.3.
  if (window.values.size() < 2) return {};
  const std::span<const float> a = window.values[0];
  const std::span<const float> b = window.values[1];
  const std::size_t m = std::min(a.size(), b.size());
  if (m == 0) return {};
  float sum = 0;
  for (std::size_t i = 0; i < m; ++i) sum += term(a[i], b[i]);
  return {sum / static_cast<float>(m), 1.0f};
}

// The `length` values of `series` that end `back` before its last one, or
// as many of them as it holds.
template <typename T>
std::span<const T> ending_before(std::span<const T> series, std::size_t length, std::size_t back) {
  // Example: with a series of 100 values, length 30 and back 10, available is 90 and the result is
  // values 60..89. When back is at least the series length, the result is empty. When length
  // exceeds available, the result is all values before the cut.
  const std::size_t available = series.size() > back ? series.size() - back : 0;
  const std::size_t take = std::min(length, available);
  return series.subspan(available - take, take);
}

}  // namespace

// Tries derivations from index `from` on and fills `chosen` with the first that fits. Every input
// must be stored and, under Coverage::Every, hold exactly `frames` values. The shortest input must
// cover the derivation's minimum window in frames. When none fits, false is returned and `chosen`
// holds whatever the last attempt left.
bool select_derivation(DerivationInputs& chosen, const VitalDefinition& definition,
                       std::size_t from, const CallCache& cache, std::size_t frames, float fps,
                       Coverage coverage) {
  const std::vector<Derivation>& derivations = definition.derivations;
  for (std::size_t i = from; i < derivations.size(); ++i) {
    const Derivation& derivation = derivations[i];
    if (derivation.inputs.empty()) continue;
    chosen.derivation = &derivation;
    chosen.index = i;
    chosen.values.clear();
    chosen.confidence = nullptr;
    for (const std::string& name : derivation.inputs) {
      const std::span<const float>* values = cache.values(name);
      if (values == nullptr) break;
      if (coverage == Coverage::Every && values->size() != frames) break;
      chosen.values.push_back(values);
    }
    if (chosen.values.size() != derivation.inputs.size()) continue;
    chosen.held = chosen.values.front()->size();
    for (const auto* values : chosen.values) chosen.held = std::min(chosen.held, values->size());
    if (chosen.held < seconds_to_frames(derivation.min_window_seconds, fps)) continue;

    // Confidence is read only from the first input's series. Under Every it must match `frames`;
    // otherwise it only has to be non-empty. When it is not usable, the pointer stays null and
    // make_window uses unit confidences.
    const std::span<const float>* confidence = cache.confidences(derivation.inputs.front());
    const bool usable = confidence != nullptr &&
                        (coverage == Coverage::Every ? confidence->size() == frames
                                                     : !confidence->empty());
    if (usable) chosen.confidence = confidence;
    return true;
  }
  return false;
}

// Each input, its confidence and the timestamps are cut to end `back` samples before their ends,
// so all of them align on the newest frames. fs is taken from the cut timestamps and `fps`.
void make_window(VitalWindow& window, const DerivationInputs& inputs, std::size_t length,
                 std::size_t back, std::span<const double> timestamps, float fps,
                 std::vector<float>& unit_confidence, CallCache& cache) {
  window.values.resize(inputs.values.size());
  for (std::size_t k = 0; k < inputs.values.size(); ++k) {
    window.values[k] = ending_before(std::span<const float>(*inputs.values[k]), length, back);
  }
  if (inputs.confidence != nullptr) {
    window.confidence = ending_before(std::span<const float>(*inputs.confidence), length, back);
  } else {
    // unit_confidence is not a stored series, so the cache sums its mean on every call.
    unit_confidence.assign(length, 1.0f);
    window.confidence = unit_confidence;
  }
  window.timestamps = ending_before(timestamps, length, back);
  window.fs = frame_rate(window.timestamps, fps);
  window.mean_confidence = cache.confidence_mean(window.confidence);
}

// x0 is the first input's window, or empty when there is none. Each method reads its own hints and
// cached summaries.
Estimate estimate_vital(const Derivation& derivation, const VitalWindow& window,
                        const Estimates& estimates, SpectralWorkspace& workspace,
                        CallCache& cache) {
  const std::span<const float> x0 =
      window.values.empty() ? std::span<const float>{} : window.values.front();
  using Kind = DerivationMethod::Kind;
  switch (derivation.method.kind) {
    case Kind::Rate: {
      const RateEstimate rate =
          estimate_rate(x0, window.fs, derivation.method.rate, derivation.min_value,
                        derivation.max_value, rate_hint(derivation, estimates), &workspace);
      return {rate.value, window.mean_confidence};
    }
    // The beat intervals are remembered by the cache, so every HRV derivation over the same window
    // shares one search.
    case Kind::Hrv: {
      // Beats are searched in heart rate's plausible band, guided by its
      // estimate.
      const NnIntervals& beats = cache.pulse_intervals(
          x0, window.timestamps, window.confidence, window.fs, kHeartRateBand.min_rate,
          kHeartRateBand.max_rate, estimate_of(estimates, kHeartRateId));
      // window.mean_confidence is the mean of window.confidence; LF/HF's
      // spectrum reuses the session's workspace.
      return pulse_hrv_estimate(beats, derivation.method.hrv, window.mean_confidence, &workspace);
    }
    case Kind::Mean:
      return {ordered_mean(x0), window.mean_confidence};
    case Kind::WaveformSystolic:
      return cache.mean_peak_value(x0, window.confidence, /*invert=*/false, window.fs);
    case Kind::WaveformDiastolic:
      return cache.mean_peak_value(x0, window.confidence, /*invert=*/true, window.fs);
    case Kind::WaveformPulsePressure: {
      const Estimate systolic = cache.mean_peak_value(x0, window.confidence, false, window.fs);
      const Estimate diastolic = cache.mean_peak_value(x0, window.confidence, true, window.fs);
      // Both summaries come from the cache, so they are reused from systolic and diastolic vitals
      // on the same window. Unless both are positive (a NaN also fails), the result is the default
      // Estimate; otherwise confidence is their mean.
      if (!(systolic.value > 0.0f && diastolic.value > 0.0f)) return {};
      return {systolic.value - diastolic.value,
              (systolic.confidence + diastolic.confidence) * 0.5f};
    }
    case Kind::PulsePressureFromPressures:
      return paired_mean(window, [](float sys, float dia) { return sys - dia; });
    case Kind::MeanArterialFromPressures:
      return paired_mean(window, [](float sys, float dia) { return (2.0f * dia + sys) / 3.0f; });
    case Kind::IeRatio: {
      // Breaths are searched in respiratory rate's plausible band, guided by
      // its estimate.
      return ie_ratio(x0, window.confidence, window.fs, estimate_of(estimates, kRespiratoryRateId),
                      kRespiratoryRateBand.min_rate, kRespiratoryRateBand.max_rate, &cache);
    }
  }
  // Reached only for a kind outside the cases above.
  return {};
}

}  // namespace orvane::session_detail
