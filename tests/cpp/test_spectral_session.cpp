// SPDX-License-Identifier: Apache-2.0
// Spectral vitals of a session under extreme inputs: waveform amplitudes far
// outside the model's usual range, and capture times in other units than
// seconds (which make the frame rate, and so the transform, huge).
#include <gtest/gtest.h>

#include <cmath>

#include "session_fixtures.hpp"
#include "signal/fft.hpp"
#include "state/session.hpp"

using namespace orvane;
using namespace orvane::fixtures;

namespace {

// heart_rate and respiratory_rate of 30 s of a 1.2 Hz pulse and a 0.25 Hz
// breath, amplitude `amplitude`, capture times in units of `seconds_per_unit`.
std::map<std::string, VitalResult> rates(double amplitude, double seconds_per_unit = 1.0) {
  Session session(config({"heart_rate", "respiratory_rate"}));
  std::vector<double> t = frame_times(0, 900, 30);
  for (double& v : t) v /= seconds_per_unit;
  const SessionResult result = session.process(
      batch(t, {{"ppg_waveform", sine(0, 900, 30, 1.2, amplitude)},
                {"respiratory_waveform", sine(0, 900, 30, 0.25, amplitude)}}),
      WaveformMode::incremental());
  return result.vitals;
}

}  // namespace

TEST(SpectralSessionVitals, LargeAmplitudesGiveTheSameRates) {
  const auto unit = rates(1.0);
  ASSERT_TRUE(unit.count("heart_rate"));
  ASSERT_TRUE(unit.count("respiratory_rate"));
  EXPECT_NEAR(unit.at("heart_rate").value, 72.0f, 0.1f);
  EXPECT_NEAR(unit.at("respiratory_rate").value, 15.0f, 0.2f);
  for (const double amplitude : {1e20, 1e30, 1e-30}) {
    SCOPED_TRACE(amplitude);
    const auto scaled = rates(amplitude);
    ASSERT_TRUE(scaled.count("heart_rate"));
    ASSERT_TRUE(scaled.count("respiratory_rate"));
    EXPECT_NEAR(scaled.at("heart_rate").value, unit.at("heart_rate").value, 1e-3f);
    EXPECT_NEAR(scaled.at("respiratory_rate").value, unit.at("respiratory_rate").value, 1e-3f);
  }
}

TEST(SpectralSessionVitals, TimestampsInMinutesGiveTheRatesOfTheFullSpectrum) {
  // Ten minutes at 30 frames per second with capture times in minutes: the
  // frame rate is about 1800 per unit and a Global call's window holds all
  // 18000 frames, so the resolution asks for 2^19 points and the band comes
  // from the chirp. A waveform of 2 cycles per unit (120 per minute read in
  // those units) must give the band's peak of the full spectrum.
  Session session(config({"heart_rate"}));
  std::vector<double> t = frame_times(0, 18000, 30);
  for (double& v : t) v /= 60.0;
  std::vector<float> pulse(t.size());
  for (std::size_t i = 0; i < pulse.size(); ++i) {
    pulse[i] = static_cast<float>(std::sin(2.0 * M_PI * 2.0 * t[i]));
  }
  const SessionResult result =
      session.process(batch(t, {{"ppg_waveform", pulse}}), WaveformMode::global());

  const float fs = 17999.0f / static_cast<float>(t.back() - t.front());
  SpectralWorkspace ws;
  periodogram(pulse, fs, 0.005f, true, ws);
  ASSERT_EQ(ws.powers().size(), std::size_t{1} << 18);
  const RateEstimate full = rate_from_spectrum(ws.frequencies(), ws.powers(), 40, 220);
  EXPECT_NEAR(full.value, 120.0f, 0.1f);
  ASSERT_TRUE(result.vitals.count("heart_rate"));
  EXPECT_NEAR(result.vitals.at("heart_rate").value, full.value, 1e-5f * full.value);
}
