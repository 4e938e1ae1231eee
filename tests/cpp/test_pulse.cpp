// SPDX-License-Identifier: Apache-2.0
// Pulse-window analysis and its tracker: the harmonic rules on synthetic
// pulses whose answer is known, the bad inputs that must never give a
// confident rate, and the tracker's window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "pulse/pulse_rate.hpp"
#include "signal/fft.hpp"

using namespace orvane;

namespace {

constexpr float kFs = 30.0f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A finger-like pulse at `rate` per minute, `seconds` long at kFs: per beat a
// systolic wave and a dicrotic wave `dicrotic` as tall, `at` period later
// (0.5 and more makes the second harmonic the strongest line) and `width`
// periods wide, plus white noise of standard deviation `noise`. Beat
// intervals jitter by 2 %.
std::vector<float> pulse(float rate, float seconds, float dicrotic = 0.2f, float noise = 0.0f,
                         unsigned seed = 1, float at = 0.45f, float width = 0.12f) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> gauss(0.0f, 1.0f);
  const auto n = static_cast<std::size_t>(seconds * kFs);
  std::vector<float> x(n, 0.0f);
  const float period = 60.0f / rate;
  for (float t0 = -period; t0 < seconds + period; t0 += period * (1.0f + 0.02f * gauss(rng))) {
    for (std::size_t j = 0; j < n; ++j) {
      const float t = static_cast<float>(j) / kFs;
      const float a = (t - t0) / (0.18f * period);
      const float b = (t - t0 - at * period) / (width * period);
      x[j] += std::exp(-a * a) + dicrotic * std::exp(-b * b);
    }
  }
  for (float& v : x) v += noise * gauss(rng);
  return x;
}

// The rate must be within `tolerance` per minute of `want`.
void expect_rate(const PulseRate& r, float want, float tolerance) {
  EXPECT_NEAR(r.rate, want, tolerance)
      << "rule " << pulse_rule_name(r.rule) << ", line " << r.spectral_rate;
}

}  // namespace

TEST(PulseRate, ConfirmsTheLineOfACleanPulse) {
  for (const float rate : {48.0f, 72.0f, 110.0f, 170.0f}) {
    SCOPED_TRACE(rate);
    const PulseRate r = pulse_rate(pulse(rate, 10.0f), kFs);
    expect_rate(r, rate, 0.05f * rate);
    EXPECT_EQ(r.rule, PulseRule::SpectralLine);
    EXPECT_EQ(r.relation, (PulseRelation{1, 1}));
    EXPECT_GT(r.quality, 0.5f);
    EXPECT_LE(r.quality, 1.0f);
    EXPECT_GT(r.coverage, 0.7f);
  }
}

// The line checked against is the session's own heart-rate line, bit for
// bit, whatever the window's length, rate or scale.
TEST(PulseRate, SpectralRateIsTheSessionsLine) {
  for (const auto& [rate, seconds, dicrotic, noise] : {std::tuple{72.0f, 10.0f, 0.2f, 0.0f},
                                                       {65.0f, 10.0f, 0.85f, 0.1f},
                                                       {150.0f, 6.0f, 0.3f, 0.5f},
                                                       {45.0f, 30.0f, 0.4f, 0.2f}}) {
    const std::vector<float> x = pulse(rate, seconds, dicrotic, noise);
    const RateEstimate line = estimate_rate(x, kFs, RateMethod::periodogram(0.005f), 40.0f, 220.0f,
                                            std::nullopt, nullptr);
    const PulseRate r = pulse_rate(x, kFs);
    EXPECT_EQ(r.spectral_rate, line.value) << rate;
    EXPECT_EQ(r.spectral_confidence, line.confidence) << rate;
  }
}

// A dicrotic wave nearly as tall as the systolic one puts the strongest
// line at twice the pulse: the beats must bring the rate back, and say so.
TEST(PulseRate, TakesTheBeatsBelowADominantSecondHarmonic) {
  const std::vector<float> x = pulse(65.0f, 10.0f, 0.85f);
  const PulseRate r = pulse_rate(x, kFs);
  ASSERT_NEAR(r.spectral_rate, 130.0f, 6.0f) << "fixture no longer has its harmonic on top";
  expect_rate(r, 65.0f, 3.0f);
  EXPECT_EQ(r.rule, PulseRule::HarmonicAboveBeats);
  EXPECT_EQ(r.relation, (PulseRelation{2, 1}));
}

// The same shape without jitter, as a finger sensor gives it: a systolic wave
// rising over 4 % of a period and falling over 12 %, and a dicrotic wave
// `dicrotic` as tall 0.45 period later. Exactly periodic, so that only where
// a window starts within the beat differs from one window to the next.
std::vector<float> finger_pulse(float rate, float seconds, float dicrotic) {
  const auto n = static_cast<std::size_t>(seconds * kFs);
  std::vector<float> x(n);
  auto wrapped = [](double d) { return d - std::round(d); };
  for (std::size_t j = 0; j < n; ++j) {
    const double phase = static_cast<double>(j + 1) * rate / 60.0 / kFs;
    const double s = wrapped(phase - 0.2);
    const double w = wrapped(phase - 0.65) / 0.07;
    const double a = s / (s < 0 ? 0.04 : 0.12);
    x[j] = static_cast<float>(std::exp(-0.5 * a * a) + dicrotic * std::exp(-0.5 * w * w));
  }
  return x;
}

// Where a stream's window starts within the beat must not matter. At some
// starts the beats sought at the harmonic's rate take systolic and dicrotic
// waves for a while, then only systolic ones (missed beats), then both
// again; the two-waves-per-beat test must count its alternation in periods,
// not in beats, or the stretch of missed beats swaps the waves' parity
// halfway and the harmonic passes for the pulse.
TEST(PulseRate, DicroticHarmonicWhereverTheWindowStarts) {
  for (const auto& [rate, dicrotic] : {std::pair{95.0f, 0.5f}, {70.0f, 0.8f}}) {
    const std::vector<float> x = finger_pulse(rate, 14.5f, dicrotic);
    for (std::size_t start = 0; start <= 132; start += 6) {
      SCOPED_TRACE(testing::Message() << rate << " per minute, window from sample " << start);
      const PulseRate r = pulse_rate(std::span<const float>(x).subspan(start, 300), kFs);
      ASSERT_NEAR(r.spectral_rate, 2.0f * rate, 1.0f)
          << "fixture no longer has its harmonic on top";
      expect_rate(r, rate, 1.0f);
      EXPECT_EQ(r.rule, PulseRule::HarmonicAboveBeats);
      EXPECT_EQ(r.relation, (PulseRelation{2, 1}));
      EXPECT_GT(r.quality, 0.4f);
    }
  }
}

// A sharp pulse with only a small dicrotic wave can still put its second
// harmonic on top. Sought at the harmonic's rate, its true beats are all a
// missed beat apart: they are no rhythm at the harmonic and must not veto
// the slower rate whose beats hold.
TEST(PulseRate, SharpPulseBelowItsHarmonic) {
  std::vector<float> x(300);
  for (std::size_t j = 0; j < x.size(); ++j) {
    const float phase = std::fmod(static_cast<float>(j) / kFs * 80.0f / 60.0f, 1.0f);
    const float a = (phase - 0.2f) / 0.08f;
    const float b = (phase - 0.6f) / 0.06f;
    x[j] = std::exp(-a * a) + 0.25f * std::exp(-b * b);
  }
  const PulseRate r = pulse_rate(x, kFs);
  ASSERT_NEAR(r.spectral_rate, 160.0f, 2.0f) << "fixture no longer has its harmonic on top";
  expect_rate(r, 80.0f, 1.0f);
  EXPECT_EQ(r.relation, (PulseRelation{2, 1}));
}

// A narrow dicrotic wave as tall as the systolic one, half a period later:
// the strongest line is twice the pulse and the fundamental keeps little
// power of its own (under the share a fundamental normally needs), yet the
// beats sought at the harmonic's rate alternate in shape, and every other
// one makes a steady rhythm without a hole at the pulse's rate.
TEST(PulseRate, TwoWavesPerBeatOverAWeakFundamental) {
  const std::vector<float> x = pulse(55.0f, 10.0f, 1.0f, 0.0f, 6, 0.5f, 0.08f);
  const PulseRate r = pulse_rate(x, kFs);
  ASSERT_NEAR(r.spectral_rate, 110.0f, 3.0f) << "fixture no longer has its harmonic on top";
  expect_rate(r, 55.0f, 2.0f);
  EXPECT_EQ(r.relation, (PulseRelation{2, 1}));
}

// Fifteen seconds of a real fingertip recording, resampled to 30 Hz, in ADC
// counts turned systolic-up (the file stores them inverted): HeartPy's
// example file data3.csv (MIT licence, (c) 2021 Paul van Gent), from 440 s
// to 455 s.
constexpr float kFingerData3[450] = {
    -532, -505, -465, -430, -409, -415, -487, -630, -741, -730, -616, -478, -377, -337, -366, -444,
    -521, -555, -540, -493, -447, -419, -415, -468, -603, -734, -750, -647, -503, -388, -339, -369,
    -447, -519, -548, -531, -487, -443, -413, -409, -481, -641, -772, -758, -633, -493, -398, -362,
    -390, -456, -513, -535, -521, -489, -455, -429, -421, -481, -635, -787, -805, -689, -535, -425,
    -383, -406, -474, -542, -567, -544, -498, -461, -444, -436, -460, -571, -735, -807, -730, -574,
    -438, -373, -382, -440, -507, -547, -543, -508, -467, -438, -431, -440, -464, -553, -694, -764,
    -695, -543, -409, -347, -358, -417, -488, -526, -519, -483, -441, -417, -413, -421, -433, -477,
    -597, -728, -748, -642, -497, -397, -357, -370, -430, -497, -530, -514, -478, -454, -447, -452,
    -457, -458, -473, -556, -725, -871, -881, -740, -540, -403, -348, -333, -345, -374, -384, -351,
    -294, -239, -221, -239, -268, -299, -327, -351, -388, -495, -678, -804, -765, -606, -450, -363,
    -340, -363, -422, -488, -522, -506, -464, -433, -422, -423, -435, -447, -456, -466, -493, -601,
    -766, -844, -760, -586, -438, -367, -360, -398, -462, -517, -531, -500, -451, -413, -394, -388,
    -391, -406, -432, -458, -518, -676, -855, -898, -771, -570, -413, -351, -366, -428, -497, -530,
    -512, -463, -413, -386, -393, -424, -486, -614, -757, -815, -756, -649, -591, -596, -590, -526,
    -428, -400, -506, -647, -686, -593, -462, -458, -609, -733, -689, -515, -333, -208, -199, -362,
    -627, -802, -789, -656, -539, -517, -563, -574, -485, -354, -317, -446, -655, -756, -673, -483,
    -381, -507, -749, -860, -760, -550, -367, -269, -269, -355, -481, -580, -609, -581, -532, -477,
    -430, -413, -441, -544, -704, -813, -783, -634, -461, -345, -309, -351, -439, -521, -561, -554,
    -522, -481, -447, -428, -465, -604, -768, -816, -711, -538, -399, -336, -338, -395, -483, -555,
    -573, -541, -493, -455, -424, -432, -541, -698, -771, -707, -566, -435, -361, -349, -386, -444,
    -489, -504, -490, -459, -428, -408, -412, -481, -624, -745, -738, -619, -476, -383, -358, -391,
    -456, -520, -549, -531, -488, -450, -428, -439, -514, -635, -695, -642, -535, -440, -385, -382,
    -426, -491, -538, -548, -521, -479, -447, -439, -481, -590, -708, -743, -668, -532, -412, -363,
    -393, -467, -532, -557, -541, -501, -460, -434, -438, -503, -627, -722, -706, -615, -542, -524,
    -518, -470, -400, -363, -388, -481, -608, -671, -613, -485, -424, -516, -680, -754, -675, -507,
    -366, -325, -396, -509, -576, -562, -507, -462, -451, -458, -466, -511, -614, -704, -703, -621,
    -513, -423, -387, -420, -498, -562, -565, -511, -450, -432, -455, -502, -576, -652, -678, -630,
    -544, -466, -426, -430, -458, -489, -504, -493, -471, -459, -457, -454, -454, -501, -607, -690,
    -670, -564,
};

// From 445 s to 455 s its dicrotic wave is nearly as tall as the systolic
// one, so the strongest line is the second harmonic (about 209 per minute)
// and the fundamental holds a third of its power; the beats sought at the
// harmonic take the two waves in turn, rising far less on every other one,
// with a missed wave now and then that keeps them from confirming the line.
// Every other wave, at the pulse's rate (104.7 per minute counted from the
// upstrokes), holds for the whole window.
TEST(PulseRate, UnconfirmedTwoWavesPerBeatOnARealFinger) {
  const PulseRate r = pulse_rate(std::span(kFingerData3).subspan(150), kFs);
  ASSERT_NEAR(r.spectral_rate, 209.0f, 3.0f) << "fixture no longer has its harmonic on top";
  expect_rate(r, 104.7f, 5.0f);
  EXPECT_EQ(r.relation, (PulseRelation{2, 1}));
}

// From 440 s to 450 s the rhythm wanders (100.6 per minute counted from the
// upstrokes) and the line sits low, at 87: the beats found judged against it
// are too uneven to confirm it and count as an irregular rhythm, yet twice
// the detector passes over a whole wave, leaving an interval that looks
// like a long pause. Counted over their span without those two, the rate is
// 80; a wave standing clear inside such an interval is a beat put back.
TEST(PulseRate, PutsBackTheWavesAnIrregularCountPassedOver) {
  const PulseRate r = pulse_rate(std::span(kFingerData3).first(300), kFs);
  ASSERT_NEAR(r.spectral_rate, 87.0f, 2.0f) << "fixture no longer has its line below the beats";
  expect_rate(r, 100.6f, 8.0f);
}

// Ten seconds of a bedside finger PPG with frequent early beats, resampled
// to 30 Hz (normalised units): BIDMC record 53, 200 s to 210 s (MIMIC-II
// via PhysioNet, ODC-By 1.0; see examples/data/README.md). The ECG counts
// 91.1 beats per minute. The early beats pair up with the beats before
// them, so the strongest line sits at 65, far below every beat, while the
// beats themselves, uneven but clear of the noise, keep a line of their own
// nearly as strong. That line, with the beats counted over their span, is
// the rate; the strongest line is off by a third.
constexpr float kEarlyBeatsWindow[300] = {
    2.430f, 2.221f, 2.055f, 1.905f, 1.778f, 1.664f, 1.544f, 1.449f, 1.381f, 1.310f, 1.259f, 1.221f,
    1.183f, 1.235f, 1.522f, 2.001f, 2.379f, 2.589f, 2.687f, 2.636f, 2.479f, 2.282f, 2.127f, 1.999f,
    1.863f, 1.741f, 1.635f, 1.532f, 1.444f, 1.382f, 1.332f, 1.306f, 1.438f, 1.835f, 2.258f, 2.542f,
    2.742f, 2.803f, 2.723f, 2.524f, 2.310f, 2.141f, 1.982f, 1.842f, 1.716f, 1.658f, 1.806f, 2.090f,
    2.339f, 2.433f, 2.370f, 2.183f, 1.993f, 1.864f, 1.742f, 1.619f, 1.506f, 1.398f, 1.319f, 1.260f,
    1.204f, 1.170f, 1.144f, 1.108f, 1.075f, 1.054f, 1.026f, 1.021f, 1.030f, 1.258f, 1.853f, 2.464f,
    2.935f, 3.187f, 3.273f, 3.201f, 2.976f, 2.725f, 2.488f, 2.278f, 2.071f, 1.860f, 1.694f, 1.555f,
    1.427f, 1.330f, 1.251f, 1.172f, 1.120f, 1.072f, 1.018f, 0.994f, 0.982f, 0.970f, 0.966f, 0.964f,
    0.950f, 0.944f, 0.944f, 0.947f, 1.074f, 1.521f, 2.142f, 2.573f, 2.808f, 2.924f, 2.878f, 2.714f,
    2.508f, 2.330f, 2.166f, 1.995f, 1.846f, 1.714f, 1.595f, 1.505f, 1.434f, 1.363f, 1.310f, 1.266f,
    1.217f, 1.187f, 1.169f, 1.259f, 1.572f, 2.000f, 2.368f, 2.569f, 2.647f, 2.609f, 2.457f, 2.275f,
    2.107f, 1.965f, 1.835f, 1.704f, 1.600f, 1.508f, 1.443f, 1.523f, 1.811f, 2.164f, 2.395f, 2.518f,
    2.530f, 2.414f, 2.219f, 2.034f, 1.895f, 1.766f, 1.626f, 1.549f, 1.478f, 1.383f, 1.330f, 1.296f,
    1.435f, 1.790f, 2.190f, 2.499f, 2.657f, 2.699f, 2.603f, 2.403f, 2.198f, 2.018f, 1.870f, 1.730f,
    1.584f, 1.469f, 1.374f, 1.290f, 1.231f, 1.177f, 1.112f, 1.069f, 1.032f, 0.997f, 1.076f, 1.467f,
    2.067f, 2.503f, 2.776f, 2.922f, 2.901f, 2.733f, 2.494f, 2.289f, 2.112f, 1.932f, 1.772f, 1.625f,
    1.490f, 1.392f, 1.312f, 1.233f, 1.179f, 1.134f, 1.090f, 1.065f, 1.040f, 1.057f, 1.274f, 1.755f,
    2.245f, 2.532f, 2.675f, 2.683f, 2.551f, 2.356f, 2.175f, 2.028f, 1.903f, 1.788f, 1.676f, 1.572f,
    1.481f, 1.449f, 1.581f, 1.929f, 2.260f, 2.492f, 2.611f, 2.584f, 2.431f, 2.222f, 2.060f, 1.922f,
    1.785f, 1.664f, 1.550f, 1.448f, 1.375f, 1.315f, 1.269f, 1.238f, 1.281f, 1.599f, 2.094f, 2.503f,
    2.807f, 2.950f, 2.946f, 2.785f, 2.563f, 2.341f, 2.150f, 1.989f, 1.831f, 1.695f, 1.634f, 1.694f,
    1.796f, 1.801f, 1.678f, 1.514f, 1.408f, 1.333f, 1.269f, 1.216f, 1.158f, 1.101f, 1.070f, 1.042f,
    1.017f, 1.017f, 1.039f, 1.315f, 1.861f, 2.414f, 2.751f, 2.904f, 2.899f, 2.739f, 2.534f, 2.335f,
    2.164f, 2.017f, 1.858f, 1.708f, 1.597f, 1.507f, 1.419f, 1.349f, 1.283f, 1.223f, 1.271f, 1.594f,
    2.105f, 2.434f, 2.654f, 2.736f, 2.653f, 2.464f, 2.252f, 2.086f, 1.951f, 1.822f, 1.693f, 1.571f};

TEST(PulseRate, IrregularBeatsOnAStrongLineOfTheirOwn) {
  const PulseRate r = pulse_rate(kEarlyBeatsWindow, kFs);
  ASSERT_NEAR(r.spectral_rate, 65.3f, 2.0f) << "fixture no longer has its line below the beats";
  expect_rate(r, 91.1f, 8.0f);
}

// The sensor at its limit for a second or two (a probe pressed or slipping):
// the fall to the limit and back puts the strongest line at the bottom of the
// band, and the break in the beats keeps any set from looking regular over
// the whole window. The pulse's own line beside the leakage, with its beats
// on either side of the break, is the rate, not the leakage.
TEST(PulseRate, PulseBesideASensorAtItsLimit) {
  struct Case {
    float rate;
    float from;     // s
    float seconds;  // at the limit
    float limit;    // the flat level, in pulse heights below the pulse
  };
  for (const Case& c : {Case{110.0f, 4.0f, 1.2f, 6.0f}, Case{90.0f, 2.0f, 2.0f, 3.0f},
                        Case{120.0f, 6.0f, 0.8f, 3.0f}}) {
    SCOPED_TRACE(testing::Message() << c.rate << " per minute, flat from " << c.from << " s");
    std::vector<float> x = pulse(c.rate, 10.0f, 0.2f, 0.01f, 2);
    const auto first = static_cast<std::size_t>(c.from * kFs);
    const auto last = static_cast<std::size_t>((c.from + c.seconds) * kFs);
    for (std::size_t j = first; j < last; ++j) x[j] = -c.limit;
    const PulseRate r = pulse_rate(x, kFs);
    // The leakage's line at the floor, or the pulse's own where the fall
    // was long and deep enough to be taken off with the baseline.
    const bool leakage = r.spectral_rate < 45.0f;
    ASSERT_TRUE(leakage || std::fabs(r.spectral_rate - c.rate) < 3.0f)
        << "fixture no longer has its line at the floor: " << r.spectral_rate;
    expect_rate(r, c.rate, 3.0f);
    if (leakage) {
      EXPECT_NE(r.rule, PulseRule::SpectralOnly);
    }
  }
}

// In white noise the beats still confirm the line, but each is timed by the
// noise on its rise as much as by the pulse; their count over 10 s then
// wanders by several per minute, where the line, which averages the whole
// window, does not.
TEST(PulseRate, NoisyBeatsLeaveTheRateToTheLine) {
  float worst = 0.0f;
  for (const float rate : {60.0f, 75.0f, 90.0f}) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
      const PulseRate r = pulse_rate(pulse(rate, 10.0f, 0.2f, 0.3f, seed), kFs);
      ASSERT_GT(r.rate, 0.0f) << rate << " per minute, seed " << seed;
      worst = std::max(worst, std::fabs(r.rate - rate));
    }
  }
  EXPECT_LT(worst, 2.5f);
}

// Noise alone has lines and bumps at every rate: nothing in it may come out
// as a confident rate, and no rate may leave the band.
TEST(PulseRate, NoiseIsNeverConfident) {
  std::mt19937 rng(7);
  std::normal_distribution<float> gauss(0.0f, 1.0f);
  for (unsigned trial = 0; trial < 20; ++trial) {
    std::vector<float> x(300);
    for (float& v : x) v = gauss(rng);
    const PulseRate r = pulse_rate(x, kFs);
    SCOPED_TRACE(trial);
    EXPECT_LT(r.quality, 0.3f) << pulse_rule_name(r.rule) << " " << r.rate;
    if (r.rate > 0.0f) {
      EXPECT_GE(r.rate, 40.0f);
      EXPECT_LE(r.rate, 220.0f);
    }
  }
}

// Quality must rank: the same pulse scores lower as noise grows.
TEST(PulseRate, QualityFallsWithNoise) {
  float previous = 2.0f;
  for (const float noise : {0.0f, 0.3f, 1.0f}) {
    const PulseRate r = pulse_rate(pulse(75.0f, 10.0f, 0.3f, noise, 3), kFs);
    SCOPED_TRACE(noise);
    EXPECT_LT(r.quality, previous);
    previous = r.quality;
  }
}

// Quality credits agreement only for the relation the rule chose: whatever
// decided, a reported rate far from spectral_rate / relation scores 0.
TEST(PulseRate, QualityOnlyForTheChosenRelation) {
  for (const float dicrotic : {0.2f, 0.85f}) {
    const PulseRate r = pulse_rate(pulse(70.0f, 10.0f, dicrotic, 0.2f), kFs);
    ASSERT_GT(r.rate, 0.0f);
    const float expected = r.spectral_rate / r.relation.value();
    EXPECT_NEAR(r.rate, expected, 0.1f * r.rate) << "quality " << r.quality;
  }
}

// Missing stretches and a scale far beyond any sensor must not change the
// answer: bridged samples give no beats, and the scaling is exact.
TEST(PulseRate, BridgesGapsAndIgnoresScale) {
  const std::vector<float> x = pulse(80.0f, 10.0f);
  const PulseRate clean = pulse_rate(x, kFs);
  std::vector<float> huge = x;
  for (float& v : huge) v = std::ldexp(v, 100);  // exact: about 1.3e30 times
  const PulseRate scaled = pulse_rate(huge, kFs);
  EXPECT_EQ(scaled.rate, clean.rate);
  EXPECT_EQ(scaled.quality, clean.quality);
  std::vector<float> gappy = x;
  for (std::size_t j = 120; j < 150; ++j) gappy[j] = kNaN;
  const PulseRate bridged = pulse_rate(gappy, kFs);
  expect_rate(bridged, 80.0f, 4.0f);
  EXPECT_LT(bridged.beats, clean.beats);
}

TEST(PulseRate, BadInputGivesNoRate) {
  const std::vector<float> beats = pulse(72.0f, 10.0f);
  struct Case {
    const char* name;
    std::vector<float> x;
    float fs;
  };
  const Case cases[] = {
      {"empty", {}, kFs},
      {"one sample", {1.0f}, kFs},
      {"two samples", {1.0f, 2.0f}, kFs},
      {"constant", std::vector<float>(300, 3.0f), kFs},
      {"zeros", std::vector<float>(300, 0.0f), kFs},
      {"all NaN", std::vector<float>(300, kNaN), kFs},
      {"all +inf", std::vector<float>(300, kInf), kFs},
      {"all -inf", std::vector<float>(300, -kInf), kFs},
      {"fs 0", beats, 0.0f},
      {"fs negative", beats, -30.0f},
      {"fs NaN", beats, kNaN},
      {"fs inf", beats, kInf},
      {"fs denormal", beats, 1e-40f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PulseRate r = pulse_rate(c.x, c.fs);
    EXPECT_EQ(r.rate, 0.0f);
    EXPECT_EQ(r.quality, 0.0f);
  }
}

// Inputs that hold a pulse among broken samples: any rate must be in band
// and the quality a number in 0..1.
TEST(PulseRate, BrokenSamplesStayInBand) {
  std::vector<float> inf_spikes = pulse(90.0f, 10.0f);
  for (std::size_t j = 0; j < inf_spikes.size(); j += 37) inf_spikes[j] = (j % 2) ? kInf : -kInf;
  std::vector<float> mostly_nan(300, kNaN);
  for (std::size_t j = 140; j < 160; ++j) mostly_nan[j] = static_cast<float>(j % 7);
  std::vector<float> extremes = pulse(90.0f, 10.0f);
  for (std::size_t j = 0; j < extremes.size(); j += 50) {
    extremes[j] = std::numeric_limits<float>::max();
  }
  for (const std::vector<float>* x : {&inf_spikes, &mostly_nan, &extremes}) {
    const PulseRate r = pulse_rate(*x, kFs);
    EXPECT_TRUE(r.rate == 0.0f || (r.rate >= 40.0f && r.rate <= 220.0f)) << r.rate;
    EXPECT_GE(r.quality, 0.0f);
    EXPECT_LE(r.quality, 1.0f);
    if (r.rate == 0.0f) {
      EXPECT_EQ(r.quality, 0.0f);
    }
  }
}

TEST(PulseRate, WorkspaceCallsMatchTheConvenienceCall) {
  PulseWorkspace workspace;
  // Different lengths in turn, so that a buffer left over from a longer
  // window would show.
  for (const float seconds : {10.0f, 6.0f, 12.0f, 10.0f}) {
    const std::vector<float> x = pulse(66.0f, seconds, 0.4f, 0.1f);
    const PulseRate a = pulse_rate(x, kFs, workspace);
    const PulseRate b = pulse_rate(x, kFs);
    const PulseRate c = pulse_rate(x.data(), x.size(), kFs, workspace);
    EXPECT_EQ(a.rate, b.rate);
    EXPECT_EQ(a.quality, b.quality);
    EXPECT_EQ(a.rate, c.rate);
  }
  EXPECT_EQ(pulse_rate(nullptr, 10, kFs, workspace).rate, 0.0f);
}

TEST(PulseRuleName, StableNames) {
  const std::pair<PulseRule, std::string_view> names[] = {
      {PulseRule::NoSignal, "no signal"},
      {PulseRule::SpectralLine, "spectral line"},
      {PulseRule::HarmonicAboveBeats, "harmonic above beats"},
      {PulseRule::LineBelowBeats, "line below beats"},
      {PulseRule::SpectralOnly, "spectral only"},
      {PulseRule::NoRhythm, "no rhythm"},
      {static_cast<PulseRule>(77), "unknown"},
  };
  for (const auto& [rule, name] : names) EXPECT_EQ(pulse_rule_name(rule), name);
}

// Fed batch by batch, the tracker analyses exactly the last window.
TEST(PulseTracker, AnalysesTheLastWindow) {
  const std::vector<float> x = pulse(75.0f, 25.0f, 0.3f, 0.05f);
  PulseTracker tracker(kFs, 10.0f);
  ASSERT_EQ(tracker.capacity(), 300u);
  std::size_t fed = 0;
  for (const std::size_t batch : {7u, 30u, 1u, 200u, 30u, 400u, 45u}) {
    tracker.feed(std::span<const float>(x).subspan(fed, batch));
    fed += batch;
    const PulseRate& r = tracker.latest();
    if (fed < 120) {
      EXPECT_EQ(r.rule, PulseRule::NoSignal) << fed;
      continue;
    }
    const std::size_t held = std::min<std::size_t>(fed, 300);
    const PulseRate want = pulse_rate(std::span<const float>(x).subspan(fed - held, held), kFs);
    EXPECT_EQ(r.rate, want.rate) << fed;
    EXPECT_EQ(r.quality, want.quality) << fed;
  }
  tracker.reset();
  EXPECT_EQ(tracker.latest().rule, PulseRule::NoSignal);
  EXPECT_EQ(tracker.size(), 0u);
}

TEST(PulseTracker, FollowsAChangeOfRate) {
  PulseTracker tracker(kFs);
  const std::vector<float> slow = pulse(60.0f, 12.0f);
  const std::vector<float> fast = pulse(100.0f, 12.0f);
  tracker.feed(slow);
  expect_rate(tracker.latest(), 60.0f, 3.0f);
  tracker.feed(fast);
  expect_rate(tracker.latest(), 100.0f, 5.0f);
}

TEST(PulseTracker, UnusableArgumentsGiveAnEmptyTracker) {
  for (const auto& [fs, window] : {std::pair{0.0f, 10.0f},
                                   {-1.0f, 10.0f},
                                   {kNaN, 10.0f},
                                   {kInf, 10.0f},
                                   {kFs, 0.0f},
                                   {kFs, kNaN},
                                   {kFs, 1e9f},
                                   {1e9f, 10.0f}}) {
    PulseTracker tracker(fs, window);
    EXPECT_EQ(tracker.capacity(), 0u);
    tracker.feed(pulse(70.0f, 10.0f));
    EXPECT_EQ(tracker.latest().rule, PulseRule::NoSignal);
  }
}

// Beats at the given times (s), each a systolic wave and a small dicrotic
// one of a fixed width, `seconds` long at kFs.
std::vector<float> beats_at(const std::vector<double>& times, float seconds) {
  const auto n = static_cast<std::size_t>(seconds * kFs);
  std::vector<float> x(n, 0.0f);
  for (const double t0 : times) {
    for (std::size_t j = 0; j < n; ++j) {
      const double t = static_cast<double>(j) / kFs;
      const double a = (t - t0) / 0.144;
      const double b = (t - t0 - 0.36) / 0.096;
      x[j] += static_cast<float>(std::exp(-a * a) + 0.2 * std::exp(-b * b));
    }
  }
  return x;
}

// An irregular rhythm (atrial fibrillation: every interval anywhere within
// 35 % of the mean) has no steady period for its beats to confirm, and its
// spectrum smears around the mean rate. Its rate is its beats over their
// span, as an ECG reference counts them; the strongest line alone is off by
// several beats per minute.
TEST(PulseRate, CountsTheBeatsOfAnIrregularRhythm) {
  double error = 0.0;
  double line_error = 0.0;
  constexpr unsigned kTrials = 10;
  for (unsigned seed = 1; seed <= kTrials; ++seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> spread(0.65, 1.35);
    const double period = 60.0 / 80.0;
    std::vector<double> times{-period};
    while (times.back() < 12.0) times.push_back(times.back() + period * spread(rng));
    std::vector<double> inside;
    for (const double t : times) {
      if (t >= 0.0 && t < 10.0) inside.push_back(t);
    }
    const double reference =
        60.0 * static_cast<double>(inside.size() - 1) / (inside.back() - inside.front());
    const PulseRate r = pulse_rate(beats_at(times, 10.0f), kFs);
    SCOPED_TRACE(testing::Message() << "seed " << seed << ", reference " << reference);
    ASSERT_GT(r.rate, 0.0f);
    error += std::fabs(r.rate - reference);
    line_error += std::fabs(r.spectral_rate - reference);
  }
  EXPECT_LT(error / kTrials, 1.5);
  EXPECT_LT(error, 0.5 * line_error);
}

// 1/f noise as loud as the pulse (0 dB): slow noise barely moves the
// sample-to-sample step, so a regular pulse's beats can look clear of it
// while it adds waves of its own between them and makes their intervals
// uneven. Those must not be counted as an irregular rhythm: the rate may
// stray from the truth no further than the line does, give or take a beat
// and a half per minute (seeds 29 and 36 went 6.0 and 1.6 further).
TEST(PulseRate, SlowNoiseIsNoIrregularRhythm) {
  constexpr double kPi = std::numbers::pi;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::vector<float> x = pulse(80.0f, 10.0f, 0.2f, 0.0f, seed);
    // Sines at 0.1 to 15 Hz with power falling as 1/f, random phases.
    std::mt19937 rng(100 + seed);
    std::uniform_real_distribution<double> phase(0.0, 2.0 * kPi);
    std::vector<double> noise(x.size(), 0.0);
    for (int k = 1; k <= 150; ++k) {
      const double f = 0.1 * k;
      const double p = phase(rng);
      for (std::size_t j = 0; j < x.size(); ++j) {
        noise[j] += std::sin(2.0 * kPi * f * static_cast<double>(j) / kFs + p) / std::sqrt(f);
      }
    }
    auto variance = [](const auto& v) {
      double mean = 0.0, sum = 0.0;
      for (const double a : v) mean += a;
      mean /= static_cast<double>(v.size());
      for (const double a : v) sum += (a - mean) * (a - mean);
      return sum;
    };
    const double gain = std::sqrt(variance(x) / variance(noise));
    for (std::size_t j = 0; j < x.size(); ++j) x[j] += static_cast<float>(gain * noise[j]);
    const PulseRate r = pulse_rate(x, kFs);
    SCOPED_TRACE(testing::Message() << "seed " << seed << ", line " << r.spectral_rate);
    ASSERT_GT(r.rate, 0.0f);
    EXPECT_LE(std::fabs(r.rate - 80.0f), std::fabs(r.spectral_rate - 80.0f) + 1.5f)
        << "rule " << pulse_rule_name(r.rule) << ", regularity " << r.regularity;
  }
}

// A finger lifted: the last seconds are flat at the last value plus sensor
// noise. The detector's threshold follows the local spread, so it takes the
// noise's bumps there; none of them may count as a beat.
TEST(PulseRate, LostContactAddsNoBeats) {
  std::mt19937 rng(3);
  std::normal_distribution<float> sensor(0.0f, 0.001f);
  for (const float rate : {60.0f, 75.0f, 100.0f, 125.0f}) {
    std::vector<double> times;
    for (double t = -60.0 / rate; t < 12.0; t += 60.0 / rate) times.push_back(t);
    std::vector<float> x = beats_at(times, 10.0f);
    for (std::size_t j = 210; j < x.size(); ++j) x[j] = x[209] + sensor(rng);
    SCOPED_TRACE(rate);
    expect_rate(pulse_rate(x, kFs), rate, 1.0f);
  }
}

// Beats coupled in pairs (short, long, short..) for the first seconds, then
// steady: every beat is a beat, and every other one holds a slower rhythm
// over part of the window. That stretch must not halve the rate, as two
// waves per beat that alternate only in their spacing would.
TEST(PulseRate, PairedBeatsForAWhileAreNotHalved) {
  struct Case {
    double short_gap, long_gap;  // s, while paired
  };
  for (const Case c : {Case{0.58, 0.9}, Case{0.6, 0.88}, Case{0.6, 0.9}}) {
    std::vector<double> times{-0.7};
    for (int k = 0; times.back() < 7.0; ++k) {
      times.push_back(times.back() + (k % 2 == 0 ? c.short_gap : c.long_gap));
    }
    while (times.back() < 11.0) times.push_back(times.back() + 0.72);
    std::vector<double> inside;
    for (const double t : times) {
      if (t >= 0.0 && t < 10.0) inside.push_back(t);
    }
    const double reference =
        60.0 * static_cast<double>(inside.size() - 1) / (inside.back() - inside.front());
    SCOPED_TRACE(testing::Message() << "gaps " << c.short_gap << ", " << c.long_gap);
    expect_rate(pulse_rate(beats_at(times, 10.0f), kFs), static_cast<float>(reference), 2.0f);
  }
}

// A line at the bottom of the band with no beats to confirm anything (a
// slow sway, or a pulse under heavy baseline wander): the session reports
// that line, so the analysis reports it too rather than nothing, at a
// quality below any other rate it gives.
TEST(PulseRate, LineAtTheBandFloorStandsAtTheLowestQuality) {
  std::mt19937 rng(9);
  std::normal_distribution<float> gauss(0.0f, 1.0f);
  std::vector<float> sway(300);
  for (std::size_t j = 0; j < sway.size(); ++j) {
    sway[j] =
        std::sin(2.0f * 3.14159265f * 0.69f * static_cast<float>(j) / kFs) + 0.01f * gauss(rng);
  }
  std::vector<float> wandering = pulse(85.0f, 10.0f, 0.2f, 0.0f, 4);
  for (std::size_t j = 0; j < wandering.size(); ++j) {
    wandering[j] += 20.0f * std::sin(2.0f * 3.14159265f * 0.69f * static_cast<float>(j) / kFs);
  }
  for (const std::vector<float>* x : {&sway, &wandering}) {
    const PulseRate r = pulse_rate(*x, kFs);
    ASSERT_LT(r.spectral_rate, 43.0f) << "fixture no longer has its line at the floor";
    if (r.rule == PulseRule::SpectralOnly) {
      EXPECT_EQ(r.rate, r.spectral_rate);
      EXPECT_GT(r.quality, 0.0f);
      EXPECT_LT(r.quality, 0.03f);
    } else {
      // Beats found beside the sway: they must be the pulse's.
      expect_rate(r, 85.0f, 3.0f);
    }
  }
  EXPECT_EQ(pulse_rate(sway, kFs).rule, PulseRule::SpectralOnly);
  // A sway just below the band: its line is refined below 40, which no
  // answer may be.
  std::vector<float> slower(300);
  for (std::size_t j = 0; j < slower.size(); ++j) {
    slower[j] = std::sin(2.0f * 3.14159265f * 0.655f * static_cast<float>(j) / kFs);
  }
  const PulseRate below = pulse_rate(slower, kFs);
  ASSERT_LT(below.spectral_rate, 40.0f) << "fixture no longer has its line below the band";
  EXPECT_EQ(below.rate, 0.0f);
  EXPECT_EQ(below.quality, 0.0f);
}

// A finger lifted, or a sensor clipping, halfway up a beat's rise: the
// signal stops there, and the top of that cut-off wave is no beat (it sits
// earlier than the beat would have, and counted it raises the rate by a
// share of a beat over the few seconds left).
TEST(PulseRate, PulseCutOffMidRiseAddsNoEarlyBeat) {
  std::mt19937 rng(12);
  std::normal_distribution<float> sensor(0.0f, 0.002f);
  for (const float rate : {70.0f, 90.0f, 110.0f}) {
    const double period = 60.0 / rate;
    std::vector<double> times;
    for (double t = -period; t < 12.0; t += period) times.push_back(t);
    std::vector<float> x = beats_at(times, 10.0f);
    // The first beat after 6.5 s: cut 0.1 s before its top, where the wave
    // has risen about half way.
    double top = 0.0;
    for (const double t : times) {
      if (t > 6.5) {
        top = t;
        break;
      }
    }
    const auto cut = static_cast<std::size_t>((top - 0.1) * kFs);
    for (std::size_t j = cut + 1; j < x.size(); ++j) x[j] = x[cut] + sensor(rng);
    SCOPED_TRACE(rate);
    expect_rate(pulse_rate(x, kFs), rate, 1.0f);
  }
}

// The degradations of a phone camera or a fingertip, each at a level where
// the pulse is still there: the rate must stay near the pulse (or be
// withheld). Where samples or beats are lost to noise, the quality must not
// rise above the clean window's (quantising or clipping may flatten the
// dicrotic wave, which can make the beats look cleaner).
TEST(PulseRate, DegradedPulse) {
  const float rate = 78.0f;
  const std::vector<float> clean = pulse(rate, 10.0f, 0.3f, 0.0f, 11);
  const PulseRate reference = pulse_rate(clean, kFs);
  ASSERT_NEAR(reference.rate, rate, 2.0f);
  std::mt19937 rng(5);
  using Degrade = std::vector<float> (*)(std::vector<float>, std::mt19937&);
  struct Case {
    const char* name;
    Degrade degrade;
    bool loses_beats;
  };
  const Case cases[] = {
      {"white noise, SNR 5 dB",
       [](std::vector<float> x, std::mt19937& g) {
         std::normal_distribution<float> n(0.0f, 0.2f);
         for (float& v : x) v += n(g);
         return x;
       },
       true},
      {"baseline wander 3x the pulse",
       [](std::vector<float> x, std::mt19937&) {
         for (std::size_t j = 0; j < x.size(); ++j) {
           x[j] += 1.5f * std::sin(2.0f * 3.14159265f * 0.15f * static_cast<float>(j) / kFs);
         }
         return x;
       },
       false},
      {"8-bit quantisation, pulse over 4 codes",
       [](std::vector<float> x, std::mt19937&) {
         for (float& v : x) v = std::round(v * 4.0f + 100.0f);
         return x;
       },
       false},
      {"clipped at half the range",
       [](std::vector<float> x, std::mt19937&) {
         for (float& v : x) v = std::min(v, 0.5f);
         return x;
       },
       false},
      {"two 1 s dropouts",
       [](std::vector<float> x, std::mt19937&) {
         for (std::size_t j = 40; j < 70; ++j) x[j] = kNaN;
         for (std::size_t j = 200; j < 230; ++j) x[j] = kNaN;
         return x;
       },
       true},
      {"contact lost for the last 3 s",
       [](std::vector<float> x, std::mt19937&) {
         for (std::size_t j = 210; j < x.size(); ++j) x[j] = x[209];
         return x;
       },
       true},
      {"a 1.5 s motion burst",
       [](std::vector<float> x, std::mt19937& g) {
         std::normal_distribution<float> n(0.0f, 1.0f);
         for (std::size_t j = 120; j < 165; ++j) x[j] += 3.0f * n(g);
         return x;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PulseRate r = pulse_rate(c.degrade(clean, rng), kFs);
    if (r.rate > 0.0f) {
      expect_rate(r, rate, 4.0f);
    }
    if (c.loses_beats) {
      EXPECT_LE(r.quality, reference.quality);
    }
  }
}

// A sensor that saturates: it holds at its floor or its ceiling for half a
// second at a time with a few pulses in between. The falls and rises to the
// limits put the strongest line near the bottom of the band while the beats
// in between run at twice it or more; that line is no pulse, and nothing is
// reported. A slow pulse whose line stands alone (the last 3 s flat, where
// contact was lost) and a clipped pulse keep their rates.
TEST(PulseRate, SaturatedSensorGivesNoRate) {
  struct Case {
    const char* name;
    float rate;
    unsigned seed;
    bool held;         // saturated in four places, else the degradation below
    float clip;        // top clipped at this share of the range (1: not clipped)
    std::size_t lost;  // samples held flat at the end
  };
  const Case cases[] = {
      {"saturated, 110 per minute", 110.0f, 1, true, 1.0f, 0},
      {"saturated, 120 per minute", 120.0f, 2, true, 1.0f, 0},
      {"slow, contact lost", 50.0f, 1, false, 1.0f, 90},
      {"slow, contact lost", 60.0f, 1, false, 1.0f, 90},
      {"clipped at 40 % of the range", 110.0f, 1, false, 0.4f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> x = pulse(c.rate, 10.0f, c.held ? 0.2f : 0.3f, 0.01f, c.seed);
    const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
    const float top = *lo + c.clip * (*hi - *lo);
    for (float& v : x) v = std::min(v, top);
    for (std::size_t j = x.size() - c.lost; j < x.size(); ++j) x[j] = x[x.size() - c.lost - 1];
    if (c.held) {
      // (first sample, samples, level): the floor below the pulse's feet and
      // the ceiling above its tops.
      for (const auto& [from, count, level] :
           {std::tuple{75, 15, -1.5f}, std::tuple{140, 12, 3.0f}, std::tuple{200, 18, -1.5f},
            std::tuple{250, 15, 2.5f}}) {
        std::fill_n(x.begin() + from, count, level);
      }
    }
    const PulseRate r = pulse_rate(x, kFs);
    if (c.held) {
      ASSERT_LT(r.spectral_rate, 0.5f * c.rate) << "fixture no longer has its line low";
      EXPECT_EQ(r.rate, 0.0f) << "rule " << pulse_rule_name(r.rule);
      EXPECT_EQ(r.quality, 0.0f);
      EXPECT_EQ(r.rule, PulseRule::NoRhythm);
    } else {
      expect_rate(r, c.rate, 2.0f);
    }
  }
}

// Ten seconds of a bedside finger PPG whose sensor saturates, resampled to
// 30 Hz (normalised units): BIDMC record 40, 460 s to 470 s (MIMIC-II via
// PhysioNet, ODC-By 1.0; see examples/data/README.md). The ECG counts 111.3
// beats per minute. The sensor sits at its floor for a second, then steps up
// to a plateau where the pulse nearly vanishes for four; the strongest line
// is the steps' leakage at the bottom of the band, and a few beats between
// the flat stretches confirm a rate near it only just (regularity under a
// half), while the clear beats of the last four seconds run at more than
// twice it.
constexpr float kSaturatedWindow[300] = {
    1.713f, 1.534f,  1.283f, 1.034f, 0.829f,  0.767f, 0.971f,  1.330f, 1.542f,  1.555f,  1.534f,
    1.497f, 1.420f,  1.255f, 1.110f, 1.087f,  1.067f, 0.967f,  0.820f, 0.693f,  0.560f,  0.435f,
    0.506f, 0.772f,  0.886f, 0.777f, 0.592f,  0.419f, 0.192f,  0.022f, 0.001f,  -0.001f, 0.000f,
    0.000f, 0.000f,  0.000f, 0.000f, -0.001f, 0.001f, -0.002f, 0.003f, -0.006f, 0.008f,  -0.014f,
    0.020f, -0.025f, 0.766f, 1.163f, 1.104f,  1.150f, 1.133f,  1.178f, 1.213f,  1.280f,  1.362f,
    1.520f, 1.690f,  1.784f, 1.809f, 1.812f,  1.815f, 1.810f,  1.817f, 1.839f,  1.846f,  1.850f,
    1.864f, 1.871f,  1.859f, 1.848f, 1.862f,  1.954f, 2.088f,  2.171f, 2.186f,  2.203f,  2.247f,
    2.281f, 2.294f,  2.315f, 2.353f, 2.378f,  2.357f, 2.299f,  2.252f, 2.227f,  2.226f,  2.280f,
    2.391f, 2.450f,  2.438f, 2.414f, 2.393f,  2.358f, 2.309f,  2.279f, 2.278f,  2.287f,  2.292f,
    2.302f, 2.328f,  2.367f, 2.384f, 2.426f,  2.540f, 2.664f,  2.729f, 2.753f,  2.781f,  2.773f,
    2.777f, 2.759f,  2.736f, 2.716f, 2.715f,  2.733f, 2.743f,  2.755f, 2.778f,  2.832f,  2.933f,
    3.005f, 2.992f,  2.949f, 2.909f, 2.860f,  2.801f, 2.750f,  2.720f, 2.694f,  2.666f,  2.632f,
    2.597f, 2.567f,  2.537f, 2.553f, 2.654f,  2.734f, 2.718f,  2.656f, 2.604f,  2.569f,  2.536f,
    2.506f, 2.482f,  2.465f, 2.451f, 2.438f,  2.415f, 2.389f,  2.365f, 2.377f,  2.459f,  2.536f,
    2.543f, 2.510f,  2.496f, 2.482f, 2.451f,  2.423f, 2.416f,  2.423f, 2.422f,  2.406f,  2.388f,
    2.374f, 2.374f,  2.373f, 2.418f, 1.849f,  1.633f, 1.611f,  1.536f, 1.479f,  1.388f,  1.337f,
    1.308f, 1.295f,  1.275f, 1.240f, 1.197f,  1.169f, 1.140f,  1.152f, 1.306f,  1.500f,  1.556f,
    1.518f, 1.473f,  1.431f, 1.367f, 1.301f,  1.275f, 1.261f,  1.244f, 1.224f,  1.197f,  1.180f,
    1.157f, 1.196f,  1.377f, 1.581f, 1.638f,  1.591f, 1.549f,  1.500f, 1.433f,  1.362f,  1.316f,
    1.296f, 1.267f,  1.220f, 1.182f, 1.148f,  1.105f, 1.084f,  1.205f, 1.407f,  1.461f,  1.401f,
    1.338f, 1.288f,  1.211f, 1.124f, 1.086f,  1.079f, 1.074f,  1.052f, 1.041f,  1.005f,  1.137f,
    1.221f, 1.501f,  1.981f, 2.192f, 2.134f,  2.043f, 1.983f,  1.851f, 1.698f,  1.607f,  1.577f,
    1.555f, 1.500f,  1.428f, 1.370f, 1.308f,  1.274f, 1.467f,  1.931f, 2.186f,  2.117f,  1.994f,
    1.894f, 1.771f,  1.597f, 1.473f, 1.448f,  1.432f, 1.376f,  1.321f, 1.271f,  1.217f,  1.165f,
    1.294f, 1.754f,  2.072f, 2.064f, 1.958f,  1.890f, 1.791f,  1.630f, 1.502f,  1.447f,  1.435f,
    1.403f, 1.344f,  1.279f, 1.230f, 1.164f,  1.215f, 1.581f,  1.989f, 2.044f,  1.923f,  1.833f,
    1.740f, 1.592f,  1.441f, 1.363f, 1.310f,  1.260f, 1.233f,  1.212f, 1.164f,  1.056f,  1.060f,
    1.562f, 2.303f,  2.535f,
};

// The same from a real recording: beats that confirm a slow line only just,
// outrun by the window's clear beats, give no rate either.
TEST(PulseRate, SaturatedRecordingGivesNoRate) {
  const PulseRate r = pulse_rate(kSaturatedWindow, kFs);
  ASSERT_LT(r.spectral_rate, 45.0f) << "fixture no longer has its line at the floor";
  EXPECT_EQ(r.rate, 0.0f) << "rule " << pulse_rule_name(r.rule);
  EXPECT_EQ(r.quality, 0.0f);
  EXPECT_EQ(r.rule, PulseRule::NoRhythm);
}
