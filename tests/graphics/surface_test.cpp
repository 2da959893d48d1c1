// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "graphics/surface.h"
#include "graphics_test_util.h"

namespace velm {
namespace {

// Checks how a Surface is resized, how BlitPage maps page bytes through the colour table onto it,
// and how a reused PixelPairLookup follows table changes. The Blit fixture supplies a patterned
// page, and Colour works out the expected pixel from the page's current bytes and table. Fresh
// surfaces are filled with this marker, so the tests see both what was drawn and what had to be
// left alone.
constexpr uint32_t kUntouched = 0xDEADBE;

TEST(Surface, ResizeClearsAndClampsNegativeSizes) {
  Surface surface(4, 3);
  surface.Fill(0x123456);
  EXPECT_EQ(surface.At(3, 2), 0x123456u);
  surface.Resize(5, 2);
  // Ten pixels for 5 by 2, all zero: the old fill must not survive in the part that both sizes
  // share.
  EXPECT_EQ(surface.pixels(), std::vector<uint32_t>(10, 0));
  // The width clamps to 0, so there are 0 * 7 pixels; a negative count must never reach the
  // vector.
  surface.Resize(-3, 7);
  EXPECT_EQ(surface.width(), 0);
  EXPECT_TRUE(surface.pixels().empty());
}

// A page whose colour table gives each byte value its own colour, with a patterned picture.
class Blit : public testing::Test {
 protected:
  Blit() {
    test::FillPattern(page.bits(), 5);
    for (int i = 0; i < 256; ++i) {
      // The order is blue, green, red and a fourth byte, which must not reach the surface. Entry 1
      // is blue 1, green 254, red 0x5B. No entry equals kUntouched: blue 0xBE belongs to entry
      // 0xBE, whose green is 0x41 and not 0xAD.
      page.colorTable[i] = RGBQuad{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                                   static_cast<uint8_t>(i ^ 0x5A), 0x77};
    }
  }
  uint32_t Colour(int32_t x, int32_t y) const {
    // Rows lie kPageWidth bytes apart. Nothing is checked here, so callers must pass a position
    // inside the page.
    return ToRgb(page.colorTable[page.bits()[static_cast<std::size_t>(y) * kPageWidth + x]]);
  }
  Surface Fresh(int32_t w, int32_t h) {
    Surface s(w, h);
    s.Fill(kUntouched);
    return s;
  }

  Page page;
};

TEST_F(Blit, OneToOneGoesThroughTheColourTable) {
  Surface surface = Fresh(640, 400);
  BlitPage(page, 0, 0, 640, 400, surface, 0, 0, 640, 400);
  for (int32_t y = 0; y < 400; ++y) {
    for (int32_t x = 0; x < 640; ++x) ASSERT_EQ(surface.At(x, y), Colour(x, y)) << x << "," << y;
  }
  const auto& q = page.colorTable[page.bits()[0]];
  // Spelled out from the colour fields because Colour relies on ToRgb, and an error there could
  // otherwise hide on both sides of the comparison.
  EXPECT_EQ(surface.At(0, 0), (uint32_t{q.rgbRed} << 16) | (uint32_t{q.rgbGreen} << 8) | q.rgbBlue);
}

TEST_F(Blit, HalvingKeepsEveryOtherPixelAndRow) {
  Surface surface = Fresh(320, 200);
  BlitPage(page, 0, 0, 640, 400, surface, 0, 0, 320, 200);
  for (int32_t y = 0; y < 200; ++y) {
    for (int32_t x = 0; x < 320; ++x) {
      // Pixels are picked, not averaged: surface (1, 1) shows exactly page (2, 2).
      ASSERT_EQ(surface.At(x, y), Colour(2 * x, 2 * y)) << x << "," << y;
    }
  }
}

TEST_F(Blit, LineDoublingShowsEachSourceRowTwice) {
  Surface surface = Fresh(640, 400);
  BlitPage(page, 0, 100, 640, 100, surface, 0, 100, 640, 200);
  for (int32_t y = 0; y < 400; ++y) {
    for (int32_t x = 0; x < 640; ++x) {
      // Surface rows 100 and 101 show source row 100, rows 102 and 103 show row 101, and so on to
      // row 299. The rows above and below must keep the marker.
      const uint32_t expected = (y >= 100 && y < 300) ? Colour(x, 100 + (y - 100) / 2) : kUntouched;
      ASSERT_EQ(surface.At(x, y), expected) << x << "," << y;
    }
  }
}

TEST_F(Blit, HalfSizeLineDoublingHalvesOnlyTheWidth) {
  Surface surface = Fresh(320, 200);
  BlitPage(page, 0, 0, 640, 200, surface, 0, 0, 320, 200);
  for (int32_t y = 0; y < 200; ++y) {
    for (int32_t x = 0; x < 320; ++x) {
      // Two hundred source rows fill two hundred surface rows, so y is not doubled as it is in the
      // plain halving case.
      ASSERT_EQ(surface.At(x, y), Colour(2 * x, y)) << x << "," << y;
    }
  }
}

struct BlitCase {
  const char* what;
  // Source position and size, then destination position and size, in the order BlitPage takes
  // them.
  int32_t sx, sy, sw, sh, dx, dy, dw, dh;
};
// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as raw bytes.
void PrintTo(const BlitCase& c, std::ostream* os) { *os << c.what; }

class BlitClip : public Blit, public testing::WithParamInterface<BlitCase> {};

// Destination pixel (dx + i, dy + j) shows source (sx + i * sw / dw, sy + j * sh / dh) where
// both lie inside surface and page; every other surface pixel stays.
TEST_P(BlitClip, DrawsOnlyWhereSourceAndDestinationExist) {
  const BlitCase& c = GetParam();
  Surface surface = Fresh(200, 150);
  BlitPage(page, c.sx, c.sy, c.sw, c.sh, surface, c.dx, c.dy, c.dw, c.dh);
  for (int32_t y = 0; y < surface.height(); ++y) {
    for (int32_t x = 0; x < surface.width(); ++x) {
      uint32_t expected = kUntouched;
      // Worked out in 64 bits because the extreme offsets would overflow 32: y - INT32_MIN is
      // already 2,147,483,648 at y = 0.
      const int64_t i = int64_t{x} - c.dx, j = int64_t{y} - c.dy;
      // A size of zero or less draws nothing. The test i < c.dw with i >= 0 also proves the
      // divisor below is positive, and the same holds for j and c.dh.
      if (c.sw > 0 && c.sh > 0 && i >= 0 && i < c.dw && j >= 0 && j < c.dh) {
        // The offset is added after the division, so negative source positions are not rounded
        // towards zero. In "stretched up, source cut", i = 79 gives 630 + 79 * 20 / 160 = 639, the
        // last page column; i = 80 gives 640 and stays undrawn.
        const int64_t px = c.sx + i * c.sw / c.dw, py = c.sy + j * c.sh / c.dh;
        if (px >= 0 && px < kPageWidth && py >= 0 && py < kPageRows) {
          expected = Colour(static_cast<int32_t>(px), static_cast<int32_t>(py));
        }
      }
      ASSERT_EQ(surface.At(x, y), expected) << x << "," << y;
    }
  }
}

// In "extreme sizes" the scale is still one to one, so surface (0, 0) shows page (50, 50) although
// the sizes are INT32_MAX.
INSTANTIATE_TEST_SUITE_P(
    Edges, BlitClip,
    testing::Values(
        BlitCase{"inside", 10, 20, 50, 40, 5, 6, 50, 40},
        BlitCase{"destination left and above", 0, 0, 100, 80, -30, -25, 100, 80},
        BlitCase{"destination right and below", 0, 0, 100, 80, 150, 120, 100, 80},
        BlitCase{"destination beyond the surface", 0, 0, 100, 80, 200, 150, 100, 80},
        BlitCase{"destination far before the surface", 0, 0, 100, 80, -100, -80, 100, 80},
        BlitCase{"source left and above the page", -20, -10, 100, 80, 0, 0, 100, 80},
        BlitCase{"source right and below the page", 600, 380, 100, 80, 0, 0, 100, 80},
        BlitCase{"source rows 400 to 409 and past", 0, 395, 100, 40, 0, 0, 100, 40},
        BlitCase{"source beyond the page", 640, 410, 50, 50, 0, 0, 50, 50},
        BlitCase{"larger than the surface", 0, 0, 640, 400, -5, -5, 640, 400},
        BlitCase{"stretched, destination cut", 0, 0, 640, 400, -40, -30, 320, 200},
        BlitCase{"stretched, source cut", -100, 300, 200, 200, 0, 0, 100, 100},
        BlitCase{"stretched up, source cut", 630, 400, 20, 20, 10, 10, 160, 120},
        BlitCase{"doubling rows at the bottom edge", 0, 380, 200, 40, 0, 0, 200, 80},
        BlitCase{"odd ratio", 3, 7, 333, 111, 1, 2, 190, 140},
        BlitCase{"zero width", 0, 0, 0, 10, 0, 0, 10, 10},
        BlitCase{"negative source height", 0, 0, 10, -10, 0, 0, 10, 10},
        BlitCase{"negative destination width", 0, 0, 10, 10, 0, 0, -10, 10},
        BlitCase{"extreme offsets", INT32_MIN, INT32_MAX, 100, 100, INT32_MAX, INT32_MIN, 100, 100},
        BlitCase{"extreme sizes", 0, 0, INT32_MAX, INT32_MAX, -50, -50, INT32_MAX, INT32_MAX}));

TEST_F(Blit, AChangedColourTableShowsAtTheNextBlit) {
  Surface surface = Fresh(640, 400);
  BlitPage(page, 0, 0, 640, 400, surface, 0, 0, 640, 400);
  Page other;
  std::copy(page.bits().begin(), page.bits().end(), other.bits().begin());
  // The bytes equal those of the first page and only the table differs, so any old colour left on
  // the surface comes from a stale table.
  for (auto& q : other.colorTable) q = RGBQuad{1, 2, 3, 0};
  BlitPage(other, 0, 0, 640, 400, surface, 0, 0, 640, 400);
  EXPECT_EQ(surface.pixels(), std::vector<uint32_t>(640 * 400, 0x030201));
  // The table changes in place on a page already drawn, so noticing a different page is not
  // enough; the contents of the table have to count.
  page.colorTable[page.bits()[0]] = RGBQuad{9, 9, 9, 0};
  BlitPage(page, 0, 0, 640, 400, surface, 0, 0, 640, 400);
  EXPECT_EQ(surface.At(0, 0), 0x090909u);
  EXPECT_EQ(surface.At(639, 399), Colour(639, 399));
}

// The pair table of a surface that has seen other tables agrees with one built afresh, for
// each kind of change a scenario makes: one entry, the 16 colours of a colour set, every
// entry, and a return to an earlier table.
TEST_F(Blit, KeptPairTableAgreesWithANewOneAfterEveryChange) {
  struct Change {
    const char* name;
    int first;
    int count;
    // 0 puts the original entries back; other values give new colours.
    uint8_t seed;
  } const changes[] = {
      {"one entry", 0, 1, 1},     {"a colour set", 10, 16, 2},      {"the last entry", 255, 1, 3},
      {"every entry", 0, 256, 4}, {"back to the first", 0, 256, 0}, {"the patch limit", 40, 96, 5},
      {"one past it", 40, 97, 6},
  };
  const ColorTable original = page.colorTable;
  PixelPairLookup kept;
  // Loads the original table first, so that each later call meets a lookup that already holds
  // another table.
  kept.For(page.colorTable);
  Surface surface = Fresh(640, 400);
  // The changes add up: the table is not reset between rounds, so each round starts from what the
  // previous one left.
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    for (int i = c.first; i < c.first + c.count; ++i) {
      page.colorTable[static_cast<std::size_t>(i)] =
          c.seed == 0
              ? original[static_cast<std::size_t>(i)]
              : RGBQuad{static_cast<uint8_t>(i * c.seed), c.seed, static_cast<uint8_t>(255 - i), 0};
    }
    PixelPairLookup fresh;
    const uint64_t* a = kept.For(page.colorTable);
    const uint64_t* b = fresh.For(page.colorTable);
    // One entry for each pair of byte values, 256 * 256 = 65,536.
    ASSERT_TRUE(std::equal(a, a + 65'536, b));
    ASSERT_TRUE(std::equal(kept.singles(), kept.singles() + 256, fresh.singles()));
    BlitPage(page, 0, 0, 640, 400, surface, 0, 0, 640, 400);
    Surface other = Fresh(640, 400);
    BlitPage(page, 0, 0, 640, 400, other, 0, 0, 640, 400);
    // The first surface has been through every earlier table and the second is new, so leftovers
    // in the first would show here.
    ASSERT_EQ(surface.pixels(), other.pixels());
    // Compares with the page itself, as two lookups could agree and both be wrong.
    EXPECT_EQ(surface.At(17, 3), Colour(17, 3));
  }
}

TEST_F(Blit, EmptySurfaceTakesNothing) {
  Surface surface;
  BlitPage(page, 0, 0, 640, 400, surface, 0, 0, 640, 400);
  // The halving size is tried as well as one to one, since neither may write to a surface without
  // pixels.
  BlitPage(page, 0, 0, 640, 400, surface, 0, 0, 320, 200);
  EXPECT_TRUE(surface.pixels().empty());
}

}  // namespace
}  // namespace velm
