// SPDX-License-Identifier: Apache-2.0
// Inspiration-to-expiration ratio: where the troughs around the outer peaks
// are searched, windows too short for a breath and windows cut right after
// the last peak.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "signal/ie_ratio.hpp"
#include "signal/settings.hpp"

using namespace orvane;

namespace {

// The session searches breaths in the respiratory-rate band.
constexpr RateBand kBand = kRespiratoryRateBand;

// Five breaths of six samples at 1 Hz (rise over 2, fall over 4) and a final
// trough: peaks at 2, 8, .., 26, refined to +1/6; troughs between them at
// 6, 12, .., 24, refined to -1/6. The hint sets the expected period and so the
// search radius r around the outer peaks.
TEST(IeRatio, SearchRadiusAroundOuterPeaks) {
  std::vector<float> y;
  for (int b = 0; b < 5; ++b) y.insert(y.end(), {0.0f, 1.5f, 3.0f, 2.25f, 1.5f, 0.75f});
  y.push_back(0.0f);
  std::vector<float> confidence(y.size());
  for (std::size_t i = 0; i < y.size(); ++i) confidence[i] = static_cast<float>(i) / 100.0f;

  struct Case {
    const char* what;
    std::optional<float> hint;
    float ratio;
    float confidence;
  };
  const float inner_insp = 7.0f / 3.0f;  // 8 + 1/6 - (6 - 1/6)
  const float inner_exp = 11.0f / 3.0f;  // 12 - 1/6 - (8 + 1/6)
  const Case cases[] = {
      // r = 0: the leading trough sits on the first peak and there is no
      // trailing trough, so only the three inner peaks are breaths.
      {"r=0", 60.0f, inner_insp / inner_exp, (0.08f + 0.14f + 0.20f) / 3},
      // r = 1: leading trough at 1, trailing trough at 27, both unrefined.
      {"r=1", 30.0f,
       (7.0f / 6.0f + 4 * inner_insp) / (4 * inner_exp + 5.0f / 6.0f),
       (0.02f + 0.08f + 0.14f + 0.20f + 0.26f) / 5},
      // No hint: period 6, r = 3; the first peak (2 < r) has no leading
      // trough, the trailing one is the lower of samples 27 and 28.
      {"r=3", std::nullopt, 4 * inner_insp / (3 * inner_exp + 11.0f / 6.0f),
       (0.08f + 0.14f + 0.20f + 0.26f) / 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [ratio, conf] =
        ie_ratio(y, confidence, 1.0f, c.hint, kBand.min_rate, kBand.max_rate);
    EXPECT_NEAR(ratio, c.ratio, 1e-4f);
    EXPECT_NEAR(conf, c.confidence, 1e-5f);
  }
  // Too short to hold a breath; and a window cut right after the last peak
  // must not be searched beyond its end.
  EXPECT_EQ(ie_ratio(std::vector<float>{0.0f, 1.0f}, {}, 1.0f, std::nullopt, kBand.min_rate,
                     kBand.max_rate),
            Estimate{});
  const std::vector<float> cut(y.begin(), y.begin() + 28);
  for (const std::optional<float> hint : {std::optional<float>{60.0f}, std::optional<float>{30.0f},
                                          std::optional<float>{}}) {
    const auto [ratio, conf] = ie_ratio(cut, {}, 1.0f, hint, kBand.min_rate, kBand.max_rate);
    EXPECT_TRUE(std::isfinite(ratio));
    EXPECT_EQ(conf, 0.0f);  // no confidence values given
  }
}

}  // namespace
