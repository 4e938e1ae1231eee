// SPDX-License-Identifier: Apache-2.0
// The work a rolling series does for all its windows at once must give, bit
// for bit, what the window-by-window rules give: each confidence mean that of
// confidence_mean over the window alone, and the filled frames those of
// interpolate_linear over the accepted estimates. The fixtures hold what
// moves a sum or a walk: NaN runs, infinities, confidences outside 0..1, -0,
// windows growing from the start and then sliding, a last window off the
// step, groups that are not a multiple of eight, empty windows, and accepted
// estimates with gaps, repeats of a frame and a last frame short of the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "signal/filters.hpp"
#include "state/rolling_windows.hpp"
#include "types/numeric.hpp"

using namespace orvane;
using orvane::session_detail::WindowExtent;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Same bits, or both NaN.
bool same(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) ||
         (std::isnan(a) && std::isnan(b));
}

// Confidences near 0.9 whose sums round differently with every start, with a
// NaN run, infinities, out-of-range values and signed zeros among them.
std::vector<float> awkward_confidences(std::size_t n) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(0.6f, 1.0f);
  std::vector<float> v(n);
  for (float& c : v) c = u(rng);
  for (std::size_t i = 40; i < 95 && i < n; ++i) v[i] = kNaN;  // a dropped stretch
  const std::pair<std::size_t, float> odd[] = {{3, kInf},     {7, -kInf},   {120, -1.0f},
                                               {121, 85.0f},  {130, -0.0f}, {131, 0.0f},
                                               {200, 1e-40f}, {201, kNaN}};
  for (const auto& [i, c] : odd) {
    if (i < n) v[i] = c;
  }
  return v;
}

// The windows a rolling series reads: ending at first_end, first_end + step,
// ... and at the last sample, growing to `width` and then sliding.
std::vector<WindowExtent> rolling_extents(std::size_t n, std::size_t first_end, std::size_t width,
                                          std::size_t step) {
  std::vector<WindowExtent> out;
  for (std::size_t end = first_end;; end = std::min(end + step, n - 1)) {
    const std::size_t length = std::min(width, end + 1);
    out.push_back({end + 1 - length, length});
    if (end == n - 1) break;
  }
  return out;
}

void expect_means_match(std::span<const float> v, std::span<const WindowExtent> windows) {
  std::vector<float> means(windows.size(), -7.0f);
  session_detail::confidence_means(v, windows, means);
  for (std::size_t k = 0; k < windows.size(); ++k) {
    const float alone = confidence_mean(v.subspan(windows[k].first, windows[k].length));
    EXPECT_TRUE(same(means[k], alone)) << "window " << k << " [" << windows[k].first << ", +"
                                       << windows[k].length << "): " << means[k] << " vs " << alone;
  }
}

TEST(RollingWindows, ConfidenceMeansEqualEachWindowAlone) {
  const std::vector<float> v = awkward_confidences(1000);
  struct Case {
    const char* what;
    std::size_t first_end, width, step;
  };
  const Case cases[] = {
      {"grows then slides, last window off the step", 149, 300, 30},
      {"one sample per window", 0, 1, 1},
      {"window wider than the series", 20, 5000, 7},
      {"step wider than the window: gaps between windows", 9, 10, 37},
      {"a single window (the last)", 999, 250, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_means_match(v, rolling_extents(v.size(), c.first_end, c.width, c.step));
  }
}

TEST(RollingWindows, ConfidenceMeansOfWindowsOfSeveralSeries) {
  // A live call's vitals read windows of different series and lengths; each
  // count of them (a group of four, and the remainders) is summed together.
  const std::vector<float> a = awkward_confidences(700);
  std::vector<float> b = awkward_confidences(300);
  std::reverse(b.begin(), b.end());  // the dropped stretch near the end
  const std::vector<float> all_nan(50, kNaN);
  const std::span<const float> pool[] = {
      std::span<const float>(a).last(600), b,  all_nan, std::span<const float>(a).first(1),
      std::span<const float>(b).last(240), {}, a,       std::span<const float>(a).subspan(30, 90),
  };
  for (std::size_t n = 1; n <= std::size(pool); ++n) {
    SCOPED_TRACE(n);
    const std::span<const std::span<const float>> windows(pool, n);
    std::vector<float> means(n, -7.0f);
    session_detail::confidence_means(windows, means);
    for (std::size_t k = 0; k < n; ++k) {
      EXPECT_TRUE(same(means[k], confidence_mean(windows[k])))
          << "window " << k << ": " << means[k] << " vs " << confidence_mean(windows[k]);
    }
  }
}

TEST(RollingWindows, ConfidenceMeansOfAnyGroupOfWindows) {
  const std::vector<float> v = awkward_confidences(300);
  // Groups of 1 .. 17 windows of unequal lengths, in no order, some empty,
  // some all NaN (mean 0), some holding the whole series.
  std::mt19937 rng(11);
  for (std::size_t count = 1; count <= 17; ++count) {
    std::vector<WindowExtent> windows;
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t first = rng() % v.size();
      windows.push_back({first, rng() % (v.size() - first + 1)});
    }
    windows.push_back({45, 40});       // NaN only
    windows.push_back({0, v.size()});  // everything
    windows.push_back({v.size(), 0});  // nothing, at the end
    SCOPED_TRACE(count);
    expect_means_match(v, windows);
  }
}

// Fills frames first .. frames - 1 both ways and compares every frame.
void expect_fill_matches(const std::vector<float>& positions, const std::vector<float>& values,
                         const std::vector<float>& confidences, std::size_t first,
                         std::size_t frames) {
  std::vector<float> data(frames, kNaN), confidence(frames, kNaN);
  session_detail::fill_between(positions, values, confidences, first, data, confidence);
  std::vector<float> queries;
  for (std::size_t j = first; j < frames; ++j) queries.push_back(static_cast<float>(j));
  const std::vector<float> want_data = interpolate_linear(positions, values, queries);
  const std::vector<float> want_conf = interpolate_linear(positions, confidences, queries);
  for (std::size_t j = 0; j < frames; ++j) {
    if (j < first) {
      EXPECT_TRUE(std::isnan(data[j]) && std::isnan(confidence[j])) << "frame " << j;
      continue;
    }
    EXPECT_TRUE(same(data[j], want_data[j - first])) << "frame " << j;
    EXPECT_TRUE(same(confidence[j], want_conf[j - first])) << "frame " << j;
  }
}

TEST(RollingWindows, FillEqualsInterpolationOfValueAndConfidence) {
  struct Case {
    const char* what;
    std::vector<float> positions, values, confidences;
    std::size_t frames;
  };
  const std::vector<Case> cases = {
      {"regular steps, the last at the last frame",
       {149, 179, 209, 239},
       {71.3f, 72.9f, 70.1f, 74.4f},
       {0.91f, 0.87f, 0.93f, 0.9f},
       240},
      {"uneven gaps (rejected windows), held after the last",
       {5, 6, 40, 41, 97},
       {1.1f, 1.7f, 0.3f, 2.9f, 1.3f},
       {0.2f, 0.4f, 0.1f, 0.95f, 0.5f},
       160},
      {"two estimates only", {0, 299}, {60.0f, 90.0f}, {1.0f, 0.0f}, 300},
      {"a NaN confidence among the estimates",
       {10, 20, 30},
       {3.0f, 4.0f, 5.0f},
       {0.5f, kNaN, 0.7f},
       45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_fill_matches(c.positions, c.values, c.confidences,
                        static_cast<std::size_t>(c.positions.front()), c.frames);
  }
}

TEST(RollingWindows, FillLeavesFramesAloneWithFewerThanTwoEstimates) {
  std::vector<float> data(8, kNaN), confidence(8, kNaN);
  data[3] = 5.0f;
  confidence[3] = 0.5f;
  const std::vector<float> one{3.0f}, value{5.0f}, conf{0.5f};
  session_detail::fill_between(one, value, conf, 3, data, confidence);
  for (std::size_t j = 0; j < data.size(); ++j) {
    EXPECT_EQ(std::isnan(data[j]), j != 3) << j;
    EXPECT_EQ(std::isnan(confidence[j]), j != 3) << j;
  }
}

}  // namespace
