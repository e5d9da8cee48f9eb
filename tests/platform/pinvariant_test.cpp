// The invariant checks of the test builds: a broken promise stops the
// program at once with its place and words.
#include "platform/pinvariant.h"

#include <gtest/gtest.h>

#if defined(KORVANA_INVARIANTS)

namespace {

TEST(PinvariantDeathTest, ABrokenPromiseAbortsWithItsPlaceAndWords) {
  EXPECT_DEATH(PINVARIANT(1 + 1 == 3, "sums are what they are"),
               "pinvariant_test\\.cpp:[0-9]+: invariant broken: sums are what they are");
  int evaluated = 0;
  PINVARIANT(++evaluated == 1, "kept");
  EXPECT_EQ(evaluated, 1);
}

}  // namespace

#endif
