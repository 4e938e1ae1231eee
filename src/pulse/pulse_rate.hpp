// SPDX-License-Identifier: Apache-2.0
// Pulse-window analysis: a heart rate that survives a dominant harmonic, with
// a 0..1 quality that ranks how far to trust it.
//
// The strongest line of a window's spectrum is not always the pulse: a sharp
// finger pulse with a deep dicrotic notch puts more power into its second or
// third harmonic, and a step or a dropout puts it near the bottom of the band.
// Detected beats tell the two apart, but beats alone take noise bumps as
// beats. So every answer here is a beat set checked against an independent
// period:
//   - candidate rates are the strongest line S and its relations S*2, S*3,
//     S/2, S/3 inside 40..220 per minute; S is always tried, the others only
//     where the spectrum (or the autocorrelation of the window) supports
//     them;
//   - the beats found for a candidate are judged against the candidate's
//     period, never against their own median: intervals within 30 % of it
//     count, one near twice it is a missed beat (a hole), anything else
//     breaks the run; a set scores by the share of the window its counted
//     intervals cover and by the regularity of every interval over the
//     whole window; a wave rising less than a fifth of the beats' median
//     rise (a bump on a flat stretch), or with room after it falling less
//     (a pulse cut off mid-rise), is no beat;
//   - the rate counts every beat between the set's first and last counted
//     interval with the missed ones put back (as a reference counts a
//     window's beats), unless that moves it more than 10 % from the counted
//     intervals' rate;
//   - a harmonic (beats taking two waves per beat) is folded, or a slower
//     candidate taken, only when S's beats alternate in rise or shape (or in
//     spacing with a line at half S), with enough consecutive beats (twice
//     as many on spacing alone) and, to fold, no missed-beat holes; without
//     S's beats, only when the slower rate has a strong line of its own or
//     the window repeats clearly better there (or S's beats alternate and
//     the slower beats hold as a fold would, without alternating
//     themselves), and S's detected beats do not contradict it; S's beats
//     alternating also let half S stand on a weaker line where the window
//     repeats at its period;
//   - beats that confirm S without standing clearly above the window's
//     noise leave the rate to S's line, which averages the whole window;
//   - an irregular rhythm (no steady period to confirm) is counted over its
//     span when its beats cover the window without a long gap, stand
//     clearly above the window's noise, lie within 20 % of S and, for
//     beats that confirm S, keep their waveform from beat to beat (slow
//     noise adds waves that a sample-to-sample step does not see); a wave
//     standing clear inside one of its long intervals (a weak early beat,
//     a wave the detector passed over) is a beat put back;
//   - quality (quality.hpp) weighs the precision of the beats' mean
//     interval, their regularity, coverage and likeness to each other, and
//     agreement, which credits only the relation the rule chose: 1 when the
//     rate is within 5 % of spectral_rate / relation, 0 beyond 15 %.
// Where S is no rhythm of the window (at the band's floor, above the band,
// or too few of its beats at its period), the next strongest lines (15 % of
// S's power or more) are candidates of their own: an artifact's leakage
// owns S while the pulse keeps its own line. Their beats stand on four
// intervals in a row at the line's period over half the window, clear of
// the noise and not plainly alternating, whatever break the artifact left.
// Without a supported beat set the answer is the window's own strongest
// repeat period if its beats hold, else beats found without a hint that
// hold on a spectral line of their own near their rate (never at S's
// harmonics), steadily or, clear of the noise on a line of half S's power
// or more, as an irregular rhythm, else the spectral rate (or half of it, when S's beats held as
// two waves per beat with a strong line at half S) at a low quality, 0.1 *
// sqrt(spectral confidence) (rule "spectral only"; a quarter of that for a
// line at the bottom of the band, which the session reports all the same),
// or nothing for a line above the band (rule "no rhythm").
// A window without a usable pulse gives nothing as well (rule "no rhythm"):
// a slow answer (below 62 per minute) from the line alone or from beats only
// just regular (regularity under 0.5), not from two waves per beat, is
// dropped when beats found without a hint run at 1.25 times it or faster (by
// their median interval) and stand clearly above the window's noise. A
// sensor that saturates, holds its value or steps between a few pulses puts
// its line at half the beats or at a leak near the band's floor, and a few
// beats between its flat stretches confirm it only just; an irregular
// rhythm's smeared spectrum can do the same. A sway or heavy noise leaves no
// beats that clear, and a slow pulse's own beats run at its rate.
//
// Samples are one pulse waveform in any unit (a camera model's pulse output,
// PPG counts), sampled at fs Hz (fs > 0, finite); rates are per minute.
// Non-finite samples are bridged for the spectrum and never give a beat. The
// analysis is stateless. The workspace keeps every buffer of the analysis
// from call to call and the beat search runs in the detector's per-thread
// scratch, so once both have grown to the window's needs an analysis
// allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace orvane {

// Which rule decided the rate. The numeric values and the names are stable:
// the C header and the Python package expose both.
enum class PulseRule : std::uint8_t {
  NoSignal = 0,      // "no signal": nothing to analyse (bad input, no finite samples, no line)
  SpectralLine = 1,  // "spectral line": the beats confirm the strongest line
  HarmonicAboveBeats = 2,  // "harmonic above beats": the strongest line is 2 or 3 times the beats
  LineBelowBeats = 3,      // "line below beats": the beats run at 2 or 3 times the strongest line
  SpectralOnly = 4,        // "spectral only": no beat set confirmed a line; the line at low quality
  NoRhythm = 5,            // "no rhythm": no usable pulse (a line above the band, or a slow
                           // answer the window's clear beats outrun), no credible beat set
};

// Stable name of a rule ("spectral line", ...); "unknown" for a value
// outside the enumeration.
std::string_view pulse_rule_name(PulseRule rule);

// spectral_rate / rate as the rule related them: 1/1, 2/1, 3/1, 1/2 or 1/3.
struct PulseRelation {
  std::uint8_t numerator = 1;
  std::uint8_t denominator = 1;

  float value() const { return static_cast<float>(numerator) / static_cast<float>(denominator); }
  friend bool operator==(const PulseRelation&, const PulseRelation&) = default;
};

struct PulseRate {
  float rate = 0;                 // heart rate, per minute, 40..220; 0 = none
  float quality = 0;              // 0..1; 0 whenever rate is 0
  float spectral_rate = 0;        // strongest line of the window, per minute; 0 = none
  float spectral_confidence = 0;  // 0..1, share of the band's power near that line
  PulseRelation relation;         // spectral_rate / rate as the rule chose it
  PulseRule rule = PulseRule::NoSignal;
  float regularity = 0;     // 0..1, 1 - CV/0.3 of the counted beat intervals
  float coverage = 0;       // 0..1, share of the window the counted intervals span
  std::uint32_t beats = 0;  // beats the rate was counted from
};

// Caller-owned scratch memory of the analysis: buffers that keep their
// capacity from call to call and the spectral transform plans. One analysis
// at a time per workspace; a workspace may move between threads.
class PulseWorkspace {
 public:
  PulseWorkspace();
  ~PulseWorkspace();
  PulseWorkspace(PulseWorkspace&&) noexcept;
  PulseWorkspace& operator=(PulseWorkspace&&) noexcept;
  PulseWorkspace(const PulseWorkspace&) = delete;
  PulseWorkspace& operator=(const PulseWorkspace&) = delete;

  struct Buffers;  // defined where the analysis is

 private:
  friend struct PulseWorkspaceAccess;
  std::unique_ptr<Buffers> buffers_;
};

// Analysis of one pulse window (a 10 s window is the intended size; from
// 4 s up works). Never throws; any input, including empty, non-finite or
// fs <= 0, gives a defined result (rate 0, quality 0, rule NoSignal for
// nothing to analyse).
PulseRate pulse_rate(std::span<const float> samples, float fs, PulseWorkspace& workspace);
PulseRate pulse_rate(const float* samples, std::size_t count, float fs, PulseWorkspace& workspace);
// Convenience: builds a temporary workspace (allocates).
PulseRate pulse_rate(std::span<const float> samples, float fs);

// Streaming: feed each batch of samples as it arrives; latest() analyses the
// last `window_seconds` of what was fed. fs and the window are fixed at
// construction; fs <= 0 or non-finite, or a window that is not positive and
// finite, give a tracker whose latest() always reports NoSignal. Memory is
// the window (allocated once) plus one workspace.
class PulseTracker {
 public:
  explicit PulseTracker(float fs, float window_seconds = 10.0f);

  // Appends samples (any values; non-finite ones count as missing).
  void feed(std::span<const float> samples);
  // Analysis of the current window; recomputed only when samples arrived
  // since the last call. NoSignal until at least 4 s have been fed.
  const PulseRate& latest();
  // Forgets every sample (a new subject, a lost connection).
  void reset();

  float fs() const { return fs_; }
  std::size_t capacity() const { return ring_.size(); }
  std::size_t size() const { return filled_; }

 private:
  float fs_ = 0;
  std::vector<float> ring_;     // the window, oldest sample at head_ once full
  std::vector<float> ordered_;  // ring_ unrolled for the analysis
  std::size_t head_ = 0;        // next write position
  std::size_t filled_ = 0;      // samples held, <= ring_.size()
  bool stale_ = true;
  PulseRate latest_;
  PulseWorkspace workspace_;
};

}  // namespace orvane
