// SPDX-License-Identifier: Apache-2.0
#include "pulse/beat_set.hpp"

#include <algorithm>
#include <cmath>

#include "types/numeric.hpp"

namespace orvane {

namespace {

// Coefficient of variation at which regularity reaches zero (as the rate
// from detections scores its intervals).
constexpr float kIrregularCv = 0.3f;
// Half-width of the waveform compared around each beat, in periods.
constexpr float kShapeHalf = 0.4f;
// Share of the beats' median rise below which a detected wave is no beat.
constexpr float kFlatRise = 0.2f;
// Room (periods) after a beat needed to judge its fall.
constexpr float kFallRoom = 0.3f;
// Longest first interval (beat periods) counted as one slow beat.
constexpr double kSlowBeat = 1.4;
// Longest interval (periods) across which missed beats are put back.
constexpr float kMaxBridged = 3.5f;

std::size_t index_of(float position, std::size_t n) {
  const std::uint64_t i = to_u64(round_half_away(position));
  return static_cast<std::size_t>(std::min<std::uint64_t>(i, n - 1));
}

// Rise of beat k from the lowest sample since the beat before (for the first
// beat, within one period before it).
float rise(std::span<const float> x, std::span<const float> beats, std::size_t k, float period) {
  const std::size_t i = index_of(beats[k], x.size());
  const float start = k > 0 ? beats[k - 1] : beats[k] - period;
  const std::size_t lo = start > 0.0f ? index_of(start, x.size()) : 0;
  float low = x[i];
  for (std::size_t j = lo; j < i; ++j) low = std::min(low, x[j]);
  return x[i] - low;
}

// Fall of beat k to the lowest sample before the next beat (within one
// period); infinite when less than kFallRoom periods of the window follow
// it or a bridged sample comes first (no fall to judge).
float fall(std::span<const float> x, std::span<const std::uint8_t> bad,
           std::span<const float> beats, std::size_t k, float period) {
  const std::size_t n = x.size();
  if (static_cast<float>(n - 1) - beats[k] < kFallRoom * period) return INFINITY;
  const std::size_t i = index_of(beats[k], n);
  const float next = k + 1 < beats.size() ? beats[k + 1] : INFINITY;
  const std::size_t last = index_of(std::min(next, beats[k] + period), n);
  float low = x[i];
  for (std::size_t j = i + 1; j <= last; ++j) {
    if (bad[j]) return INFINITY;
    low = std::min(low, x[j]);
  }
  return x[i] - low;
}

// Periods from beat a to beat b (samples), at least one: a missed beat
// between them (a hole) spans two, so the beats after it keep their place in
// the alternation of systolic and dicrotic waves instead of swapping it.
std::size_t periods_between(float a, float b, float period) {
  return static_cast<std::size_t>(
      std::max<std::uint64_t>(1, to_u64(round_half_away((b - a) / period))));
}

float median_of(std::vector<float>& v) {
  const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
  std::nth_element(v.begin(), mid, v.end());
  return *mid;
}

// The window's first interval, when it is longer than a counted one yet
// at most kSlowBeat of the beats' own period, and its first beat the
// window's first (too near the start for a beat before it): a slow beat of
// a rhythm that slows and speeds with breathing, which a reference counts.
// A wave cut off by the window's start peaks where its beat does (or rises
// too little and is dropped), and a dicrotic wave of the beat before the
// window stands half a period before the next beat; only with that beat
// missed too does a first interval grow long, to 1.5 periods or more, past
// kSlowBeat. A first beat later in the window follows beats the detector
// did not find, and its place says nothing. (At the end the same long
// interval is common, the dicrotic wave of a last beat the detector passed
// over, and a last interval never counts.)
bool slow_first_beat(std::span<const float> b, float period, double own) {
  const float d = b[1] - b[0];
  return b[0] <= (1.0f + kBeatTolerance) * period && d > (1.0f + kBeatTolerance) * period &&
         d <= kSlowBeat * own;
}

// Beats per minute over the span of `b`, counted as a reference counts a
// window's beats, with the beats the detector missed put back. A counted
// interval (one beat of `period`) holds one beat; a stretch of other
// intervals between two counted ones (a hole, an early beat and a late one,
// or a missed beat whose dicrotic wave was taken in its place: 1.5 and 0.6
// periods) holds round(stretch / beat period), at least one, taken whole so
// that the parts of one missed beat are not each rounded up. The beat
// period is the mean counted interval, not `period`: the line a set was
// judged against may sit several per cent off the beats' own mean (a 10 s
// window resolves it to about 6 per minute), and a long stretch rounded
// against a period that short gains a beat. A stretch before the first
// counted interval or after the last holds no beat and no time: at the
// window's ends (and at a gap beyond kMaxBridged periods, lost contact or a
// long dropout) a wave cut off, or a dicrotic wave whose systolic wave lies
// outside, cannot be told from a beat, and counting it moves the rate by a
// whole beat; only a slow first beat counts (slow_first_beat). 0 without
// a counted interval.
float count_beats(std::span<const float> b, float period, float fs) {
  double own_sum = 0.0;
  double own_count = 0.0;
  for (std::size_t k = 1; k < b.size(); ++k) {
    const float d = b[k] - b[k - 1];
    if (one_beat(d, period)) {
      own_sum += d;
      own_count += 1.0;
    }
  }
  if (own_count == 0.0) return 0.0f;
  const double own = own_sum / own_count;
  double sum = 0.0;
  double count = 0.0;
  double stretch = 0.0;
  bool anchored = false;  // a counted interval came before the stretch
  for (std::size_t k = 1; k < b.size(); ++k) {
    const float d = b[k] - b[k - 1];
    if (one_beat(d, period)) {
      if (!anchored && k == 2 && slow_first_beat(b, period, own)) {
        sum += stretch;
        count += 1.0;
      } else if (anchored && stretch > 0.0) {
        sum += stretch;
        count += std::max(1.0, std::round(stretch / own));
      }
      sum += d;
      count += 1.0;
      stretch = 0.0;
      anchored = true;
    } else if (d > kMaxBridged * period) {
      stretch = 0.0;
      anchored = false;
    } else {
      stretch += d;
    }
  }
  return static_cast<float>(60.0 * fs * count / sum);
}

void score(float period, float fs, std::size_t n, BeatSet& out) {
  out.rate = out.regularity = out.coverage = 0.0f;
  out.beat_rate = out.span_rate = out.spanned = out.longest_gap = 0.0f;
  out.counted = out.holes = out.breaks = out.longest_run = 0;
  const std::span<const float> b(out.beats);
  if (b.size() < 2 || !(period > 0.0f)) return;
  const float span = b.back() - b.front();
  if (span > 0.0f) {
    out.span_rate = 60.0f * fs * static_cast<float>(b.size() - 1) / span;
    out.spanned = std::min(1.0f, span / static_cast<float>(n));
  }
  double counted_sum = 0.0;
  double count = 0.0;
  double all_sum = 0.0;
  double all_squares = 0.0;
  double all_count = 0.0;
  std::uint32_t run = 0;
  auto add = [&](double d, double times) {
    all_sum += d * times;
    all_squares += d * d * times;
    all_count += times;
  };
  for (std::size_t k = 1; k < b.size(); ++k) {
    const float d = b[k] - b[k - 1];
    out.longest_gap = std::max(out.longest_gap, d / period);
    if (one_beat(d, period)) {
      counted_sum += d;
      count += 1.0;
      ++out.counted;
      add(d, 1.0);
      out.longest_run = std::max(out.longest_run, ++run);
    } else if (one_beat(0.5f * d, period)) {
      counted_sum += d;
      count += 2.0;
      ++out.holes;
      add(0.5 * d, 2.0);
      run = 0;
    } else {
      ++out.breaks;
      add(d, 1.0);
      run = 0;
    }
  }
  if (out.counted == 0) return;
  out.rate = static_cast<float>(60.0 * fs * count / counted_sum);
  out.beat_rate = count_beats(b, period, fs);
  out.coverage = static_cast<float>(std::min(1.0, counted_sum / static_cast<double>(n)));
  const double mean = all_sum / all_count;
  const double variance = std::max(0.0, all_squares / all_count - mean * mean);
  const double cv = std::sqrt(variance) / mean;
  out.regularity = static_cast<float>(std::max(0.0, 1.0 - cv / kIrregularCv));
}

// Drops the beats that rise less than kFlatRise of the beats' median rise:
// bumps of sensor noise on a flat stretch (a finger lifted, a saturated or a
// still sensor) pass the detector's threshold, which follows the local
// spread, yet are no beats. Likewise a wave that does not fall by as much
// after its top: a pulse cut off mid-rise by a lifted finger or a clipping
// sensor peaks where the signal stopped, earlier than the beat, and counted
// it shortens the last interval and raises the rate.
void drop_flat(std::span<const float> x, std::span<const std::uint8_t> bad, float period,
               BeatSet& out) {
  std::vector<float>& rises = out.rises;
  const std::span<const float> b(out.beats);
  if (b.size() < 3) return;
  rises.clear();
  for (std::size_t k = 0; k < b.size(); ++k) rises.push_back(rise(x, b, k, period));
  std::vector<float>& sorted = out.scratch;
  sorted.assign(rises.begin(), rises.end());
  const float floor = kFlatRise * median_of(sorted);
  std::size_t kept = 0;
  for (std::size_t k = 0; k < b.size(); ++k) {
    if (rises[k] < floor) continue;
    if (fall(x, bad, b, k, period) < floor) continue;
    out.beats[kept++] = out.beats[k];
  }
  out.beats.resize(kept);
}

}  // namespace

void judge_beats(std::span<const float> x, std::span<const std::uint8_t> bad,
                 std::span<const float> positions, float period, float fs, BeatSet& out) {
  out.beats.clear();
  const std::size_t n = x.size();
  for (const float p : positions) {
    const std::size_t i = index_of(p, n);
    if (bad[i]) continue;
    if (!out.beats.empty() && p - out.beats.back() < kShortGap * period) {
      // Too close: keep the taller of the two.
      if (x[i] > x[index_of(out.beats.back(), n)]) out.beats.back() = p;
      continue;
    }
    out.beats.push_back(p);
  }
  drop_flat(x, bad, period, out);
  score(period, fs, n, out);
}

float beats_over_noise(std::span<const float> x, const BeatSet& set, float period,
                       std::vector<float>& scratch) {
  const std::span<const float> b(set.beats);
  if (b.size() < 2 || x.size() < 2) return 0.0f;
  scratch.clear();
  for (std::size_t k = 1; k < x.size(); ++k) scratch.push_back(std::fabs(x[k] - x[k - 1]));
  const float step = median_of(scratch);
  scratch.clear();
  for (std::size_t k = 0; k < b.size(); ++k) scratch.push_back(rise(x, b, k, period));
  const float typical = median_of(scratch);
  if (!(step > 0.0f)) return typical > 0.0f ? INFINITY : 0.0f;
  return typical / step;
}

float median_rate(const BeatSet& set, float fs, std::vector<float>& scratch) {
  const std::span<const float> b(set.beats);
  if (b.size() < 2) return 0.0f;
  scratch.clear();
  for (std::size_t k = 1; k < b.size(); ++k) scratch.push_back(b[k] - b[k - 1]);
  const float interval = median_of(scratch);
  return interval > 0.0f ? 60.0f * fs / interval : 0.0f;
}

std::uint32_t waves_in_gaps(std::span<const float> x, std::span<const std::uint8_t> bad,
                            const BeatSet& set, float period, std::vector<float>& scratch) {
  const std::span<const float> b(set.beats);
  if (b.size() < 2 || !(period > 0.0f)) return 0;
  scratch.clear();
  for (std::size_t k = 0; k < b.size(); ++k) scratch.push_back(rise(x, b, k, period));
  const float floor = kFlatRise * median_of(scratch);
  const std::size_t n = x.size();
  std::uint32_t found = 0;
  for (std::size_t k = 1; k < b.size(); ++k) {
    if (b[k] - b[k - 1] <= (1.0f + kBeatTolerance) * period) continue;
    const std::size_t a = index_of(b[k - 1], n);
    const std::size_t c = index_of(b[k], n);
    const float lo = b[k - 1] + kShortGap * period;
    const float hi = b[k] - kShortGap * period;
    if (c < a + 2) continue;
    // scratch[j - a]: the lowest of x[j..c], so that each wave's fall is
    // read in one step (its rise keeps a running low from a on).
    scratch.resize(c - a + 1);
    float low = x[c];
    for (std::size_t j = c; j > a; --j) {
      scratch[j - a] = low;
      low = std::min(low, x[j - 1]);
    }
    float before = x[a];
    for (std::size_t i = a + 1; i + 1 < c; ++i) {
      const float at = static_cast<float>(i);
      const bool wave = !(at < lo || at > hi || bad[i] || !(x[i] > x[i - 1] && x[i] >= x[i + 1]));
      if (wave && x[i] - std::min(before, x[i]) >= floor && x[i] - scratch[i - a] >= floor) {
        ++found;
        break;
      }
      before = std::min(before, x[i]);
    }
  }
  return found;
}

float rise_alternation(std::span<const float> x, const BeatSet& set, float period,
                       std::vector<float>& scratch) {
  const std::span<const float> b(set.beats);
  if (b.size() < 4 || !(period > 0.0f)) return 0.0f;
  float medians[2];
  for (std::size_t parity = 0; parity < 2; ++parity) {
    scratch.clear();
    std::size_t slot = 0;
    for (std::size_t k = 0; k < b.size(); ++k) {
      if (k > 0) slot += periods_between(b[k - 1], b[k], period);
      if (slot % 2 == parity) scratch.push_back(rise(x, b, k, period));
    }
    if (scratch.empty()) return 0.0f;
    medians[parity] = median_of(scratch);
  }
  const float top = std::max(medians[0], medians[1]);
  return top > 0.0f ? std::fabs(medians[0] - medians[1]) / top : 0.0f;
}

std::size_t shape_half_width(float period) {
  return static_cast<std::size_t>(
      std::max<std::uint64_t>(2, to_u64(round_half_away(kShapeHalf * period))));
}

std::optional<double> waveform_correlation(std::span<const float> x, float a, float c,
                                           std::size_t half) {
  const std::size_t n = x.size();
  if (n == 0 || half > (n - 1) / 2) return std::nullopt;  // no whole waveform fits
  // Start of the waveform around a position, or n when it does not fit (a
  // position past the end, or NaN, saturates and does not fit either).
  auto start = [&](float position) -> std::size_t {
    const std::uint64_t i = to_u64(round_half_away(position));
    return i >= half && i < n - half ? static_cast<std::size_t>(i) - half : n;
  };
  const std::size_t i = start(a);
  const std::size_t j = start(c);
  if (i == n || j == n) return std::nullopt;
  const std::size_t len = 2 * half + 1;
  // Means first: a window of a large offset and a small pulse would lose the
  // pulse to cancellation in one-pass sums.
  double ma = 0, mc = 0;
  for (std::size_t t = 0; t < len; ++t) {
    ma += x[i + t];
    mc += x[j + t];
  }
  ma /= static_cast<double>(len);
  mc /= static_cast<double>(len);
  double sac = 0, saa = 0, scc = 0;
  for (std::size_t t = 0; t < len; ++t) {
    const double u = x[i + t] - ma;
    const double v = x[j + t] - mc;
    sac += u * v;
    saa += u * u;
    scc += v * v;
  }
  return saa > 0 && scc > 0 ? sac / std::sqrt(saa * scc) : 0.0;
}

float shape_alternation(std::span<const float> x, const BeatSet& set, float period) {
  const std::span<const float> b(set.beats);
  const std::size_t half = shape_half_width(period);
  // Neighbours are beats one period apart and beats after next two apart,
  // counted in periods rather than in beats: across a missed beat the next
  // beat found is already the one two periods on.
  double near = 0, far = 0;
  int near_n = 0, far_n = 0;
  for (std::size_t k = 0; k + 1 < b.size(); ++k) {
    const std::size_t to_next = periods_between(b[k], b[k + 1], period);
    if (to_next == 1) {
      if (const auto r = waveform_correlation(x, b[k], b[k + 1], half)) {
        near += *r;
        ++near_n;
      }
    }
    const std::size_t after_next =
        to_next == 2 ? k + 1
        : to_next == 1 && k + 2 < b.size() &&
                to_next + periods_between(b[k + 1], b[k + 2], period) == 2
            ? k + 2
            : b.size();
    if (after_next < b.size()) {
      if (const auto r = waveform_correlation(x, b[k], b[after_next], half)) {
        far += *r;
        ++far_n;
      }
    }
  }
  if (near_n < 2 || far_n < 2) return 0.0f;
  return static_cast<float>(far / far_n - near / near_n);
}

float interval_alternation(const BeatSet& set) {
  const std::span<const float> b(set.beats);
  if (b.size() < kMinAlternatingIntervals + 1) return 0.0f;
  double sum = 0.0;
  double sign = 1.0;
  for (std::size_t k = 2; k < b.size(); ++k) {
    sum += sign * ((b[k - 1] - b[k - 2]) - (b[k] - b[k - 1]));
    sign = -sign;
  }
  const double mean = (b.back() - b.front()) / static_cast<double>(b.size() - 1);
  return static_cast<float>(std::fabs(sum / static_cast<double>(b.size() - 2)) / mean);
}

void fold_beats(std::span<const float> x, const BeatSet& set, float period, float fs,
                BeatSet& out) {
  const std::span<const float> b(set.beats);
  double sums[2] = {0, 0};
  int counts[2] = {0, 0};
  for (std::size_t k = 0; k < b.size(); ++k) {
    sums[k % 2] += rise(x, b, k, 0.5f * period);
    ++counts[k % 2];
  }
  const std::size_t parity =
      counts[1] > 0 && sums[1] / counts[1] > (counts[0] > 0 ? sums[0] / counts[0] : 0.0) ? 1 : 0;
  out.beats.clear();
  for (std::size_t k = parity; k < b.size(); k += 2) out.beats.push_back(b[k]);
  score(period, fs, x.size(), out);
}

}  // namespace orvane
