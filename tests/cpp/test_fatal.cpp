// SPDX-License-Identifier: Apache-2.0
// The one exit for broken invariants: it must say where and why, then abort.
#include <gtest/gtest.h>

#include "types/numeric.hpp"

// The location is the repository-relative path: an abort text never names
// the directories of the machine that built the binary.
TEST(FatalDeathTest, AssertionPrintsLocationAndAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(ORVANE_ASSERT(1 + 1 == 3),
               "^tests/cpp/test_fatal\\.cpp:[0-9]+: assertion failed: 1 \\+ 1 == 3");
}
