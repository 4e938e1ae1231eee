// SPDX-License-Identifier: Apache-2.0
// Per-frame signal history: merging of frames that arrive twice, forward fill
// of new frames, trimming and clearing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "state/series.hpp"

using orvane::Series;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Builds a series by pushing `pushes` in order, each with its overlap count.
struct Push {
  std::vector<float> values;
  std::uint64_t overlap;
};

Series build(const std::vector<Push>& pushes) {
  Series s;
  for (const Push& p : pushes) s.push(p.values, p.overlap);
  return s;
}

void expect_values(const Series& s, const std::vector<float>& expected) {
  const std::vector<float> got = s.averaged();
  ASSERT_EQ(got.size(), expected.size());
  ASSERT_EQ(s.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (std::isnan(expected[i])) {
      EXPECT_TRUE(std::isnan(got[i])) << "entry " << i;
    } else {
      EXPECT_FLOAT_EQ(got[i], expected[i]) << "entry " << i;
    }
  }
}

struct PushCase {
  std::string name;
  std::vector<Push> pushes;
  std::vector<float> expected;
};

void PrintTo(const PushCase& c, std::ostream* os) { *os << c.name; }

class SeriesPush : public ::testing::TestWithParam<PushCase> {};

TEST_P(SeriesPush, AveragedValues) {
  const PushCase& c = GetParam();
  expect_values(build(c.pushes), c.expected);
}

// The third push of each multi-step case probes the counts left by the earlier
// ones: merging one more value into a frame weighs it by the frame's count.
INSTANTIATE_TEST_SUITE_P(
    Cases, SeriesPush,
    ::testing::Values(
        PushCase{"MergeOneAppendOne", {{{1, 2, 3}, 0}, {{5, 7}, 1}}, {1, 2, 4, 7}},
        // Entry 2 holds sum 8 over count 2, entry 3 sum 7 over count 1.
        PushCase{"MergedCountsWeighLaterMerges",
                 {{{1, 2, 3}, 0}, {{5, 7}, 1}, {{11, 9}, 2}},
                 {1, 2, 19.0f / 3.0f, 8}},
        PushCase{"LeadingNaNsBecomeZeroThenForwardFill", {{{kNaN, 5, kNaN}, 0}}, {0, 5, 5}},
        // The NaN merges nothing (count stays 1), so a later merge halves.
        PushCase{"NaNMergeLeavesFrameUnchanged", {{{4}, 0}, {{kNaN, 9}, 1}, {{6, kNaN}, 2}},
                 {5, 9}},
        PushCase{"OverlapLargerThanSeries", {{{1}, 0}, {{3, 4, 5}, 10}}, {2, 4, 5}},
        PushCase{"OverlapWholeBatchAppendsNothing", {{{1, 2, 3}, 0}, {{5, 7}, 2}}, {1, 3.5f, 5}},
        PushCase{"OverlapOnEmptySeriesAppendsAll", {{{3, 4}, 5}}, {3, 4}},
        // Forward fill starts from the newest frame's mean after the merge.
        PushCase{"CarryIsMergedMean", {{{2}, 0}, {{4, kNaN}, 1}}, {3, 3}},
        PushCase{"InfinityIsAValue", {{{1, kInf, kNaN}, 0}}, {1, kInf, kInf}},
        PushCase{"EmptyPush", {{{1, 2}, 0}, {{}, 1}, {{}, 0}}, {1, 2}}),
    [](const auto& info) { return info.param.name; });

TEST(Series, TruncateFrontKeepsNewest) {
  Series s = build({{{1, 2, 3, 4, 5}, 0}});
  s.truncate_front(10);
  expect_values(s, {1, 2, 3, 4, 5});
  s.truncate_front(2);
  expect_values(s, {4, 5});
  // Merges after trimming still land on the newest frames.
  s.push(std::vector<float>{6, 8}, 1);
  expect_values(s, {4, 5.5f, 8});
  s.truncate_front(0);
  expect_values(s, {});
}

TEST(Series, ClearEmptiesAndStartsAfresh) {
  Series s = build({{{7, 8}, 0}});
  s.clear();
  expect_values(s, {});
  // After clearing, leading NaNs fill from zero again, not from the old data.
  s.push(std::vector<float>{kNaN, 2}, 0);
  expect_values(s, {0, 2});
}

// A long stream through a short history, the way a session drives it: the
// dropped prefix is reclaimed many times over, frames start keeping a sum and
// a count at their first re-sent value, re-sent windows reach back over frames
// merged before and frames that never were (a whole batch of 30 included),
// and a copy taken midway stays independent. Every step is checked against
// the plain rule on vectors that really erase their oldest entries, and only
// the frames that hold more than one value may keep a sum and a count.
TEST(Series, LongStreamMatchesPlainHistory) {
  constexpr std::size_t kKeep = 100;
  constexpr std::uint64_t kOverlaps[] = {5, 0, 30, 12, 30, 0, 3, 25, 0};
  std::vector<float> sums, means;
  std::vector<std::uint32_t> counts;
  Series s;
  Series copy;
  std::vector<float> copied;
  for (int step = 0; step < 400; ++step) {
    const std::uint64_t overlap = step >= 150 ? kOverlaps[step % std::size(kOverlaps)] : 0;
    std::vector<float> batch(30);
    for (std::size_t i = 0; i < batch.size(); ++i) {
      batch[i] = (step * 31 + static_cast<int>(i)) % 11 == 0
                     ? kNaN
                     : static_cast<float>(step) + 0.1f * static_cast<float>(i);
    }
    s.push(batch, overlap);
    // The plain rule.
    const std::size_t merged = std::min<std::size_t>(overlap, means.size());
    for (std::size_t i = 0; i < merged; ++i) {
      if (std::isnan(batch[i])) continue;
      const std::size_t j = means.size() - merged + i;
      sums[j] += batch[i];
      counts[j] += 1;
      means[j] = sums[j] / static_cast<float>(counts[j]);
    }
    float carry = means.empty() ? 0.0f : means.back();
    for (std::size_t i = merged; i < batch.size(); ++i) {
      if (!std::isnan(batch[i])) carry = batch[i];
      sums.push_back(carry);
      counts.push_back(1);
      means.push_back(carry);
    }
    s.truncate_front(kKeep);
    if (means.size() > kKeep) {
      const auto drop = static_cast<std::ptrdiff_t>(means.size() - kKeep);
      sums.erase(sums.begin(), sums.begin() + drop);
      counts.erase(counts.begin(), counts.begin() + drop);
      means.erase(means.begin(), means.begin() + drop);
    }
    ASSERT_EQ(s.averaged(), means) << "step " << step;
    ASSERT_EQ(s.values().size(), means.size());
    ASSERT_EQ(s.merged_frames(),
              static_cast<std::size_t>(std::count_if(counts.begin(), counts.end(),
                                                     [](std::uint32_t c) { return c > 1; })))
        << "step " << step;
    if (step == 200) {
      copy = s;
      copied = means;
    }
  }
  // The copy still holds the history of step 200.
  EXPECT_EQ(copy.averaged(), copied);
}

}  // namespace
