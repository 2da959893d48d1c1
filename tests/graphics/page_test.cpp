// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>

#include "graphics/page.h"
#include "graphics_test_util.h"

namespace velm {
namespace {

// Checks that CreatePage gives a zeroed page for 640 by 400 and null for the other sizes tried,
// whatever the allocator left in the memory, and that ClearPage zeroes the first kRingBytes bytes
// and nothing after them.
TEST(CreatePage, MakesA410RowPageAllZeroWithABlackColourTable) {
  auto page = CreatePage(640, 400);
  ASSERT_NE(page, nullptr);
  auto bits = page->bits();
  // 640 * 410 = 262,400 bytes, ten rows more than the height asked for.
  EXPECT_EQ(bits.size(), 262'400u);
  EXPECT_TRUE(std::all_of(bits.begin(), bits.end(), [](uint8_t b) { return b == 0; }));
  for (const RGBQuad& q : page->colorTable) EXPECT_EQ(q, RGBQuad{});
}

TEST(CreatePage, OtherSizesGiveNone) {
  const std::pair<int32_t, int32_t> sizes[] = {{0, 0},      {320, 200},  {640, 410},
                                               {-640, 400}, {640, -400}, {641, 400}};
  for (auto [w, h] : sizes) EXPECT_EQ(CreatePage(w, h), nullptr) << w << " x " << h;
}

TEST(CreatePage, AllocationFailureGivesNone) {
  // An allocator that returns an empty pointer and one that is itself null must both end in a null
  // page.
  EXPECT_EQ(CreatePage(640, 400, [] { return std::unique_ptr<PagePixels>(); }), nullptr);
  EXPECT_EQ(CreatePage(640, 400, nullptr), nullptr);
}

TEST(CreatePage, ClearsMemoryFromAnyAllocator) {
  auto page = CreatePage(640, 400, [] {
    auto pixels = std::make_unique<PagePixels>();
    // make_unique already zeroes the array, so without this fill the test would pass even if
    // CreatePage cleared nothing.
    pixels->fill(0x77);
    return pixels;
  });
  ASSERT_NE(page, nullptr);
  auto bits = page->bits();
  EXPECT_TRUE(std::all_of(bits.begin(), bits.end(), [](uint8_t b) { return b == 0; }));
}

TEST(ClearPage, ZeroesTheRingAndLeavesTheMargin) {
  test::GuardedPage page;
  test::FillPattern(page.bits());
  // Copied before the clear, as the margin has to be compared with its earlier contents.
  std::vector<uint8_t> margin(page.bits().begin() + kRingBytes, page.bits().end());

  ClearPage(page.bits());

  auto bits = page.bits();
  EXPECT_TRUE(
      std::all_of(bits.begin(), bits.begin() + kRingBytes, [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::equal(margin.begin(), margin.end(), bits.begin() + kRingBytes));
  EXPECT_TRUE(page.GuardsIntact());
}

}  // namespace
}  // namespace velm
