// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>

#include "graphics/image.h"
#include "graphics_test_util.h"

namespace velm {
namespace {

using Bytes = std::vector<uint8_t>;
using test::At;

// Documents that the list is one group of pixel values; the length is not checked.
Bytes Pixels(std::initializer_list<uint8_t> eight) { return Bytes(eight); }
// The round brackets matter: they give eight copies of the value, while braces would give a list
// of two bytes.
Bytes Solid(uint8_t value) { return Bytes(8, value); }
// Joins the parts in order. Each inner brace list becomes its own Bytes, so a code byte such as
// {0x13} can stand next to Solid or Pixels.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(CodeOf, ClassifiesEveryFirstByte) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int v = 0; v < 256; ++v) {
    const auto b = static_cast<uint8_t>(v);
    StreamCode expected;
    // The tests go from the lowest bit upwards, and their order matters. A clear bit 0 means Skip,
    // low bits 01 mean Repeat, and with 11 the next two bits choose Group, Run or Pair. When all
    // four low bits are set, the whole byte decides.
    if (v % 2 == 0) expected = StreamCode::Skip;
    else if (v % 4 == 1) expected = StreamCode::Repeat;
    else if (v % 16 == 3) expected = StreamCode::Group;
    else if (v % 16 == 7) expected = StreamCode::Run;
    else if (v % 16 == 11) expected = StreamCode::Pair;
    else if (v == 0x1F) expected = StreamCode::Interlace;
    else if (v == 0x2F) expected = StreamCode::WideRepeat;
    else expected = StreamCode::End;  // 0x0F, and 0x3F..0xFF that are no code
    EXPECT_EQ(CodeOf(b), expected) << v;
  }
}

// --- PlanesToPixels -------------------------------------------------------------------

TEST(PlanesToPixels, PlaneBitsMakeColourNumbersPlusTen) {
  // The mask names the planes that take a new byte, lowest plane first, and source holds those
  // bytes in that order.
  struct Case {
    uint8_t mask;
    Bytes source;
    Bytes pixels;
  };
  // Bit 7 is the leftmost pixel, and plane k adds 2^k to the colour number. In the second case
  // pixel 0 is set in plane 0 and pixel 3 in plane 3, giving 10 + 1 = 11 and 10 + 8 = 18.
  const Case cases[] = {
      {0x1, {0xF0}, Pixels({11, 11, 11, 11, 10, 10, 10, 10})},
      {0xF, {0x80, 0x40, 0x20, 0x10}, Pixels({11, 12, 14, 18, 10, 10, 10, 10})},
      {0xF, {0xFF, 0xFF, 0xFF, 0xFF}, Solid(25)},
      {0x8, {0x01}, Pixels({10, 10, 10, 10, 10, 10, 10, 18})},
      {0x6, {0xAA, 0x55}, Pixels({12, 14, 12, 14, 12, 14, 12, 14})},
      {0x0, {}, Solid(10)},
  };
  for (const Case& c : cases) {
    // Starts each case with zeroed planes, since planes outside the mask keep what they held and
    // would carry one case's bits into the next.
    std::array<uint8_t, 4> planes{};
    std::array<uint8_t, 8> pixels{};
    // The return value is the number of source bytes used, which lets a caller move on to the next
    // group.
    EXPECT_EQ(PlanesToPixels(c.mask, c.source, planes, pixels), c.source.size());
    EXPECT_EQ(Bytes(pixels.begin(), pixels.end()), c.pixels) << "mask " << int{c.mask};
  }
}

TEST(PlanesToPixels, PlanesNotNamedKeepTheirByte) {
  std::array<uint8_t, 4> planes{0xFF, 0x0F, 0x00, 0x80};
  std::array<uint8_t, 8> pixels{};
  const Bytes source{0x00};
  EXPECT_EQ(PlanesToPixels(0x4, source, planes, pixels), 1u);  // plane 2 only
  EXPECT_EQ(planes, (std::array<uint8_t, 4>{0xFF, 0x0F, 0x00, 0x80}));
  // Plane 2 receives the zero it already had. Pixel 0 then has planes 0 and 3, so 10 + 1 + 8 = 19,
  // and pixels 4 to 7 have planes 0 and 1, so 13.
  EXPECT_EQ(Bytes(pixels.begin(), pixels.end()), Pixels({19, 11, 11, 11, 13, 13, 13, 13}));
}

TEST(PlanesToPixels, MissingSourceBytesReadAsZero) {
  std::array<uint8_t, 4> planes{0x11, 0x22, 0x33, 0x44};
  std::array<uint8_t, 8> pixels{};
  const Bytes source{0xFF};
  EXPECT_EQ(PlanesToPixels(0xF, source, planes, pixels), 1u);
  // A plane that is named but has no byte left becomes 0 and does not keep its old value, and the
  // count returned above covers just the byte that was there.
  EXPECT_EQ(planes, (std::array<uint8_t, 4>{0xFF, 0, 0, 0}));
}

// --- Expansion ------------------------------------------------------------------------

struct ExpansionCase {
  const char* what;
  Bytes stored;
  Bytes expanded;
};
void PrintTo(const ExpansionCase& c, std::ostream* os) { *os << c.what; }

class Expansion : public testing::TestWithParam<ExpansionCase> {};

// Measuring, expanding and constructing must agree on the same bytes, so a change to one of them
// has to be carried through to the others.
TEST_P(Expansion, GivesTheExpandedStream) {
  const ExpansionCase& c = GetParam();
  EXPECT_EQ(CImage::MeasureExpanded(c.stored), c.expanded.size());
  EXPECT_EQ(CImage::Expand(c.stored), c.expanded);
  EXPECT_EQ(CImage(c.stored).memory, c.expanded);
}

// Expansion keeps the code and count bytes and replaces each group's plane bytes with eight pixel
// bytes, so 0x13 with one plane byte grows from 2 bytes to 9. Input that ends early is filled up
// with zeros, and the result is closed with 0x0F even if the stored bytes had no End.
INSTANTIATE_TEST_SUITE_P(
    Streams, Expansion,
    testing::Values(
        ExpansionCase{"end only", {0x0F}, {0x0F}},
        ExpansionCase{"bytes after end are not read", {0x0F, 0x13, 0xFF}, {0x0F}},
        ExpansionCase{"first group",
                      {0x13, 0xF0, 0x0F},
                      Cat({{0x13}, Pixels({11, 11, 11, 11, 10, 10, 10, 10}), {0x0F}})},
        ExpansionCase{"four planes",
                      {0xF3, 0x80, 0x40, 0x20, 0x10, 0x0F},
                      Cat({{0xF3}, Pixels({11, 12, 14, 18, 10, 10, 10, 10}), {0x0F}})},
        ExpansionCase{"no planes as first group", {0x03, 0x0F}, Cat({{0x03}, Solid(10), {0x0F}})},
        ExpansionCase{"plane 0 keeps its byte",
                      {0x13, 0xFF, 0x23, 0x00, 0x0F},
                      Cat({{0x13}, Solid(11), {0x23}, Solid(11), {0x0F}})},
        ExpansionCase{"no planes repeats the previous set",
                      {0x33, 0xFF, 0x00, 0x03, 0x0F},
                      Cat({{0x33}, Solid(11), {0x03}, Solid(11), {0x0F}})},
        ExpansionCase{"pair shares its mask",
                      {0x1B, 0xFF, 0x0F, 0x0F},
                      Cat({{0x1B}, Solid(11), Pixels({10, 10, 10, 10, 11, 11, 11, 11}), {0x0F}})},
        ExpansionCase{"run of two (n = 0)",
                      {0x87, 0x00, 0xFF, 0x00, 0x0F},
                      Cat({{0x87, 0x00}, Solid(18), Solid(10), {0x0F}})},
        ExpansionCase{"run of none (n = 254)", {0x17, 0xFE, 0x0F}, {0x17, 0xFE, 0x0F}},
        ExpansionCase{"run of one (n = 255)",
                      {0x17, 0xFF, 0xFF, 0x0F},
                      Cat({{0x17, 0xFF}, Solid(11), {0x0F}})},
        ExpansionCase{"moves and repeats are copied",
                      {0x02, 0x05, 0x01, 0xFD, 0x1F, 0x2F, 0x09, 0x0F},
                      {0x02, 0x05, 0x01, 0xFD, 0x1F, 0x2F, 0x09, 0x0F}},
        // Decisions for streams that are cut short or broken.
        ExpansionCase{"empty stream", {}, {0x0F}},
        ExpansionCase{"no end: stops at the end of the bytes",
                      {0x13, 0xF0},
                      Cat({{0x13}, Pixels({11, 11, 11, 11, 10, 10, 10, 10}), {0x0F}})},
        ExpansionCase{"no code as first byte", {0x3F, 0x13, 0xFF, 0x0F}, {0x0F}},
        ExpansionCase{"no code ends the stream", {0x01, 0xFF, 0x13, 0xFF, 0x0F}, {0x01, 0x0F}},
        ExpansionCase{"skip cut short", {0x02}, {0x02, 0x00, 0x0F}},
        ExpansionCase{"wide repeat cut short", {0x2F}, {0x2F, 0x00, 0x0F}},
        ExpansionCase{"group cut short", {0x33, 0xFF}, Cat({{0x33}, Solid(11), {0x0F}})},
        ExpansionCase{"pair cut short",
                      {0x3B, 0x01, 0x02},
                      Cat({{0x3B}, Pixels({10, 10, 10, 10, 10, 10, 12, 11}), Solid(10), {0x0F}})},
        ExpansionCase{
            "run without its count", {0x17}, Cat({{0x17, 0x00}, Solid(10), Solid(10), {0x0F}})},
        ExpansionCase{"run cut short",
                      {0x17, 0x00, 0xFF},
                      Cat({{0x17, 0x00}, Solid(11), Solid(10), {0x0F}})}),
    [](const testing::TestParamInfo<ExpansionCase>& info) {
      // Turns the description into a valid test name: "run of two (n = 0)" becomes
      // run_of_two__n___0_. Descriptions must still differ after this, as GoogleTest refuses
      // duplicate names.
      std::string name = info.param.what;
      for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST(Expansion, AnyBytesMeasureAsTheyExpandAndEndWithEnd) {
  // A fixed seed gives the same streams on every run, so a failing round can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    // Lengths run from 0 to 63, so empty streams and codes cut off at the end come up too.
    Bytes stored(random() % 64);
    for (auto& b : stored) b = static_cast<uint8_t>(random());
    const Bytes expanded = CImage::Expand(stored);
    ASSERT_EQ(expanded.size(), CImage::MeasureExpanded(stored));
    ASSERT_FALSE(expanded.empty());
    EXPECT_EQ(expanded.back(), 0x0F);
  }
}

// --- Drawing --------------------------------------------------------------------------

class Drawing : public testing::Test {
 protected:
  // Expands the stored bytes in the constructor and then draws the result, so these tests cover
  // both steps.
  void DrawStored(const Bytes& stored, int32_t offset) { CImage(stored).Draw(offset, page.bits()); }

  // Number of 8-byte groups in the ring that hold the given value in all their bytes.
  int GroupsOf(uint8_t value) {
    // Counts aligned groups over the whole page, margin included. Drawn pixels are at least 10, so
    // GroupsOf(0) is the number of groups nothing was drawn on, out of 32,800.
    int count = 0;
    for (std::size_t p = 0; p + 8 <= kPageBytes; p += 8) {
      count += std::all_of(&page[p], &page[p] + 8, [=](uint8_t b) { return b == value; });
    }
    return count;
  }
  // The position is a byte offset and need not be a multiple of 8, but it must leave eight bytes
  // before the end of the page.
  bool GroupIs(std::size_t position, uint8_t value) {
    return std::all_of(&page[position], &page[position] + 8, [=](uint8_t b) { return b == value; });
  }
  // Takes a half-open range and relies on the page having been zeroed before drawing.
  bool Untouched(std::size_t from, std::size_t to) {
    return std::all_of(&page[from], &page[to], [](uint8_t b) { return b == 0; });
  }

  // Each test gets a new, zeroed page; a test that draws several cases calls Zero between them.
  test::GuardedPage page;
};

TEST_F(Drawing, EndOnlyDrawsNothing) {
  DrawStored({0x0F}, 0);
  EXPECT_EQ(GroupsOf(0), static_cast<int>(kPageBytes / 8));
}

TEST_F(Drawing, GroupsGoDownOneRowApart) {
  // The second group names plane 1 alone and plane 0 keeps its 0xFF, so its pixels are 10 + 1 + 2
  // = 13.
  DrawStored({0x13, 0xFF, 0x23, 0xFF, 0x0F}, At(3, 16));
  EXPECT_TRUE(GroupIs(At(3, 16), 11));
  EXPECT_TRUE(GroupIs(At(4, 16), 13));
  EXPECT_EQ(GroupsOf(0), static_cast<int>(kPageBytes / 8) - 2);
}

TEST_F(Drawing, RepeatAndRunCountsMatchTheirExpansion) {
  struct Case {
    Bytes stored;
    int groups;
  };
  // A Repeat's count is its byte shifted right by two: 0xFD gives 63, and with the group before it
  // 64. The Run 0x07 has no plane bytes and draws tens, which still count as drawn.
  const Case cases[] = {
      {{0x13, 0xFF, 0x01, 0x0F}, 1},        // Repeat 0: only the group
      {{0x13, 0xFF, 0x05, 0x0F}, 2},        // Repeat 1
      {{0x13, 0xFF, 0xFD, 0x0F}, 64},       // Repeat 63
      {{0x17, 0x00, 0xFF, 0xFF, 0x0F}, 2},  // Run n = 0: 2 groups
      {{0x07, 0xFD, 0x0F}, 255},            // Run n = 253: 255 groups
      {{0x17, 0xFE, 0x0F}, 0},              // Run n = 254: none
      {{0x17, 0xFF, 0xFF, 0x0F}, 1},        // Run n = 255: one
      {{0x17, 0x01, 0xFF, 0xFF, 0xFF, 0x0F}, 3},
  };
  for (const Case& c : cases) {
    page.Zero();
    DrawStored(c.stored, 0);
    const int drawn = static_cast<int>(kPageBytes / 8) - GroupsOf(0);
    EXPECT_EQ(drawn, c.groups) << "first byte " << int{c.stored[0]};
    // One column from row 0 down, no gaps.
    for (int row = 0; row < c.groups; ++row) EXPECT_FALSE(GroupIs(At(row, 0), 0)) << row;
  }
}

TEST_F(Drawing, RepeatBeforeAnyGroupDrawsTens) {
  // 0x09 is a Repeat of two. With no group before it, the group it repeats is all tens, the same
  // as blank planes.
  DrawStored({0x09, 0x0F}, 0);
  EXPECT_TRUE(GroupIs(At(0, 0), 10));
  EXPECT_TRUE(GroupIs(At(1, 0), 10));
  EXPECT_TRUE(Untouched(At(2, 0), kPageBytes));
}

TEST_F(Drawing, PairAndRunLeaveTheirLastGroupForRepeat) {
  // Reads as a Pair, Repeat 1, a Run of two, Repeat 1, an empty Run and Repeat 1, which makes 2 +
  // 1 + 2 + 1 + 0 + 1 = 7 rows.
  DrawStored({0x1B, 0xFF, 0x00, 0x05, 0x17, 0x00, 0x00, 0xF0, 0x05, 0x17, 0xFE, 0x05, 0x0F}, 0);
  const uint8_t rows[][8] = {
      {11, 11, 11, 11, 11, 11, 11, 11}, {10, 10, 10, 10, 10, 10, 10, 10},  // pair
      {10, 10, 10, 10, 10, 10, 10, 10},                                    // repeat
      {10, 10, 10, 10, 10, 10, 10, 10}, {11, 11, 11, 11, 10, 10, 10, 10},  // run
      {11, 11, 11, 11, 10, 10, 10, 10},                                    // repeat
      {11, 11, 11, 11, 10, 10, 10, 10},  // empty run, then repeat: last group unchanged
  };
  for (int row = 0; row < 7; ++row) {
    EXPECT_TRUE(std::equal(rows[row], rows[row] + 8, &page[At(row, 0)])) << row;
  }
  EXPECT_TRUE(Untouched(At(7, 0), kPageBytes));
}

TEST_F(Drawing, WideRepeatRowsDependOnTheRowStep) {
  struct Case {
    bool interlaced;
    uint8_t n;
    int rows;
  };
  // The number of rows is n / 4 with a row step of one and n / 5 with a step of two, rounded down.
  // So 7 still gives one row, and 255 gives 63 or 51.
  const Case cases[] = {{false, 3, 0}, {false, 4, 1},    {false, 7, 1},
                        {false, 8, 2}, {false, 255, 63}, {true, 4, 0},
                        {true, 9, 1},  {true, 10, 2},    {true, 255, 51}};
  for (const Case& c : cases) {
    page.Zero();
    Bytes stored{0x13, 0xFF, 0x02, 0x01};  // one group at row 0, then skip to column 2 of row 1
    if (c.interlaced) stored.push_back(0x1F);
    stored.insert(stored.end(), {0x2F, c.n, 0x0F});
    DrawStored(stored, 0);
    // The skip lands on row 1 (after the group) + 257 groups: row 4, group column 17.
    const int step = c.interlaced ? 2 : 1;
    for (int k = 0; k < c.rows; ++k) {
      const int row = 4 + k * step;
      EXPECT_TRUE(GroupIs(At(row, 136), 11)) << int{c.n} << " row " << row;
      EXPECT_TRUE(GroupIs(At(row, 144), 11)) << int{c.n} << " row " << row;
    }
    // One group comes from the Group code, and each WideRepeat row adds two groups side by side.
    // Counting them shows that no extra row was drawn.
    EXPECT_EQ(static_cast<int>(kPageBytes / 8) - GroupsOf(0), 1 + 2 * c.rows) << int{c.n};
  }
}

TEST_F(Drawing, InterlaceTogglesTheRowStep) {
  // With a step of two the first Run fills rows 0 and 2 and leaves the position at row 4. The
  // second 0x1F restores the step of one, so the next Run fills rows 4 and 5.
  DrawStored({0x1F, 0x17, 0x00, 0xFF, 0xFF, 0x1F, 0x17, 0x00, 0xFF, 0xFF, 0x0F}, 0);
  for (int row : {0, 2, 4, 5}) EXPECT_TRUE(GroupIs(At(row, 0), 11)) << row;
  for (int row : {1, 3, 6}) EXPECT_TRUE(GroupIs(At(row, 0), 0)) << row;
}

TEST_F(Drawing, OffsetsAreReducedIntoTheRing) {
  struct Case {
    int32_t offset;
    std::size_t position;
  };
  // The offset is taken modulo 262,144 with a result that is never negative: -8 becomes 262,136,
  // and INT32_MIN is a multiple of the ring size, so it becomes 0. INT32_MAX gives the last ring
  // byte, and the group's other seven bytes lie in the margin.
  const Case cases[] = {
      {0, 0},       {-8, 262'136},  {262'144, 0},         {-262'144, 0},
      {262'152, 8}, {INT32_MIN, 0}, {INT32_MAX, 262'143}, {1'000'003, 1'000'003 % 262'144}};
  for (const Case& c : cases) {
    page.Zero();
    DrawStored({0x13, 0xFF, 0x0F}, c.offset);
    EXPECT_TRUE(GroupIs(c.position, 11)) << c.offset;
    // Exactly eight bytes of 11 on the whole page mean that the group was drawn once and nowhere
    // else.
    EXPECT_EQ(std::count(page.bits().begin(), page.bits().end(), 11), 8) << c.offset;
    EXPECT_TRUE(page.GuardsIntact());
  }
}

TEST_F(Drawing, ColumnsWrapAroundTheRing) {
  struct Case {
    const char* what;
    int32_t start;
    std::size_t second;
  };
  // The ring is 409 rows and 384 bytes long, so a column that wraps does not return to its own
  // place in the row. From row 408, byte 400, one row down is 262,160, which wraps to 16.
  const Case cases[] = {
      {"from 261,504 to 0", 261'504, 0},
      {"from 261,512 to 8", 261'512, 8},
      {"leaving row 408 at group 50: row 0, 48 groups left", static_cast<int32_t>(At(408, 400)),
       At(0, 16)},
      {"leaving row 409 at group 10: row 0, 32 groups right", static_cast<int32_t>(At(409, 80)),
       At(0, 336)},
      {"row 408 below group 48 goes on into row 409", static_cast<int32_t>(At(408, 376)),
       At(409, 376)},
  };
  for (const Case& c : cases) {
    page.Zero();
    DrawStored({0x17, 0x00, 0xFF, 0x00, 0x0F}, c.start);  // groups of 11, then 10
    EXPECT_TRUE(GroupIs(c.start, 11)) << c.what;
    EXPECT_TRUE(GroupIs(c.second, 10)) << c.what;
  }
}

TEST_F(Drawing, WideRepeatsSecondCopyFallsIntoTheMargin) {
  // The wrap applies to the position where a row starts, not to each byte, so the second copy next
  // to 262,136 runs on into the margin.
  DrawStored({0x2F, 0x08, 0x0F}, -8);  // two rows of blank groups from 262,136
  EXPECT_TRUE(GroupIs(262'136, 10));
  EXPECT_TRUE(GroupIs(262'144, 10));  // margin, not wrapped
  EXPECT_TRUE(GroupIs(632, 10));      // the next row wraps to 262,136 + 640 - 262,144
  EXPECT_TRUE(GroupIs(640, 10));
  EXPECT_TRUE(Untouched(0, 632));
  EXPECT_TRUE(Untouched(262'152, kPageBytes));
  EXPECT_TRUE(page.GuardsIntact());
}

TEST_F(Drawing, SkipMovesForwardAndBackward) {
  struct Case {
    Bytes skip;
    std::size_t second;
  };
  // The distance in groups is the first byte halved, times 256, plus the second byte. For 0xFE,
  // 0xB0 that is 127 * 256 + 176 = 32,688, which is 80 groups short of a full turn and so one row
  // back.
  const Case cases[] = {
      {{0x00, 0x00}, At(11, 40)},         // no move
      {{0x00, 0x01}, At(11, 48)},         // one group on
      {{0x02, 0x00}, At(11, 40) + 2048},  // 256 groups
      {{0xFE, 0xFF}, At(11, 32)},         // 32,767 groups: one group back
      {{0xFE, 0xB0}, At(10, 40)},         // 32,768 - 80: one row back
  };
  for (const Case& c : cases) {
    page.Zero();
    // The second group comes out as 13, which tells it from the first group's 11 even where the
    // skip leads back onto that group.
    DrawStored(Cat({{0x13, 0xFF}, c.skip, {0x23, 0xFF, 0x0F}}), At(10, 40));
    EXPECT_TRUE(GroupIs(c.second, 13)) << int{c.skip[0]} << "," << int{c.skip[1]};
  }
}

TEST_F(Drawing, StopsAtACodeThatDoesNotFitItsBytes) {
  CImage image(Bytes{0x0F});
  // Set directly into memory, since expansion would fill the missing bytes with zeros. The Run
  // asks for three groups and holds one, and even that one must not be drawn.
  const Bytes cut[] = {
      {0x13, 11, 11}, {0x17, 0x01, 11, 11, 11, 11, 11, 11, 11, 11}, {0x02}, {0x2F}, {0x0B}};
  for (const Bytes& bytes : cut) {
    image.memory = Bytes(bytes.begin(), bytes.end());
    image.Draw(0, page.bits());
    EXPECT_TRUE(Untouched(0, kPageBytes)) << int{bytes[0]};
  }
  image.memory = {0x3F, 0x13, 11, 11, 11, 11, 11, 11, 11, 11};  // no code: drawing ends
  image.Draw(0, page.bits());
  EXPECT_TRUE(Untouched(0, kPageBytes));
}

TEST_F(Drawing, AnyBytesStayInsideThePage) {
  std::mt19937 random(11);
  CImage image(Bytes{0x0F});
  for (int round = 0; round < 300; ++round) {
    Bytes bytes(random() % 512);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    // Covers the full range of 32-bit offsets, negative ones included.
    const auto offset = static_cast<int32_t>(random());
    CImage(bytes).Draw(offset, page.bits());  // expanded from stored bytes
    image.memory = bytes;                     // read directly as an expanded stream
    // Drops spare capacity, so that a read past the last byte tends to leave the allocation, where
    // a memory checker can see it.
    image.memory.shrink_to_fit();
    image.Draw(offset, page.bits());
  }
  // One check after all rounds is enough to notice a damaged guard, because nothing in the loop
  // restores the guard bytes.
  EXPECT_TRUE(page.GuardsIntact());
}

}  // namespace
}  // namespace velm
