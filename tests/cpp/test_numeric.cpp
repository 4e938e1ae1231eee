// SPDX-License-Identifier: Apache-2.0
// The shared numeric rules: truncating saturating conversions, rounding half
// away from zero, NaN-ignoring min/max and the mean of confidences.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "types/numeric.hpp"

using namespace orvane;

// Each case goes through both widths: to_u64 takes the float and to_u32 the same value widened to
// double. Fractions truncate toward zero, negatives, NaN and -inf give 0, and values past the
// range give the type's maximum; 5e9 fits 64 bits but not 32.
TEST(Numeric, SaturatingUnsignedConversions) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case { float in; std::uint64_t u64; std::uint32_t u32; };
  const Case cases[] = {
      {0.0f, 0, 0},   {0.99f, 0, 0},          {4.54f, 4, 4},   {-3.0f, 0, 0},
      {nan, 0, 0},    {-inf, 0, 0},
      {inf, std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint32_t>::max()},
      {1e20f, std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint32_t>::max()},
      {5e9f, 5000000000ull, std::numeric_limits<std::uint32_t>::max()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_u64(c.in), c.u64) << c.in;
    EXPECT_EQ(to_u32(static_cast<double>(c.in)), c.u32) << c.in;
  }
  // 60 s at 29.97 fps is 1798.2 frames, truncated to 1798; a negative rate gives 0 frames.
  EXPECT_EQ(seconds_to_frames(60.0f, 29.97f), 1798u);
  EXPECT_EQ(seconds_to_frames(60.0f, -30.0f), 0u);
}

// Truncation runs toward zero (-7.9 gives -7), NaN gives 0 and out-of-range values clamp to the
// int32 ends; exact halves round away from zero.
TEST(Numeric, SignedSaturationAndRounding) {
  EXPECT_EQ(to_i32_saturating(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(to_i32_saturating(3e9f), 2147483647);
  // Written as -2147483647 - 1 because 2147483648 alone does not fit in int.
  EXPECT_EQ(to_i32_saturating(-3e9f), -2147483647 - 1);
  EXPECT_EQ(to_i32_saturating(-7.9f), -7);
  EXPECT_EQ(round_half_away(2.5f), 3.0f);
  EXPECT_EQ(round_half_away(-2.5f), -3.0f);
  EXPECT_EQ(round_half_away(20.49f), 20.0f);
}

// A NaN operand is passed over in favour of the other one; only two NaNs give NaN.
TEST(Numeric, MinMaxIgnoreNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(nan_min(nan, 2.0f), 2.0f);
  EXPECT_EQ(nan_min(2.0f, nan), 2.0f);
  EXPECT_EQ(nan_max(nan, -1.0f), -1.0f);
  EXPECT_TRUE(std::isnan(nan_max(nan, nan)));
  EXPECT_TRUE(std::isnan(nan_min(nan, nan)));
  // Ordinary operands in either order, and infinities.
  const float inf = std::numeric_limits<float>::infinity();
  struct Case { float a, b, lo, hi; };
  // Infinities compare as usual, and a NaN beside an infinity leaves that infinity as both min and
  // max.
  for (const Case c : {Case{3, -1, -1, 3}, Case{-1, 3, -1, 3}, Case{-inf, 1, -inf, 1},
                       Case{inf, nan, inf, inf}, Case{nan, -inf, -inf, -inf}, Case{2, 2, 2, 2}}) {
    EXPECT_EQ(nan_min(c.a, c.b), c.lo) << c.a << ", " << c.b;
    EXPECT_EQ(nan_max(c.a, c.b), c.hi) << c.a << ", " << c.b;
  }
}

TEST(Numeric, ConfidenceMeanLeavesOutNonFiniteEntries) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::vector<float> confidences;
    float mean;
  };
  // Non-finite entries leave both sum and count: {0.5, -inf, NaN, 1, inf} averages 0.5 and 1 to
  // 0.75, and nothing finite gives 0. Finite entries clamp to 0..1 first, so {-1, 0.5, NaN} gives
  // (0 + 0.5) / 2 = 0.25.
  const Case cases[] = {
      {{}, 0.0f},
      {{1.0f, 0.5f}, 0.75f},
      {{1.0f, kInf}, 1.0f},
      {{0.5f, -kInf, kNaN, 1.0f, kInf}, 0.75f},
      {{kNaN, kInf, -kInf}, 0.0f},
      // Finite values outside 0..1 count as the nearer end.
      {{3e38f, 3e38f, 3e38f}, 1.0f},
      {{95.0f, 0.5f}, 0.75f},
      {{-1.0f, 0.5f, kNaN}, 0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.confidences));
    EXPECT_FLOAT_EQ(orvane::confidence_mean(c.confidences), c.mean);
  }
}
