// SPDX-License-Identifier: GPL-3.0-or-later
// Surfaces as 4:2:0 pictures: the exact BT.601 limited-range values, each 2 x 2 block's
// chroma, magnification and padding.

#include "media/yuv_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace velm {
namespace {

constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kWhite = 0xFFFFFF;

struct Expected {
  uint32_t rgb;
  int y, cb, cr;
};

// The values of the BT.601 tables, limited range.
TEST(Bt601LimitedTest, GivesTheStandardValues) {
  const Expected cases[] = {{0x000000, 16, 128, 128}, {kWhite, 235, 128, 128},
                            {kRed, 81, 90, 240},      {kGreen, 145, 54, 34},
                            {kBlue, 41, 240, 110},    {0x808080, 126, 128, 128}};
  for (const Expected& c : cases) {
    SCOPED_TRACE(c.rgb);
    const Yuv yuv = Bt601LimitedOf(c.rgb);
    EXPECT_EQ(yuv.y, c.y);
    EXPECT_EQ(yuv.cb, c.cb);
    EXPECT_EQ(yuv.cr, c.cr);
  }
}

// A converted frame's planes.
struct Planes {
  Planes(int width, int height)
      : width(width),
        y(static_cast<std::size_t>(width) * height),
        cb(y.size() / 4),
        cr(y.size() / 4) {}
  Yuv420Planes view() { return {{y.data(), cb.data(), cr.data()}, {width, width / 2, width / 2}}; }
  int Y(int x, int row) const { return y[static_cast<std::size_t>(row) * width + x]; }
  int Cb(int x, int row) const { return cb[static_cast<std::size_t>(row) * width / 2 + x]; }
  int Cr(int x, int row) const { return cr[static_cast<std::size_t>(row) * width / 2 + x]; }
  int width;
  std::vector<uint8_t> y, cb, cr;
};

Planes Converted(const std::vector<uint32_t>& source, int width, int height, int scale,
                 bool aspect = false) {
  const FrameLayout layout = LayoutFor(width, height, scale, aspect, true);
  Planes planes(layout.width, layout.height);
  Yuv420Converter converter;
  converter.Convert(source, layout, planes.view());
  return planes;
}

TEST(Yuv420ConverterTest, AtScaleTwoEveryBlockIsOnePixelsOwnColour) {
  const Planes p = Converted({kRed, kBlue, kGreen, kWhite}, 2, 2, 2);
  ASSERT_EQ(p.width, 4);
  const Expected order[] = {
      {kRed, 81, 90, 240}, {kBlue, 41, 240, 110}, {kGreen, 145, 54, 34}, {kWhite, 235, 128, 128}};
  for (int i = 0; i < 4; ++i) {
    const int bx = i % 2;
    const int by = i / 2;
    SCOPED_TRACE(i);
    for (int y = 2 * by; y < 2 * by + 2; ++y) {
      for (int x = 2 * bx; x < 2 * bx + 2; ++x) EXPECT_EQ(p.Y(x, y), order[i].y);
    }
    EXPECT_EQ(p.Cb(bx, by), order[i].cb);
    EXPECT_EQ(p.Cr(bx, by), order[i].cr);
  }
}

TEST(Yuv420ConverterTest, AtScaleOneABlockTakesTheMeanOfItsFourPixels) {
  const Planes p = Converted({kRed, kRed, kBlue, kBlue}, 2, 2, 1);
  EXPECT_EQ(p.Y(0, 0), 81);
  EXPECT_EQ(p.Y(1, 1), 41);
  EXPECT_EQ(p.Cb(0, 0), (90 + 90 + 240 + 240 + 2) / 4);
  EXPECT_EQ(p.Cr(0, 0), (240 + 240 + 110 + 110 + 2) / 4);
}

// 3 x 1 pixels become a 4 x 2 frame: black at the right and bottom.
TEST(Yuv420ConverterTest, PaddingIsBlack) {
  const Planes p = Converted({kWhite, kWhite, kWhite}, 3, 1, 1);
  ASSERT_EQ(p.width, 4);
  EXPECT_EQ(p.Y(2, 0), 235);
  EXPECT_EQ(p.Y(3, 0), 16);
  EXPECT_EQ(p.Y(0, 1), 16);
  EXPECT_EQ(p.Cb(1, 0), 128);
  // Green's chroma: one pixel of four, the rest black.
  const Planes g = Converted({kGreen, kGreen, kGreen}, 3, 1, 1);
  EXPECT_EQ(g.Cb(1, 0), (54 + 3 * 128 + 2) / 4);
  EXPECT_EQ(g.Cr(1, 0), (34 + 3 * 128 + 2) / 4);
}

// With the 4:3 rows, the third row of every five is shown twice.
TEST(Yuv420ConverterTest, AspectRepeatsTheRowsAsTheFrameDoes) {
  const std::vector<uint32_t> source = {0x000000, 0x202020, 0x404040, 0x606060, 0x808080};
  const Planes p = Converted(source, 1, 5, 2, true);
  const int expectedRows[] = {0, 1, 2, 2, 3, 4};
  for (int row = 0; row < 6; ++row) {
    SCOPED_TRACE(row);
    const int y = Bt601LimitedOf(source[expectedRows[row]]).y;
    EXPECT_EQ(p.Y(0, 2 * row), y);
    EXPECT_EQ(p.Y(1, 2 * row + 1), y);
  }
}

// More colours than the lookup keeps: each still gets its own values.
TEST(Yuv420ConverterTest, ManyColoursKeepTheirOwnValues) {
  std::vector<uint32_t> source(64 * 32);
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint32_t>(i * 4099);
  const Planes p = Converted(source, 64, 32, 2);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 64; ++x) {
      const Yuv yuv = Bt601LimitedOf(source[static_cast<std::size_t>(y) * 64 + x]);
      ASSERT_EQ(p.Y(2 * x, 2 * y), yuv.y) << x << "," << y;
      ASSERT_EQ(p.Cb(x, y), yuv.cb) << x << "," << y;
      ASSERT_EQ(p.Cr(x, y), yuv.cr) << x << "," << y;
    }
  }
}

// A second picture into the same planes: the rows that changed are made again, the others
// stay; the result is that of a fresh conversion.
TEST(Yuv420ConverterTest, AFrameAfterTheLastChangesOnlyWhatDiffers) {
  std::vector<uint32_t> first(8 * 6, kRed);
  std::vector<uint32_t> second = first;
  for (int x = 0; x < 8; ++x) second[3 * 8 + x] = kBlue;  // row 3
  second[5 * 8 + 7] = kGreen;                             // the last pixel
  for (const int scale : {1, 2, 4}) {
    for (const bool aspect : {false, true}) {
      SCOPED_TRACE(std::to_string(scale) + (aspect ? " 4:3" : ""));
      const FrameLayout layout = LayoutFor(8, 6, scale, aspect, true);
      Planes reused(layout.width, layout.height);
      Yuv420Converter converter;
      converter.Convert(first, layout, reused.view());
      converter.Convert(second, layout, reused.view(), true);
      const Planes fresh = Converted(second, 8, 6, scale, aspect);
      EXPECT_TRUE(reused.y == fresh.y);
      EXPECT_TRUE(reused.cb == fresh.cb);
      EXPECT_TRUE(reused.cr == fresh.cr);
      // The change shows: blue's luma on the frame rows of source row 3.
      EXPECT_NE(std::find(reused.y.begin(), reused.y.end(), 41), reused.y.end());
    }
  }
}

}  // namespace
}  // namespace velm
