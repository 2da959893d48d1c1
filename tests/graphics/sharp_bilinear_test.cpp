// SPDX-License-Identifier: GPL-3.0-or-later
// Sharp bilinear magnification: whole-number sizes are plain blocks, other sizes keep every
// pixel's own colour inside its block and mix only neighbours at block borders.
#include "graphics/sharp_bilinear.h"

#include "support/sharp_sampling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace velm {
namespace {

// A small picture of 16 distinct colours in an irregular layout.
struct Picture {
  int32_t width;
  int32_t height;
  std::vector<uint32_t> pixels;
  // Point into pixels, so a copied Picture would go on reading the original's buffer; build each
  // one in place.
  std::vector<const uint32_t*> rows;

  Picture(int32_t w, int32_t h) : width(w), height(h), pixels(static_cast<std::size_t>(w * h)) {
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        // The x * y term keeps rows from being shifted copies of each other. At (1, 1) the index
        // is 7 + 3 + 1 = 11.
        const uint32_t index = static_cast<uint32_t>((x * 7 + y * 3 + x * y) % 16);
        // Index 11 gives red 187, green 255 - 143 = 112 and blue 979 & 0xFF = 211. Green stays at
        // 60 or more, so it never borrows from red. The top byte is 0, so an opaque result must
        // get its 0xFF from the magnifier.
        pixels[static_cast<std::size_t>(y * w + x)] =
            (index * 17) << 16 | (255 - index * 13) << 8 | ((index * 89) & 0xFF);
      }
    }
    rows = RowsOf(pixels.data(), h, w);
  }
  uint32_t at(int32_t x, int32_t y) const {
    return pixels[static_cast<std::size_t>(y * width + x)];
  }
};

std::vector<uint32_t> Magnified(const Picture& picture, int32_t width, int32_t height,
                                SharpTarget target = {}) {
  // The filler's top byte is 0x12 while drawn pixels carry 0xFF there, so no drawn pixel can be
  // mistaken for an untouched one.
  std::vector<uint32_t> out(static_cast<std::size_t>(width * height), 0x12345678u);
  // A target of width 0 stands for the default and becomes the whole output. The first four values
  // place the picture, the last four are the clip's left, top, right and bottom edges, with right
  // and bottom exclusive.
  if (target.width == 0) target = {0, 0, width, height, 0, 0, width, height};
  SharpBilinear({picture.rows, picture.width}, {out.data(), width, height, width}, target);
  return out;
}

class WholeNumberSizes : public ::testing::TestWithParam<int32_t> {};

TEST_P(WholeNumberSizes, AreBlocksOfTheSourcePixels) {
  const int32_t scale = GetParam();
  const Picture picture(9, 5);
  const auto out = Magnified(picture, 9 * scale, 5 * scale);
  for (int32_t y = 0; y < 5 * scale; ++y) {
    for (int32_t x = 0; x < 9 * scale; ++x) {
      // Integer division names the block: at scale 3, x = 3, 4 and 5 all show source column 1.
      ASSERT_EQ(out[static_cast<std::size_t>(y * 9 * scale + x)],
                picture.at(x / scale, y / scale) | 0xFF000000u)
          << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, WholeNumberSizes, ::testing::Values(1, 2, 3, 5));

struct FractionalSize {
  int32_t width;
  int32_t height;
};

class FractionalSizes : public ::testing::TestWithParam<FractionalSize> {};

// A destination pixel inside a block is its source pixel's colour; one that straddles a border
// lies between the colours of the 2 x 2 neighbours it mixes; along a row, one pixel at most
// mixes at each border.
TEST_P(FractionalSizes, KeepColoursInsideBlocksAndMixOnlyNeighbours) {
  const auto [width, height] = GetParam();
  const Picture picture(8, 5);
  const auto out = Magnified(picture, width, height);
  int32_t exact = 0;
  for (int32_t y = 0; y < height; ++y) {
    const test::AxisSample row = test::SampleOf(y, 5, height);
    int32_t mixedInRow = 0;
    for (int32_t x = 0; x < width; ++x) {
      const test::AxisSample column = test::SampleOf(x, 8, width);
      const uint32_t pixel = out[static_cast<std::size_t>(y * width + x)];
      ASSERT_EQ(pixel >> 24, 0xFFu);
      // Both axes must be clear of a border; a pixel that straddles on just one of them is already
      // a mixture.
      if (!row.straddles && !column.straddles) {
        ASSERT_EQ(pixel & 0xFFFFFFu, picture.at(column.pixel, row.pixel)) << x << "," << y;
        ++exact;
        continue;
      }
      mixedInRow += column.straddles ? 1 : 0;
      ASSERT_TRUE(test::MixesOnlyNeighbours(pixel, picture, column, row)) << x << "," << y;
    }
    // Eight source columns have seven borders between them, and each may cost one mixed column at
    // most.
    EXPECT_LE(mixedInRow, 7) << "row " << y;
  }
  // Guards against an empty success: if every pixel counted as straddling, the exact comparison
  // above would never run.
  EXPECT_GT(exact, 0);
}

// No ratio here is whole on either axis, so borders can fall inside destination pixels. 13 by 8
// magnifies 8 by 5 by 1.625 and 1.6; 59 by 37 by 7.375 and 7.4.
INSTANTIATE_TEST_SUITE_P(Sizes, FractionalSizes,
                         ::testing::Values(FractionalSize{13, 8}, FractionalSize{29, 18},
                                           FractionalSize{100, 62}, FractionalSize{8 * 7 + 3, 37}));

TEST(SharpBilinear, ClippedPartsMakeTheWhole) {
  const Picture picture(8, 5);
  const auto whole = Magnified(picture, 45, 28);
  // Starts at 0, which no opaque pixel equals, so a gap between the parts would show in the
  // comparison.
  std::vector<uint32_t> parts(whole.size(), 0);
  // Two rectangles split the top 11 rows at x = 20 and the third takes the rows below, so together
  // they cover 45 by 28 exactly once.
  for (const auto& [left, top, right, bottom] :
       std::vector<std::array<int32_t, 4>>{{0, 0, 20, 11}, {20, 0, 45, 11}, {0, 11, 45, 28}}) {
    // The placement is the same in each call and only the clip moves; sampling has to follow the
    // placement, or seams would appear at the clip edges.
    SharpBilinear({picture.rows, picture.width}, {parts.data(), 45, 28, 45},
                  {0, 0, 45, 28, left, top, right, bottom});
  }
  EXPECT_EQ(parts, whole);
}

TEST(SharpBilinear, WritesOnlyInsideTheClipAndTheDestination) {
  const Picture picture(8, 5);
  // The picture hangs over the destination's left and top edges; only the clip is written.
  const auto out = Magnified(picture, 30, 20, {-7, -4, 40, 25, 3, 2, 25, 15});
  for (int32_t y = 0; y < 20; ++y) {
    for (int32_t x = 0; x < 30; ++x) {
      const bool inside = x >= 3 && x < 25 && y >= 2 && y < 15;
      // Tests both directions at once: a pixel outside the clip must keep the filler and a pixel
      // inside must have lost it.
      EXPECT_EQ(out[static_cast<std::size_t>(y * 30 + x)] == 0x12345678u, !inside) << x << "," << y;
    }
  }
}

struct FitCase {
  // The last two fields are the expected size.
  int32_t sourceWidth, sourceHeight, areaWidth, areaHeight, width, height;
};

class FitWithinAreas : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitWithinAreas, KeepTheProportions) {
  const FitCase c = GetParam();
  const SharpSize size = FitWithin(c.sourceWidth, c.sourceHeight, c.areaWidth, c.areaHeight);
  EXPECT_EQ(size.width, c.width);
  EXPECT_EQ(size.height, c.height);
}

// The tighter side decides. For 640 by 400 in 1366 by 745, the full height needs 745 * 1.6 = 1192
// columns, which fit. For 640 by 480 it is 993.33, cut to 993. In 1280 by 1024 the width limits,
// giving 1280 / 1.6 = 800 rows. An area with no width gives 0 by 0.
INSTANTIATE_TEST_SUITE_P(Areas, FitWithinAreas,
                         ::testing::Values(FitCase{640, 400, 1366, 745, 1192, 745},   // full height
                                           FitCase{640, 480, 1366, 745, 993, 745},    // 4:3
                                           FitCase{640, 400, 1280, 1024, 1280, 800},  // full width
                                           FitCase{640, 400, 1280, 800, 1280, 800},   // exact
                                           FitCase{640, 400, 0, 800, 0, 0}));

TEST(SharpBlockScale, IsTheLargestWholeNumberThatFits) {
  EXPECT_EQ(SharpBlockScale(640, 400, 1192, 745), 1);
  // Three blocks would fit across (1920 / 640), but 1199 rows are one short of 3 * 400, so the
  // smaller axis decides.
  EXPECT_EQ(SharpBlockScale(640, 400, 1920, 1199), 2);
  EXPECT_EQ(SharpBlockScale(640, 400, 1920, 1200), 3);
  // The picture does not fit even once, yet the scale stays at 1 and does not fall to 0.
  EXPECT_EQ(SharpBlockScale(640, 400, 300, 200), 1);
}

}  // namespace
}  // namespace velm
