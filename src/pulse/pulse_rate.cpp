// SPDX-License-Identifier: Apache-2.0
// Pulse-window analysis: candidate rates from the strongest line, beats for
// each, and the rule that picks one (see pulse_rate.hpp for the rules).
#include "pulse/pulse_rate.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "pulse/beat_set.hpp"
#include "pulse/quality.hpp"
#include "pulse/window.hpp"
#include "signal/fft.hpp"
#include "signal/peaks.hpp"
#include "signal/settings.hpp"

namespace orvane {

namespace {

constexpr RateBand kBand = kHeartRateBand;

// A candidate rate: the strongest line S divided by its relation.
struct Candidate {
  PulseRelation relation;  // S / rate
  float min_line;          // share of the strongest line's power needed at the rate
  float min_acf;           // autocorrelation needed at the rate's period
};
// S itself needs no support of its own; below it (S a harmonic of the beats)
// the fundamental must hold a line of 30 % of S's power (a dicrotic pulse
// keeps one; an alternating rhythm has little at half its rate); above it
// (S a step's leakage or a weak fundamental) a line of 10 % and an
// autocorrelation peak at the faster period, which a pulse at S does not
// have (its autocorrelation is low at half its period).
constexpr std::array<Candidate, 5> kCandidates{{
    {{1, 1}, 0.0f, 0.0f},
    {{2, 1}, 0.3f, 0.0f},
    {{3, 1}, 0.3f, 0.0f},
    {{1, 2}, 0.1f, 0.3f},
    {{1, 3}, 0.1f, 0.3f},
}};

// The window repeats clearly better at a slower period than at S's when the
// autocorrelation there reaches kSlowerAcf and exceeds S's by
// kSlowerAcfMargin.
constexpr float kSlowerAcf = 0.5f;
constexpr float kSlowerAcfMargin = 0.15f;
// Width (per minute) of the bottom of the band where the strongest line is
// taken for a step's or a dropout's leakage rather than a pulse.
constexpr float kEdge = 3.0f;
// Half-width (per minute) around a rate where its spectral line is sought.
constexpr float kLineHalfWidth = 3.0f;
// Highest rate whose line is read: twice the band's top and the half-width.
constexpr float kMaxLineRate = 2.0f * kBand.max_rate + kLineHalfWidth;
// How far (per minute per second of window) the detector lets beats drift
// from the candidate: permissive, because the beats are judged against the
// candidate's period afterwards and too-close waves are dropped there.
constexpr float kRateChange = 12.0f;
// The detector's default drift, and the share of the strongest line's power
// at twice a candidate that calls for it (see detect's callers).
constexpr float kHeldRateChange = 1.0f;
constexpr float kStrongHarmonic = 0.5f;
// A beat set confirms a candidate when its rate lies within this fraction of
// the candidate, its regularity and coverage reach these values, and it
// bridges at most one missed beat per kHolesPer counted intervals.
constexpr float kSelfConsistency = 0.1f;
constexpr float kMinRegularity = 0.3f;
constexpr float kMinCoverage = 0.5f;
constexpr std::uint32_t kHolesPer = 3;
// Taking a slower rate than the strongest line (its harmonic won) needs this
// many consecutive counted intervals; folding a beat set to every other beat
// needs twice as many and no missed-beat hole (a hole flips the parity).
constexpr std::uint32_t kFoldRun = 4;
// Alternation thresholds (beat_set.hpp): every other beat rises less than
// (1 - kAlternateRise) as far, or is shaped more like the beat after next by
// kAlternateShape; plainly another wave when both, the shape by kOtherShape.
constexpr float kAlternateRise = 0.45f;
constexpr float kAlternateShape = 0.12f;
constexpr float kOtherShape = 0.2f;
// Spacing alternation (beat_set.hpp) of two waves per beat, as a fraction of
// the mean interval.
constexpr float kAlternateSpacing = 0.1f;
// Share of the strongest line's power at a slower rate that lets its beats
// stand without S's own beats (see the harmonic rule).
constexpr float kOwnFundamental = 0.5f;
// Share of the strongest line's power at half S that lets S's beats
// alternating in their spacing alone count as two waves per beat.
constexpr float kSpacedFundamental = 0.2f;
// Autocorrelation at which the window's own strongest period becomes a
// candidate when no relation of the line holds.
constexpr float kRepeatAcf = 0.3f;
// S's beats alternating in rise or shape (two waves per beat) support the
// fundamental below S without its usual line when it holds kAlternatingLine
// of S's power and the window repeats at its period with an autocorrelation
// of kRepeatAcf: a tall dicrotic wave can leave the fundamental little power
// of its own.
constexpr float kAlternatingLine = 0.2f;
// When S is no rhythm of the window (at the band's floor, or S's beats make
// fewer than kFoldRun intervals at its period), up to kOtherLines further
// lines of at least kOtherLine of S's power are candidates of their own.
constexpr std::size_t kOtherLines = 3;
constexpr float kOtherLine = 0.15f;
// An irregular rhythm (atrial fibrillation, frequent ectopic beats) keeps
// no steady period for its beats to be judged against, so its beats confirm
// the line only just, or not at all; yet they are the rate. They count beats over their span
// when they span kIrregularSpan of the window, no interval exceeds
// kIrregularGap periods of the line (a missed beat or a dropout would lower
// the count), there are at least kIrregularBeats, and that rate lies within
// kIrregularOff of the line and holds a line of kIrregularLine of its own.
constexpr float kIrregularSpan = 0.8f;
constexpr float kIrregularGap = 1.8f;
constexpr std::size_t kIrregularBeats = 5;
constexpr float kIrregularOff = 0.2f;
constexpr float kIrregularLine = 0.1f;
// Around S itself, only on beats that stand clearly above the window's
// noise (see beats_over_noise): without a steady period, beats picked from
// heavy noise would pass every test above.
constexpr float kIrregularClear = 8.0f;
// ... and, for S's own beats, whose waveforms agree with their neighbours'
// (beat_shape, mean correlation) at kIrregularShape or better. Noise slower
// than a sample-to-sample step (1/f noise, as loud as the pulse) barely
// moves that step, so beats look clear of it while it adds waves of its own
// and shifts the rises; the beats' uneven intervals then come from the
// noise, and neighbouring waveforms differ. An irregular rhythm's beats keep
// their shape from beat to beat. With a weaker agreement the beats are read
// as any beats of S are: their intervals at S's period give the rate, or
// the line does when they do not stand clear of the noise. (Taking the line
// outright on weak agreement alone did no better on noisy recordings.)
constexpr float kIrregularShape = 0.7f;
// Regularity below which confirmed beats of S are counted as an irregular
// rhythm's when they pass the tests above.
constexpr float kIrregularBelow = 0.5f;
// Beats found without a hint stand when a spectral line within kFreeLineOff
// of their rate holds kFreeLine of the strongest line's power, and judged
// against that line they reach kFreeRegularity and kFreeCoverage with no
// missed beat.
constexpr float kFreeLineOff = 0.1f;
constexpr float kFreeLine = 0.2f;
constexpr float kFreeRegularity = 0.5f;
constexpr float kFreeCoverage = 0.8f;
// A slow rate (below kSlowLine per minute) from beats that are only just
// regular (kIrregularBelow), or from the line alone, is no rhythm of the
// window when the beats found without a hint run at kFasterBeats times it or
// faster (by their median interval: the flat stretches between them hold no
// beats) and stand clearly above the window's noise (kIrregularClear). A
// sway or heavy noise leaves no beats that clear; a slow pulse's own beats
// run at its rate.
constexpr float kSlowLine = 62.0f;
constexpr float kFasterBeats = 1.25f;

}  // namespace

struct PulseWorkspace::Buffers {
  SpectralWorkspace spectral;
  PulseWindow window;
  std::vector<float> lines;        // spectral powers from bin 0, scaled
  std::vector<float> frequencies;  // their bin frequencies, Hz
  std::vector<float> positions;    // detected beat positions, samples
  std::vector<float> scratch;
  std::array<BeatSet, kCandidates.size()> sets;
  BeatSet folded;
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
    case PulseRule::NoSignal:
      return "no signal";
    case PulseRule::SpectralLine:
      return "spectral line";
    case PulseRule::HarmonicAboveBeats:
      return "harmonic above beats";
    case PulseRule::LineBelowBeats:
      return "line below beats";
    case PulseRule::SpectralOnly:
      return "spectral only";
    case PulseRule::NoRhythm:
      return "no rhythm";
  }
  return "unknown";
}

namespace {

// Powers around every rate a candidate may need, as shares of the band's
// strongest bin.
class LineSupport {
 public:
  // One spectrum from bin 0 up to the highest line a candidate may need; the
  // heart band's strongest line is read from it as the session's estimator
  // reads it from its own.
  LineSupport(std::span<const float> x, float fs, PulseWorkspace::Buffers& b) {
    const std::uint64_t nfft = transform_length(x.size(), fs, kHeartRateResolutionHz);
    const std::size_t bins = nfft / 2;
    if (bins < 2) return;
    df_ = fs / static_cast<float>(nfft);
    const std::size_t last = std::min<std::size_t>(bin(kMaxLineRate) + 1, bins - 1);
    const std::span<const float> p =
        scaled_band_powers(x, fs, kHeartRateResolutionHz, true, 0, last, b.spectral);
    b.lines.assign(p.begin(), p.end());
    b.frequencies.resize(b.lines.size());
    for (std::size_t k = 0; k < b.frequencies.size(); ++k) {
      b.frequencies[k] = df_ * static_cast<float>(k);
    }
    powers_ = b.lines;
    line_ = rate_from_spectrum(b.frequencies, powers_, kBand.min_rate, kBand.max_rate);
    peak_ = strongest(kBand.min_rate, kBand.max_rate);
  }

  // The strongest line of the heart band (rate per minute, confidence).
  const RateEstimate& line() const { return line_; }

  // Rate (per minute) of the strongest bin between lo_rate and hi_rate; 0
  // when none has power.
  float peak_rate(float lo_rate, float hi_rate) const {
    float top = 0.0f;
    std::size_t at = 0;
    const std::size_t hi = bin(hi_rate) + 1;
    for (std::size_t k = bin(lo_rate); k <= hi && k < powers_.size(); ++k) {
      if (powers_[k] > top) {
        top = powers_[k];
        at = k;
      }
    }
    return top > 0.0f ? 60.0f * df_ * static_cast<float>(at) : 0.0f;
  }

  // The strongest local maximum of the band's powers farther than
  // kLineHalfWidth from every rate (per minute) in `apart`, and its share of
  // the band's peak; rate 0 when there is none.
  struct Line {
    float rate = 0;
    float share = 0;
  };
  Line strongest_apart(std::span<const float> apart) const {
    Line out;
    if (!(peak_ > 0.0f) || powers_.size() < 3) return out;
    const std::size_t first = std::max<std::size_t>(1, bin(kBand.min_rate));
    const std::size_t last = std::min(bin(kBand.max_rate) + 1, powers_.size() - 1);
    float top = 0.0f;
    for (std::size_t k = first; k < last; ++k) {
      if (!(powers_[k] > top && powers_[k] >= powers_[k - 1] && powers_[k] > powers_[k + 1])) {
        continue;
      }
      const float rate = 60.0f * df_ * static_cast<float>(k);
      if (std::any_of(apart.begin(), apart.end(),
                      [&](float r) { return std::fabs(rate - r) <= kLineHalfWidth; })) {
        continue;
      }
      top = powers_[k];
      out.rate = rate;
    }
    out.share = top / peak_;
    return out;
  }

  // Strongest power within kLineHalfWidth of `rate` over the band's peak.
  float share(float rate) const {
    if (!(peak_ > 0.0f)) return 0.0f;
    return strongest(rate - kLineHalfWidth, rate + kLineHalfWidth) / peak_;
  }

 private:
  std::size_t bin(float rate) const {
    return static_cast<std::size_t>(std::max(0.0f, std::floor(rate / 60.0f / df_)));
  }
  float strongest(float lo_rate, float hi_rate) const {
    float top = 0.0f;
    const std::size_t lo = bin(lo_rate);
    const std::size_t hi = bin(hi_rate) + 1;
    for (std::size_t k = lo; k <= hi && k < powers_.size(); ++k) {
      top = std::max(top, powers_[k]);
    }
    return top;
  }

  float df_ = 1.0f;
  RateEstimate line_{kPeriodogram, 0.0f, 0.0f};
  std::span<const float> powers_;
  float peak_ = 0.0f;
};

// The window repeats at a slower period clearly better than at S's own: a
// rhythm at S repeats about as well at twice its period, a pulse whose two
// waves per beat made S does not.
bool repeats_slower(float acf, float base_acf) {
  return acf >= kSlowerAcf && acf >= base_acf + kSlowerAcfMargin;
}

// Whether the spectrum or the autocorrelation supports candidate k, given the
// share of S's power at its rate and the autocorrelation at its period. A
// slower candidate without a line of its own is supported when S's beats are
// two near-equal waves per beat (`spaced_two_waves`), or when they alternate
// in rise or shape (`alternating`) and the slower rate keeps a weaker line
// at whose period the window repeats.
// `acf` gives the autocorrelation at the candidate's period; it is read only
// when the line alone does not settle it.
template <class Acf>
bool supported(const Candidate& k, float line, Acf acf, bool spaced_two_waves, bool alternating) {
  // S itself: its line is the support (a window with dropouts or a motion
  // burst can correlate below zero at S's period, yet S's beats decide).
  if (k.relation == PulseRelation{1, 1}) return true;
  if (k.relation.numerator > 1) {
    return line >= k.min_line || spaced_two_waves ||
           (alternating && line >= kAlternatingLine && acf() >= kRepeatAcf);
  }
  return line >= k.min_line && acf() >= k.min_acf;
}

// The relation (of the candidates') closest to `ratio` on a log scale.
PulseRelation nearest_relation(float ratio) {
  PulseRelation best = kCandidates[0].relation;
  float off = INFINITY;
  for (const Candidate& k : kCandidates) {
    const float d = std::fabs(std::log(ratio / k.relation.value()));
    if (d < off) {
      off = d;
      best = k.relation;
    }
  }
  return best;
}

float score(const BeatSet& set) { return set.coverage * set.regularity; }

// The rule naming a rate found apart from the line's relations, by the
// relation nearest to it.
PulseRule rule_of(PulseRelation relation) {
  return relation.numerator > relation.denominator   ? PulseRule::HarmonicAboveBeats
         : relation.numerator < relation.denominator ? PulseRule::LineBelowBeats
                                                     : PulseRule::SpectralLine;
}

bool confirms(const BeatSet& set, float hint) {
  return set.rate >= kBand.min_rate && set.rate <= kBand.max_rate &&
         std::fabs(set.rate - hint) <= kSelfConsistency * hint &&
         set.regularity >= kMinRegularity && set.coverage >= kMinCoverage &&
         set.holes * kHolesPer <= std::max<std::uint32_t>(kHolesPer, set.counted);
}

// A set that may be folded to every other beat: enough consecutive beats and
// no missed-beat hole, so that the parity of its beats means something.
bool foldable(const BeatSet& set) { return set.holes == 0 && set.longest_run >= kFoldRun; }

// `line_rate`: the beats confirmed the line but are timed worse than it (see
// the caller); the line's own rate is reported.
PulseRate from_set(const BeatSet& set, const PulseWindow& w, float fs, float spectral,
                   float confidence, PulseRelation relation, PulseRule rule,
                   bool doubtful_beats = false, bool line_rate = false) {
  PulseRate out;
  // Every beat counted (a dicrotic wave standing in for a missed beat is
  // counted with the interval after it, see beat_set.hpp), unless putting
  // missed beats back moved the rate beyond what the rule confirmed: then
  // the counted intervals speak. Below a harmonic line a dicrotic wave can
  // also pass for a beat of its own (a short break, no hole), so there
  // every beat counts only where a missed beat was put back.
  const bool count_all = (rule != PulseRule::HarmonicAboveBeats || set.holes > 0) &&
                         std::fabs(set.beat_rate - set.rate) <= kSelfConsistency * set.rate;
  out.rate = line_rate ? spectral : count_all ? set.beat_rate : set.rate;
  out.spectral_rate = spectral;
  out.spectral_confidence = confidence;
  out.relation = relation;
  out.rule = rule;
  out.regularity = set.regularity;
  out.coverage = set.coverage;
  out.beats = static_cast<std::uint32_t>(set.beats.size());
  // The quality judges the rate reported, so agreement with the line is
  // taken at out.rate, not at the counted intervals' rate.
  out.quality = pulse_quality({.rule = rule,
                               .rate = out.rate,
                               .spectral_rate = spectral,
                               .spectral_confidence = confidence,
                               .relation = relation,
                               .regularity = set.regularity,
                               .coverage = set.coverage,
                               .holes = set.holes,
                               .doubtful_beats = doubtful_beats,
                               .fs = fs,
                               .samples = w.samples(),
                               .beats = set.beats});
  return out;
}

// Beats found with `hint` (per minute) as the expected rate and `drift` (per
// minute per second) as the rate change allowed, judged against the hint's
// period.
void detect(std::span<const float> x, const PulseWindow& w, float fs, float hint, float drift,
            PulseWorkspace::Buffers& b, BeatSet& out, bool judge_by_hint = true) {
  b.positions.clear();
  PeakOptions options{.rate_hint = hint,
                      .fs = fs,
                      .min_rate = kBand.min_rate,
                      .max_rate = kBand.max_rate,
                      .max_rate_change = drift,
                      .refine = true};
  if (!(hint > 0.0f)) options.rate_hint.reset();
  for (const PeakSequence& sequence : find_peaks_in_scratch(x, options)) {
    for (const Peak& p : sequence) b.positions.push_back(p.position);
  }
  // Without a hint (or when the beats are to be judged against a line found
  // afterwards) they are kept as the band's fastest rate allows.
  const float rate = hint > 0.0f && judge_by_hint ? hint : kBand.max_rate;
  judge_beats(x, w.bridged(), b.positions, 60.0f * fs / rate, fs, out);
}

// Whether the beats found without a rate to expect run at kFasterBeats times
// `line` (per minute) or faster by their median interval and stand clearly
// above the window's noise.
bool beats_outrun(std::span<const float> x, const PulseWindow& w, float fs, float line,
                  PulseWorkspace::Buffers& b) {
  detect(x, w, fs, 0.0f, kRateChange, b, b.folded, false);
  const BeatSet& set = b.folded;
  if (beats_over_noise(x, set, 60.0f * fs / kBand.max_rate, b.scratch) < kIrregularClear) {
    return false;
  }
  return median_rate(set, fs, b.scratch) >= kFasterBeats * line;
}

PulseRate analyse(std::span<const float> samples, float fs, PulseWorkspace& workspace) {
  PulseRate out;
  if (!(fs > 0.0f) || !std::isfinite(fs) || samples.size() < 3) return out;
  PulseWorkspace::Buffers& b = PulseWorkspaceAccess::of(workspace);
  PulseWindow& w = b.window;
  if (!w.load(samples, fs)) return out;
  const std::span<const float> x = w.samples();

  const LineSupport lines(x, fs, b);
  const RateEstimate& line = lines.line();
  const float spectral = line.value;
  if (!(spectral > 0.0f)) return out;
  const float confidence = line.confidence;
  out.spectral_rate = spectral;
  out.spectral_confidence = confidence;
  const bool at_edge = spectral < kBand.min_rate + kEdge;

  const float base_period = 60.0f * fs / spectral;
  const float base_acf = w.autocorrelation(base_period);
  auto alternates = [&](const BeatSet& set, float period, bool plainly) {
    const float rise = rise_alternation(x, set, period, b.scratch);
    const float shape = shape_alternation(x, set, period);
    if (plainly) return rise > kAlternateRise && shape > kOtherShape;
    return rise > kAlternateRise || shape > kAlternateShape;
  };
  std::array<bool, kCandidates.size()> confirmed{};
  bool spaced_two_waves = false;
  // S's beats alternate in rise or shape (none at the band's edge, where S
  // is not tried).
  bool base_alternate = false;
  for (std::size_t c = 0; c < kCandidates.size(); ++c) {
    const Candidate& k = kCandidates[c];
    const float hint = spectral / k.relation.value();
    if (hint < kBand.min_rate || hint > kBand.max_rate) continue;
    const float period = 60.0f * fs / hint;
    if (c == 0 && at_edge) continue;
    if (!supported(
            k, lines.share(hint), [&] { return w.autocorrelation(period); }, spaced_two_waves,
            base_alternate)) {
      continue;
    }
    detect(x, w, fs, hint, kRateChange, b, b.sets[c]);
    // A strong line at twice the candidate marks a tall dicrotic wave, which
    // the permissive detector takes now and then between beats; held to a
    // steady rate its shortest beat distance keeps that wave out. The better
    // of the two sets counts.
    if (!confirms(b.sets[c], hint) && lines.share(2.0f * hint) >= kStrongHarmonic) {
      detect(x, w, fs, hint, kHeldRateChange, b, b.folded);
      if (score(b.folded) > score(b.sets[c])) b.sets[c] = b.folded;
    }
    confirmed[c] = confirms(b.sets[c], hint);
    if (c == 0) {
      base_alternate =
          b.sets[0].beats.size() > kFoldRun && alternates(b.sets[0], base_period, false);
      // S's beats two near-equal waves per beat: they alternate only in
      // their spacing, and the window repeats clearly better at twice their
      // period. Spacing alone is not enough: an irregular rhythm's intervals
      // alternate now and then.
      spaced_two_waves = confirmed[0] && interval_alternation(b.sets[0]) > kAlternateSpacing &&
                         repeats_slower(w.autocorrelation(2.0f * base_period), base_acf);
    }
  }

  // A rate within kIrregularOff of a fundamental below S (S/2, S/3).
  auto near_fundamental = [&](float rate) {
    return std::any_of(kCandidates.begin() + 1, kCandidates.begin() + 3, [&](const Candidate& k) {
      const float r = spectral / k.relation.value();
      return rate <= r * (1.0f + kIrregularOff) && rate >= r * (1.0f - kIrregularOff);
    });
  };
  // An irregular rhythm around `line` (per minute): its beats, counted over
  // their span, with the weak early beats the detector passed over put back
  // where their waves show inside the long intervals (a reference counts
  // every beat; a pause without a wave stays one interval).
  auto irregular = [&](BeatSet& set, float line) {
    const float period = 60.0f * fs / line;
    if (set.beats.size() < kIrregularBeats || set.spanned < kIrregularSpan ||
        set.longest_gap > kIrregularGap) {
      return false;
    }
    if (std::fabs(set.span_rate - line) > kIrregularOff * line || set.span_rate < kBand.min_rate ||
        lines.share(set.span_rate) < kIrregularLine || alternates(set, period, false)) {
      return false;
    }
    const auto intervals = static_cast<float>(set.beats.size() - 1);
    const auto missed = static_cast<float>(waves_in_gaps(x, w.bridged(), set, period, b.scratch));
    const float counted = set.span_rate * (intervals + missed) / intervals;
    if (counted > kBand.max_rate) return false;
    set.rate = set.beat_rate = counted;
    return true;
  };

  const bool base = confirmed[0];
  // S's beats are two waves per beat when they alternate in rise or shape,
  // or in their spacing (above) with a line at half S (the window's
  // repetition alone misleads where contact is lost or samples drop out).
  const bool base_two_waves =
      base &&
      (base_alternate || (spaced_two_waves && lines.share(spectral / 2.0f) >= kSpacedFundamental));
  // Two waves per beat whose fundamental holds a strong line of its own at
  // whose period the window repeats clearly better: S's beats never stand,
  // and without a slower beat set the answer is that fundamental (below).
  const bool below_only = base_alternate && spectral / 2.0f >= kBand.min_rate &&
                          lines.share(spectral / 2.0f) >= kOwnFundamental &&
                          repeats_slower(w.autocorrelation(2.0f * base_period), base_acf);

  // The strongest line a harmonic of the beats: a slower candidate whose
  // beats hold, when S's own beats do not or are two waves per beat.
  // Without beats of S's own, every other beat of a rhythm at S (one that
  // noise kept from confirming) would hold as well: the slower rate then
  // needs the window to repeat clearly better at its period than at S's, or
  // a strong line of its own, or S's beats alternating in rise or shape and
  // slower beats that hold as a fold would (no hole, twice the fold's run)
  // with no alternation of their own (the waves S's beats took in turn, seen
  // as one pulse each); and S's detected beats must not contradict it
  // (intervals at S's period with a steady rise and shape from beat to beat
  // are a rhythm at S; beats a whole slower period apart say nothing).
  const bool s_beats_contradict = !at_edge && b.sets[0].counted >= kFoldRun && !base_alternate;
  // S's confirmed beats taken for two waves per beat on their spacing alone
  // (no alternation in rise or shape): a rhythm that pairs its beats for a
  // few seconds (coupled ectopic beats) spaces them so as well, and every
  // other beat of that stretch holds a slower rhythm. Replacing S's beats by
  // every other one is a fold, so on that evidence alone the slower beats
  // need the fold's run.
  auto slower_run_holds = [&](const BeatSet& slower) {
    const std::uint32_t run = base && !base_alternate ? 2 * kFoldRun : kFoldRun;
    return slower.longest_run >= run;
  };
  if (!base || base_two_waves) {
    for (std::size_t c = 1; c <= 2; ++c) {
      const float slower = base_period * kCandidates[c].relation.value();
      if (confirmed[c] && slower_run_holds(b.sets[c]) &&
          (base || (!s_beats_contradict && (lines.share(60.0f * fs / slower) >= kOwnFundamental ||
                                            repeats_slower(w.autocorrelation(slower), base_acf) ||
                                            (base_alternate && foldable(b.sets[c]) &&
                                             b.sets[c].longest_run >= 2 * kFoldRun &&
                                             !alternates(b.sets[c], slower, false)))))) {
        return from_set(b.sets[c], w, fs, spectral, confidence, kCandidates[c].relation,
                        PulseRule::HarmonicAboveBeats);
      }
    }
  }
  if (base && !below_only) {
    // Every other wave plainly another wave (a dicrotic wave as tall as the
    // systolic one leaves little power at the pulse's own rate): fold.
    if (spectral / 2.0f >= kBand.min_rate && foldable(b.sets[0]) &&
        b.sets[0].longest_run >= 2 * kFoldRun && alternates(b.sets[0], base_period, true)) {
      fold_beats(x, b.sets[0], 2.0f * base_period, fs, b.folded);
      if (confirms(b.folded, spectral / 2.0f)) {
        return from_set(b.folded, w, fs, spectral, confidence, {2, 1},
                        PulseRule::HarmonicAboveBeats);
      }
    }
    // Confirmed, but only just regular: an irregular rhythm whose line sits
    // off its mean rate, so that its intervals counted against the line
    // leave out the long or the short ones. Its beats over their span then.
    // (How far S's beats stand above the noise decides here and below.)
    const float over_noise = beats_over_noise(x, b.sets[0], base_period, b.scratch);
    if (!base_two_waves && b.sets[0].regularity < kIrregularBelow &&
        over_noise >= kIrregularClear &&
        beat_shape(x, b.sets[0].beats, base_period) >= kIrregularShape &&
        irregular(b.sets[0], spectral)) {
      return from_set(b.sets[0], w, fs, spectral, confidence, {1, 1}, PulseRule::SpectralLine);
    }
    // Beats that look like two waves per beat, with no slower rate to fold
    // them to: the line stands, but on doubtful beats. Beats that confirm
    // the line without standing clearly above the window's noise are timed
    // by the noise as much as by the pulse (a noise step at a beat's rise
    // moves it by a sample or more): the line, which averages over the
    // whole window, then gives the rate.
    return from_set(b.sets[0], w, fs, spectral, confidence, {1, 1}, PulseRule::SpectralLine,
                    base_two_waves, over_noise < kIrregularClear);
  }
  // The beats faster than the line: a step's leakage or a weak fundamental
  // took the strongest line. Two waves per beat of S never count here.
  int best = -1;
  for (std::size_t c = 3; c < kCandidates.size(); ++c) {
    if (!confirmed[c]) continue;
    const float period = 60.0f * fs / (spectral / kCandidates[c].relation.value());
    if (alternates(b.sets[c], period, false)) continue;
    if (best < 0 || score(b.sets[c]) > score(b.sets[static_cast<std::size_t>(best)])) {
      best = static_cast<int>(c);
    }
  }
  if (best >= 0) {
    const auto c = static_cast<std::size_t>(best);
    return from_set(b.sets[c], w, fs, spectral, confidence, kCandidates[c].relation,
                    PulseRule::LineBelowBeats);
  }
  // Nor does any relation of the line: a motion burst or a step can own the
  // strongest line while the pulse goes on beside it. The period at which
  // the window repeats best is then a candidate of its own, when the window
  // repeats clearly there and its beats hold.
  const PulseWindow::Period repeat =
      w.strongest_period(60.0f * fs / kBand.max_rate, 60.0f * fs / kBand.min_rate);
  const float repeat_rate = repeat.lag > 0.0f ? 60.0f * fs / repeat.lag : 0.0f;
  // Not a relation the candidates above already weighed and turned down:
  // S's own rate, or a fundamental below it, unless the window repeats there
  // clearly better than at S's period (a tall dicrotic wave in noise).
  const bool weighed =
      std::any_of(kCandidates.begin(), kCandidates.begin() + 3, [&](const Candidate& k) {
        const float r = spectral / k.relation.value();
        return std::fabs(repeat_rate - r) <= kSelfConsistency * r &&
               (k.relation.numerator == 1 || !repeats_slower(repeat.acf, base_acf));
      });
  if (repeat.acf >= kRepeatAcf && !weighed) {
    const float hint = repeat_rate;
    detect(x, w, fs, hint, kRateChange, b, b.folded);
    if (confirms(b.folded, hint) && !alternates(b.folded, repeat.lag, false)) {
      const PulseRelation relation = nearest_relation(spectral / b.folded.rate);
      return from_set(b.folded, w, fs, spectral, confidence, relation, rule_of(relation));
    }
  }
  // Beats found with no rate to expect, judged against the spectral line
  // nearest their own rate: the answer when that line holds a share of its
  // own and the beats are steady over nearly the whole window, or cover it
  // as an irregular rhythm does. A step or a slow sway that took the
  // strongest line leaves such beats standing; noise bumps are neither that
  // steady nor on a line. A line at S's harmonics never counts here: a sharp
  // pulse puts power there, and noise bumps at that rate would find it; the
  // candidates above weighed those rates with their own tests.
  // The beats come from the detector guided by S (which lets them run well
  // faster than S) and from the detector with no rate to expect.
  bool free_irregular = false;
  bool own_irregular = false;
  for (const float hint : {spectral, 0.0f}) {
    detect(x, w, fs, hint, kRateChange, b, b.folded, false);
    if (!(b.folded.span_rate > 0.0f)) continue;
    const float around = b.folded.span_rate;
    const float line =
        lines.peak_rate((1.0f - kFreeLineOff) * around, (1.0f + kFreeLineOff) * around);
    const bool harmonic =
        std::any_of(kCandidates.begin() + 1, kCandidates.begin() + 3, [&](const Candidate& k) {
          const float r = spectral * k.relation.value();
          return std::fabs(line - r) <= kSelfConsistency * r;
        });
    const bool own_line_refused =
        below_only && std::fabs(line - spectral) <= kSelfConsistency * spectral;
    if (harmonic || own_line_refused || line < kBand.min_rate + kEdge || line > kBand.max_rate ||
        lines.share(line) < kFreeLine) {
      continue;
    }
    judge_beats(x, w.bridged(), b.folded.beats, 60.0f * fs / line, fs, b.sets[1]);
    BeatSet& set = b.sets[1];
    if (confirms(set, line) && set.regularity >= kFreeRegularity && set.coverage >= kFreeCoverage &&
        set.holes == 0 && !alternates(set, 60.0f * fs / line, false)) {
      const PulseRelation relation = nearest_relation(spectral / set.beat_rate);
      return from_set(set, w, fs, spectral, confidence, relation, rule_of(relation));
    }
    // Irregular beats stand on a line of their own only near a fundamental
    // below S (around S itself, S's own beats above decide): noise bumps add
    // beats, and their rate finds some line. Elsewhere only on a line as
    // strong as a fundamental of its own and beats clear of the noise (early
    // beats paired with the beats before them can put S well below every
    // beat), and only once every other reading of the window has failed.
    if (!free_irregular && near_fundamental(set.span_rate) && irregular(set, line)) {
      free_irregular = true;
      b.sets[2] = b.sets[1];
    } else if (!own_irregular && lines.share(line) >= kOwnFundamental &&
               beats_over_noise(x, set, 60.0f * fs / line, b.scratch) >= kIrregularClear &&
               irregular(set, line)) {
      own_irregular = true;
      b.sets[3] = b.sets[1];
    }
  }
  if (!at_edge && !below_only && spectral <= kBand.max_rate &&
      beats_over_noise(x, b.sets[0], base_period, b.scratch) >= kIrregularClear &&
      irregular(b.sets[0], spectral)) {
    return from_set(b.sets[0], w, fs, spectral, confidence, {1, 1}, PulseRule::SpectralLine);
  }
  if (free_irregular) {
    const PulseRelation relation = nearest_relation(spectral / b.sets[2].beat_rate);
    return from_set(b.sets[2], w, fs, spectral, confidence, relation, rule_of(relation));
  }
  // S no rhythm of the window: at the band's floor (a step's or a dropout's
  // leakage), above the band, or with too few beats at its period to be
  // one. A few seconds of flat or clipped signal break any beat set over the
  // whole window, and their leakage can own the strongest line while the
  // pulse holds a line of its own beside it. The strongest other lines are
  // then candidates, each on the spectral support of its own line; their
  // beats stand when they run kFoldRun intervals in a row at the line's
  // period over half the window, stand clearly above the window's noise (no
  // bumps picked from noise) and do not alternate plainly (two waves per
  // beat). The break the artifact leaves is not held against their
  // regularity. A harmonic of S is no objection here: S's beats said
  // nothing.
  const bool s_tried = !at_edge && spectral <= kBand.max_rate;
  if (!s_tried || b.sets[0].counted < kFoldRun) {
    std::array<float, kOtherLines + 1> apart{spectral};
    for (std::size_t t = 0; t < kOtherLines; ++t) {
      const LineSupport::Line other = lines.strongest_apart(std::span(apart).first(t + 1));
      apart[t + 1] = other.rate;
      if (other.share < kOtherLine) break;
      if (other.rate < kBand.min_rate + kEdge) continue;
      const float period = 60.0f * fs / other.rate;
      detect(x, w, fs, other.rate, kRateChange, b, b.folded);
      const BeatSet& set = b.folded;
      if (set.rate >= kBand.min_rate && set.rate <= kBand.max_rate &&
          std::fabs(set.rate - other.rate) <= kSelfConsistency * other.rate &&
          set.coverage >= kMinCoverage && set.longest_run >= kFoldRun &&
          beats_over_noise(x, set, period, b.scratch) >= kIrregularClear &&
          !alternates(set, period, true)) {
        const PulseRelation relation = nearest_relation(spectral / set.rate);
        return from_set(set, w, fs, spectral, confidence, relation, rule_of(relation));
      }
    }
  }
  if (own_irregular) {
    const PulseRelation relation = nearest_relation(spectral / b.sets[3].beat_rate);
    return from_set(b.sets[3], w, fs, spectral, confidence, relation, rule_of(relation));
  }
  if (spectral > kBand.max_rate || spectral < kBand.min_rate) {
    // A line refined past either end of the band: out of band for any reader.
    out.rule = PulseRule::NoRhythm;
    return out;
  }
  // No beat set holds: the line itself, as the session reports it, or the
  // fundamental below it when S's own beats held as two waves per beat. (A
  // fundamental is never taken on the spectrum and the window's repetition
  // alone: a sway or a lifted finger makes the window repeat better at a
  // slower period as readily as a tall dicrotic wave does.) A line at the
  // band's floor is more often a sway's or a step's leakage than a pulse,
  // yet the session reports it all the same; withholding it would leave a
  // host with nothing where the session has an answer, so it stands at the
  // lowest quality the analysis gives a rate.
  const PulseRelation relation = below_only ? PulseRelation{2, 1} : PulseRelation{1, 1};
  out.rate = spectral / relation.value();
  out.relation = relation;
  out.rule = PulseRule::SpectralOnly;
  out.quality = pulse_quality({.rule = out.rule,
                               .rate = out.rate,
                               .spectral_rate = spectral,
                               .spectral_confidence = confidence,
                               .relation = relation,
                               .at_band_floor = at_edge});
  return out;
}

}  // namespace

PulseRate pulse_rate(std::span<const float> samples, float fs, PulseWorkspace& workspace) {
  PulseRate out = analyse(samples, fs, workspace);
  // A slow answer that the window's own clear beats outrun is no pulse: a
  // sensor that saturates, holds its value or steps between a few pulses,
  // or an irregular rhythm whose spectrum smears, puts its strongest line
  // at half the beats or at a leak near the band's floor, and beats
  // confirm that line only just (a few intervals between the flat
  // stretches). The answer there is tens of beats per minute off; the
  // beats alone cannot give the rate (no line of theirs held), so nothing
  // is reported. Beats taken as two waves per beat are left alone: the
  // hint-free beats count both waves there.
  if (out.rate > 0.0f && out.rate < kSlowLine && out.rule != PulseRule::HarmonicAboveBeats &&
      out.regularity < kIrregularBelow) {
    PulseWorkspace::Buffers& b = PulseWorkspaceAccess::of(workspace);
    if (beats_outrun(b.window.samples(), b.window, fs, out.rate, b)) {
      PulseRate none;
      none.spectral_rate = out.spectral_rate;
      none.spectral_confidence = out.spectral_confidence;
      none.rule = PulseRule::NoRhythm;
      return none;
    }
  }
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
