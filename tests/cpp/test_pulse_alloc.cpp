// SPDX-License-Identifier: Apache-2.0
// The pulse-window analysis with a warm workspace allocates nothing: a
// mobile host analyses a window every second on its audio-like thread.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "allocation_counter.hpp"
#include "pulse/pulse_rate.hpp"

using namespace orvane;

namespace {

constexpr float kFs = 30.0f;

// 10 s of a pulse at `rate` per minute with a dicrotic wave `dicrotic` as
// tall as the beat and white noise of standard deviation `noise`.
std::vector<float> pulse(float rate, float dicrotic, float noise) {
  std::mt19937 rng(9);
  std::normal_distribution<float> gauss(0.0f, noise);
  std::vector<float> x(300);
  for (std::size_t j = 0; j < x.size(); ++j) {
    const float p = std::fmod(static_cast<float>(j) / kFs * rate / 60.0f, 1.0f);
    const float a = (p - 0.2f) / 0.08f;
    const float b = (p - 0.6f) / 0.07f;
    x[j] = std::exp(-a * a) + dicrotic * std::exp(-b * b) + gauss(rng);
  }
  return x;
}

}  // namespace

// Every path of the analysis (a confirmed line, a dominant harmonic, noise
// with no rhythm, bridged dropouts) runs on the workspace's buffers and the
// detector's thread scratch once they have grown.
TEST(PulseRateAllocation, WarmWorkspaceAllocatesNothing) {
  std::vector<std::vector<float>> windows{pulse(72.0f, 0.2f, 0.0f), pulse(70.0f, 0.9f, 0.02f),
                                          pulse(90.0f, 0.0f, 3.0f), pulse(110.0f, 0.3f, 0.05f)};
  std::vector<float>& gappy = windows.back();
  for (std::size_t j = 100; j < 140; ++j) gappy[j] = std::numeric_limits<float>::quiet_NaN();
  PulseWorkspace workspace;
  for (const auto& x : windows) pulse_rate(x, kFs, workspace);
  const long before = g_allocations.load();
  float sum = 0.0f;
  for (int round = 0; round < 3; ++round) {
    for (const auto& x : windows) sum += pulse_rate(x, kFs, workspace).rate;
  }
  EXPECT_EQ(g_allocations.load() - before, 0);
  EXPECT_GT(sum, 0.0f);
}
