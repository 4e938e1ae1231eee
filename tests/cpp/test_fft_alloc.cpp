// SPDX-License-Identifier: Apache-2.0
// A reused spectral workspace makes repeated spectral estimates free of heap
// allocation once it has seen the transform length. Counted by replacing the
// global allocation functions of this test executable.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "allocation_counter.hpp"
#include "signal/fft.hpp"

using namespace orvane;

namespace {

std::vector<float> sine(std::size_t n, float hz) {
  std::vector<float> x(n);
  for (std::size_t j = 0; j < n; ++j) {
    x[j] = static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(j) / 30.0));
  }
  return x;
}

// Heart-rate estimates of x sampled at fs (Hz).
long allocations_during(const std::vector<float>& x, SpectralWorkspace* ws, int calls,
                        float fs = 30) {
  const RateMethod method = RateMethod::periodogram(0.005f);
  const long before = g_allocations.load();
  float sink = 0;
  for (int i = 0; i < calls; ++i) {
    sink += estimate_rate(x, fs, method, 40, 220, std::nullopt, ws).value;
  }
  const long after = g_allocations.load();
  EXPECT_GT(sink, 0.0f);  // the estimates were real
  return after - before;
}

}  // namespace

TEST(SpectralWorkspaceAllocation, ReusedWorkspaceAllocatesOnlyOnFirstUse) {
  const std::vector<float> ten_seconds = sine(300, 1.2f);    // 8192-point transform
  const std::vector<float> five_minutes = sine(9000, 1.2f);  // 16384-point transform

  // Without a workspace every call builds one: the counter does see that.
  EXPECT_GT(allocations_during(ten_seconds, nullptr, 1), 0);

  SpectralWorkspace ws;
  EXPECT_GT(allocations_during(ten_seconds, &ws, 1), 0);
  EXPECT_EQ(allocations_during(ten_seconds, &ws, 20), 0);

  // A longer transform grows the workspace once; after that both lengths
  // are served from the cached plans and the kept capacity.
  EXPECT_GT(allocations_during(five_minutes, &ws, 1), 0);
  EXPECT_EQ(allocations_during(five_minutes, &ws, 5), 0);
  EXPECT_EQ(allocations_during(ten_seconds, &ws, 5), 0);

  // Timestamps in minutes: fs near 1800 asks for 2^19 points and the band
  // comes from the chirp, whose kernel the workspace then keeps.
  EXPECT_GT(allocations_during(ten_seconds, &ws, 1, 1794), 0);
  EXPECT_EQ(allocations_during(ten_seconds, &ws, 5, 1794), 0);
  EXPECT_EQ(allocations_during(ten_seconds, &ws, 5), 0);
}
