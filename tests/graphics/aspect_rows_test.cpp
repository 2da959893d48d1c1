// SPDX-License-Identifier: GPL-3.0-or-later
#include "graphics/aspect_rows.h"

#include <gtest/gtest.h>

#include <vector>

namespace velm {
namespace {

// The rows of the 4:3 picture of n source rows show every source row in order, the third of
// each group of five twice and the others once, and nothing past the last source row.
TEST(AspectRows, EverySourceRowShownInOrderOneInFiveTwice) {
  for (int32_t n = 0; n <= 410; ++n) {
    std::vector<int> shown(static_cast<std::size_t>(n), 0);
    int32_t previous = -1;
    for (int32_t y = 0; y < AspectRowsOf(n); ++y) {
      const int32_t source = AspectSourceRow(y);
      ASSERT_GE(source, previous) << "n=" << n << " y=" << y;
      ASSERT_LE(source, previous + 1) << "n=" << n << " y=" << y;
      ASSERT_LT(source, n) << "n=" << n << " y=" << y;
      ++shown[static_cast<std::size_t>(source)];
      previous = source;
    }
    for (int32_t row = 0; row < n; ++row) {
      EXPECT_EQ(shown[static_cast<std::size_t>(row)], row % 5 == 2 ? 2 : 1)
          << "n=" << n << " row=" << row;
    }
  }
  EXPECT_EQ(AspectRowsOf(400), 480);
  EXPECT_EQ(AspectRowsOf(200), 240);
}

}  // namespace
}  // namespace velm
