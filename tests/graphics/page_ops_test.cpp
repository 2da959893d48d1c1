// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "graphics/page_ops.h"
#include "graphics_test_util.h"

namespace velm {
namespace {

using Bytes = std::vector<uint8_t>;
using test::At;

// Each test starts from a page with a fixed random pattern and a copy of it in before. Expected
// results are computed from that copy, never from the page that the tested function has changed.
class PageOps : public testing::Test {
 protected:
  PageOps() {
    test::FillPattern(page.bits(), 3);
    before.assign(page.bits().begin(), page.bits().end());
  }
  Bytes Now() { return Bytes(page.bits().begin(), page.bits().end()); }
  // Compares the 256 bytes behind the ring with their starting values.
  bool MarginKept() {
    return std::equal(before.begin() + kRingBytes, before.end(), page.bits().begin() + kRingBytes);
  }

  test::GuardedPage page;
  Bytes before;
};

// --- CopyPage -------------------------------------------------------------------------

TEST_F(PageOps, CopyPageCopiesTheRingAndNotTheMargin) {
  test::GuardedPage target;
  // Gives the target one known value, so that margin bytes copied by mistake from the random
  // source would stand out.
  std::fill(target.bits().begin(), target.bits().end(), uint8_t{0x5A});
  CopyPage(page.bits(), target.bits());
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + kRingBytes, target.bits().begin()));
  EXPECT_TRUE(std::all_of(target.bits().begin() + kRingBytes, target.bits().end(),
                          [](uint8_t b) { return b == 0x5A; }));
  EXPECT_TRUE(target.GuardsIntact());
  // The source must come through unchanged as well.
  EXPECT_EQ(Now(), before);
}

TEST_F(PageOps, CopyPageOntoItselfChangesNothing) {
  // Source and target are the same memory here, so the copy has to cope with full overlap.
  CopyPage(page.bits(), page.bits());
  EXPECT_EQ(Now(), before);
}

// --- RotatePage -----------------------------------------------------------------------

// Ring byte p takes what was at (p + 16 n) mod 262,144; the margin stays.
Bytes Rotated(const Bytes& page, int32_t n) {
  Bytes out = page;
  // The remainder of a negative number is negative, so a full turn is added and the remainder
  // taken again: -1 becomes 16,383 units, or 262,128 bytes. The 64-bit type keeps INT32_MIN and
  // INT32_MAX from overflowing.
  const int64_t shift = (int64_t{n} % 16'384 + 16'384) % 16'384 * 16;
  // Reads from the page passed in and writes to a copy, so no byte is read after it has been
  // replaced.
  for (std::size_t p = 0; p < kRingBytes; ++p) out[p] = page[(p + shift) % kRingBytes];
  return out;
}

TEST_F(PageOps, RotatePageMovesRingBytesByWholeUnits) {
  // Amounts around the rotation's internal buffer (1,024 units) and half a turn take the
  // other paths of the rotation.
  const int32_t amounts[] = {1,       -1,     40,        -40,       80,           1'023,
                             1'024,   1'025,  -1'025,    5'000,     -5'000,       8'192,
                             -8'192,  8'193,  15'360,    16'383,    -16'383,      16'385,
                             -16'385, 40'000, INT32_MAX, INT32_MIN, INT32_MIN + 1};
  for (int32_t n : amounts) {
    // The amounts are applied one after another to the same page, so each expected result starts
    // from what the previous rotation left.
    const Bytes start = Now();
    RotatePage(n, page.bits());
    ASSERT_EQ(Now(), Rotated(start, n)) << n;
  }
  EXPECT_TRUE(MarginKept());
  EXPECT_TRUE(page.GuardsIntact());
}

TEST_F(PageOps, RotateByWholeTurnsLeavesTheRing) {
  for (int32_t n : {0, 16'384, -16'384, 32'768, -16'384 * 100}) {
    RotatePage(n, page.bits());
    EXPECT_EQ(Now(), before) << n;
  }
}

TEST_F(PageOps, Rotate40MovesThePictureUpOneRow) {
  RotatePage(40, page.bits());
  auto bits = page.bits();
  EXPECT_TRUE(std::equal(before.begin() + At(1, 0), before.begin() + At(2, 0), bits.begin()));
  // A unit is 16 bytes, so 40 units are one row of 640. The old top row goes to the last 640 bytes
  // of the ring, from 261,504, which is not the start of a row.
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 640, bits.begin() + 261'504));
  RotatePage(-40, page.bits());
  EXPECT_EQ(Now(), before);
}

TEST_F(PageOps, RotateMinus40MovesThePictureDownOneRow) {
  RotatePage(-40, page.bits());
  auto bits = page.bits();
  // The last 640 ring bytes come round to the front, and the former top row moves to row 1.
  EXPECT_TRUE(std::equal(before.begin() + 261'504, before.begin() + kRingBytes, bits.begin()));
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 640, bits.begin() + At(1, 0)));
}

TEST_F(PageOps, Rotate16385IsRotate1) {
  RotatePage(16'385, page.bits());
  EXPECT_EQ(Now(), Rotated(before, 1));
  RotatePage(-16'385, page.bits());
  EXPECT_EQ(Now(), before);
}

TEST(RotateBytes, RotatesThroughScratchOfAnySize) {
  Bytes start(1000);
  test::FillPattern(start, 9);
  // Runs from no scratch at all to scratch as large as the data. The result must not depend on the
  // size, just the way it is reached.
  for (std::size_t scratchSize : {0u, 1u, 7u, 64u, 333u, 500u, 999u, 1000u}) {
    Bytes scratch(scratchSize);
    for (std::size_t shift : {0u, 1u, 13u, 64u, 333u, 499u, 500u, 501u, 640u, 999u, 1000u, 2345u}) {
      Bytes bytes = start, expected = start;
      // std::rotate needs an iterator inside the range, so the shift is reduced here, while
      // RotateBytes gets it unreduced: 2,345 must act as 345, and 1,000 as no shift.
      std::rotate(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(shift % 1000),
                  expected.end());
      RotateBytes(bytes, shift, scratch);
      ASSERT_EQ(bytes, expected) << "scratch " << scratchSize << " shift " << shift;
    }
  }
}

// --- CopyPageRect ---------------------------------------------------------------------

// Every destination pixel inside the page whose source pixel lies inside the page takes the
// source's value from before the copy; all else stays.
Bytes CopiedRect(const Bytes& page, Point d, Rect s) {
  Bytes out = page;
  // Right and bottom belong to the rectangle, hence the + 1: columns 64 to 191 are 128 wide. In 64
  // bits even INT32_MIN to INT32_MAX, a width of 2^32, fits.
  const int64_t width = int64_t{s.right} - s.left + 1;
  const int64_t rows = int64_t{s.bottom} - s.top + 1;
  for (int64_t r = 0; r < kPageRows; ++r) {
    for (int64_t c = 0; c < kPageWidth; ++c) {
      const int64_t i = r - d.y, j = c - d.x;
      // This also handles reversed rectangles. From left 64 to right 56 the width is -7, so no
      // column passes and nothing is copied.
      if (i < 0 || i >= rows || j < 0 || j >= width) continue;
      const int64_t sr = s.top + i, sc = s.left + j;
      // A source pixel outside the page is dropped and not wrapped, so its destination keeps the
      // old value.
      if (sr < 0 || sr >= kPageRows || sc < 0 || sc >= kPageWidth) continue;
      // Reading from the untouched input makes overlapping rectangles come out as if the source
      // had been saved first.
      out[r * kPageWidth + c] = page[sr * kPageWidth + sc];
    }
  }
  return out;
}

struct RectCase {
  const char* what;
  Point destination;
  Rect source;
};
void PrintTo(const RectCase& c, std::ostream* os) { *os << c.what; }

// PageOps already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class CopyRect : public PageOps, public testing::WithParamInterface<RectCase> {};

TEST_P(CopyRect, CopiesWhatLiesInsideThePage) {
  const RectCase& c = GetParam();
  CopyPageRect(c.destination, c.source, page.bits());
  EXPECT_EQ(Now(), CopiedRect(before, c.destination, c.source));
  EXPECT_TRUE(page.GuardsIntact());
}

// The overlapping cases move in every direction, because a copy that is right downwards can
// overwrite its own source upwards. The clipped cases must keep source and destination aligned:
// with destination row -3, source rows 0 to 2 are lost and row 3 lands on row 0.
INSTANTIATE_TEST_SUITE_P(
    Rectangles, CopyRect,
    testing::Values(RectCase{"down one row, overlapping", {64, 11}, {64, 10, 191, 19}},
                    RectCase{"up one row, overlapping", {64, 10}, {64, 11, 191, 20}},
                    RectCase{"right within the rows", {72, 10}, {64, 10, 191, 19}},
                    RectCase{"left within the rows", {56, 10}, {64, 10, 191, 19}},
                    RectCase{"down and left", {0, 30}, {64, 10, 191, 49}},
                    RectCase{"up and right", {128, 5}, {64, 10, 191, 49}},
                    RectCase{"same place", {64, 10}, {64, 10, 191, 19}},
                    RectCase{"whole page one row down", {0, 1}, {0, 0, 639, 409}},
                    RectCase{"whole page one row up", {0, 0}, {0, 1, 639, 409}},
                    RectCase{"hidden rows and margin", {0, 0}, {0, 400, 639, 409}},
                    RectCase{"source left of the page", {16, 5}, {-8, 5, 31, 10}},
                    RectCase{"destination left of the page", {-16, 3}, {0, 0, 63, 4}},
                    RectCase{"source past column 639", {0, 10}, {600, 0, 703, 3}},
                    RectCase{"destination past column 639", {620, 0}, {0, 20, 63, 25}},
                    RectCase{"source above the page", {0, 100}, {0, -5, 63, 5}},
                    RectCase{"destination above the page", {8, -3}, {0, 0, 63, 5}},
                    RectCase{"source past row 409", {0, 0}, {0, 405, 63, 420}},
                    RectCase{"destination past row 409", {0, 400}, {0, 0, 63, 20}},
                    RectCase{"far outside", {1'000'000, 0}, {0, 0, 63, 5}},
                    RectCase{"right left of left", {0, 0}, {64, 0, 56, 10}},
                    RectCase{"bottom above top", {0, 0}, {0, 10, 63, 9}},
                    RectCase{
                        "extreme source", {0, 0}, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}},
                    RectCase{"extreme destination", {INT32_MIN, INT32_MAX}, {0, 0, 639, 409}},
                    RectCase{"huge source from the origin", {8, 1}, {0, 0, INT32_MAX, INT32_MAX}},
                    RectCase{"huge source onto the origin", {0, 0}, {8, 1, INT32_MAX, INT32_MAX}}),
    [](const testing::TestParamInfo<RectCase>& info) {
      // Spaces and commas are not allowed in test names, so they become underscores; the
      // descriptions must stay different after that.
      std::string name = info.param.what;
      for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST_F(PageOps, CopyRectDownOneRowIsAnExactCopyOfTheSourceRows) {
  // Source rows 10 to 19 and destination rows 11 to 20 overlap in nine rows. A plain copy from the
  // top down would spread row 10 over all of them.
  CopyPageRect({0, 11}, {0, 10, 639, 19}, page.bits());
  EXPECT_TRUE(std::equal(before.begin() + At(10, 0), before.begin() + At(20, 0),
                         page.bits().begin() + At(11, 0)));
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + At(11, 0), page.bits().begin()));
}

}  // namespace
}  // namespace velm
