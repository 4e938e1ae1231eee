// SPDX-License-Identifier: Apache-2.0
// A set of detected beats judged against a period that did not come from the
// beats themselves (a spectral line or a relation of it).
//
// With P the independent period (samples), an interval d between two kept
// beats is
//   counted  when |d - P| <= kBeatTolerance * P,
//   a hole   (one missed beat) when |d - 2P| <= kBeatTolerance * 2P,
//   a break  otherwise (noise, a dropout, another rhythm).
// Beats closer than kShortGap * P to the beat before are a dicrotic wave or
// a noise bump: the lower of the two goes; so do waves that rise, or with
// room after them fall, less than a fifth of the beats' median rise (noise
// on a flat stretch, a pulse cut off mid-rise). Over the whole window:
//   coverage   = (sum of counted intervals + holes) / window length,
//   regularity = max(0, 1 - CV / 0.3) of every interval, a hole taken as two
//                half intervals and a break as it is,
//   rate       = 60 * fs / mean of the counted intervals (holes as halves),
//   beat_rate  = every beat between the first and the last counted interval
//                over their span, missed beats put back, and a slow first
//                beat before them (see count_beats).
// A break counts against regularity, so splitting the window into short
// regular runs cannot make a set of noise bumps look regular.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orvane {

inline constexpr float kBeatTolerance = 0.3f;

// Whether an interval of d samples is one beat of `period` (samples): within
// kBeatTolerance of it.
inline bool one_beat(float d, float period) {
  return std::fabs(d - period) <= kBeatTolerance * period;
}
inline constexpr float kShortGap = 0.55f;

struct BeatSet {
  std::vector<float> beats;       // kept beat positions, samples
  float rate = 0;                 // per minute; 0 without a counted interval
  float beat_rate = 0;            // per minute, missed beats put back; 0 likewise
  float regularity = 0;           // 0..1
  float coverage = 0;             // 0..1
  std::uint32_t counted = 0;      // counted intervals
  std::uint32_t holes = 0;        // missed beats bridged
  std::uint32_t breaks = 0;       // intervals neither counted nor holes
  std::uint32_t longest_run = 0;  // most consecutive counted intervals
  // Every kept beat over the span they cover, as a reference counts a
  // window's beats: 60 * fs * (beats - 1) / (last - first), per minute; 0
  // with fewer than two beats. spanned is (last - first) / window length and
  // longest_gap the longest interval over the period.
  float span_rate = 0;
  float spanned = 0;
  float longest_gap = 0;
  std::vector<float> rises;    // scratch of the judgement, kept for its capacity
  std::vector<float> scratch;  // likewise
};

// Keeps the detected `positions` (samples, increasing) that are not on a
// bridged sample (`bad`), drops the lower of two too close, and scores them
// against `period` (samples) over a window of x.size() samples at fs Hz.
// Reuses out's capacity.
void judge_beats(std::span<const float> x, std::span<const std::uint8_t> bad,
                 std::span<const float> positions, float period, float fs, BeatSet& out);

// How far the beats stand above the window's sample-to-sample noise: their
// median rise over the median absolute difference of neighbouring samples.
// A smooth pulse at 30 Hz rises over many samples (large values); beats
// picked from white noise rise about as far as one step of the noise. 0
// without beats; infinite for beats on a noiseless staircase.
float beats_over_noise(std::span<const float> x, const BeatSet& set, float period,
                       std::vector<float>& scratch);

// Difference between the median rise of the beats on even and on odd
// periods (counted from the first beat, `period` samples each, so that a
// missed beat does not swap the two) over the larger (0..1); a beat rises
// from the lowest sample since the beat before. Two waves taken per beat
// (systolic and dicrotic) give a large value.
float rise_alternation(std::span<const float> x, const BeatSet& set, float period,
                       std::vector<float>& scratch);

// Half-width (samples) of the waveform compared around a beat: 0.4 `period`
// (samples), the systolic wave and most of the dicrotic one; at least 2.
std::size_t shape_half_width(float period);

// Pearson correlation (-1..1) of the waveforms of x `half` samples either
// side of positions a and c (samples); none when either does not fit whole
// in x (a position too near an end, past it, or NaN). 0 for a flat waveform.
std::optional<double> waveform_correlation(std::span<const float> x, float a, float c,
                                           std::size_t half);

// How much more alike each beat's waveform (0.4 period either side) is to the
// beat two periods on than to the one a period on: mean correlation of beats
// two periods apart minus that of neighbours, -2..2.
float shape_alternation(std::span<const float> x, const BeatSet& set, float period);

// Mean of (d_k - d_k+1) * (-1)^k over neighbouring intervals d of the set,
// over their mean interval: near 0 for a steady or a randomly uneven rhythm,
// near the spacing difference for two waves per beat (short, long, short..).
// 0 with fewer than kMinAlternatingIntervals intervals in a row.
inline constexpr std::size_t kMinAlternatingIntervals = 6;
float interval_alternation(const BeatSet& set);

// Beats the set leaves out of its long intervals: an interval longer than a
// counted one (over (1 + kBeatTolerance) `period`, samples) holds a missed
// beat when a wave peaks inside it at least kShortGap periods from both of
// its beats (nearer, it is the dicrotic wave of the beat before, or the
// upstroke of the beat after) and rises and falls there by as much as a
// kept beat must (a fifth of the beats' median rise). A weak early beat of
// an irregular rhythm, or a wave the detector passed over, leaves such a
// wave; a pause leaves none. Waves on bridged samples (`bad`) never count.
// At most one per interval.
std::uint32_t waves_in_gaps(std::span<const float> x, std::span<const std::uint8_t> bad,
                            const BeatSet& set, float period, std::vector<float>& scratch);

// Rate (per minute) of the median interval between the set's kept beats, at
// fs Hz: their own typical rate, which a stretch without beats (a flat or
// saturated signal) does not lower as it lowers span_rate. 0 with fewer
// than two beats.
float median_rate(const BeatSet& set, float fs, std::vector<float>& scratch);

// Every other beat of the set: the even- or odd-numbered beats, whichever
// rise more, rescored against `period` (twice the set's period).
void fold_beats(std::span<const float> x, const BeatSet& set, float period, float fs, BeatSet& out);

}  // namespace orvane
