// SPDX-License-Identifier: GPL-3.0-or-later
// The graphics commands: where "d" draws, which commands present, the state they set, the
// page operations they run, and numbers that name nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/script_harness.h"

namespace velm::test {
namespace {

// Four one-group images (0 to 3) and two colour sets (0 and 1).
struct GraphicsHarness : ScriptHarness {
  // Four images make d3 the last valid image number and d4 the first one outside the table. The
  // argument of AddPalette shifts the colours of a set: a colour c comes out as ((c + shift) & 15)
  // * 16 per channel, so colour 1 is 16 in set 0 and 96 in set 1.
  GraphicsHarness() {
    for (int i = 0; i < 4; ++i) AddImage();
    AddPalette(0);
    AddPalette(5);
  }
  // Ring offsets of page bytes that are not 0.
  std::vector<std::size_t> Drawn(int page) {
    // Offsets are collected in rising order, and the tests compare the whole vector, so expected
    // lists must be sorted too. Bytes that a test pokes in by hand count just as drawn ones do.
    std::vector<std::size_t> at;
    const uint8_t* bytes = PageBytes(page);
    for (std::size_t i = 0; i < kRingBytes; ++i) {
      if (bytes[i] != 0) at.push_back(i);
    }
    return at;
  }
};

// A one-group image covers eight bytes side by side. Columns count in groups of eight and rows in
// 640 bytes, so column 10, row 100 starts at 100 * 640 + 10 * 8 = 64080.
std::vector<std::size_t> GroupAt(std::size_t offset) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < 8; ++i) at.push_back(offset + i);
  return at;
}

// --- where "d" draws ---

struct DrawCase {
  // Becomes part of the GoogleTest name, so it must be unique within its table and made of letters
  // and digits.
  const char* name;
  std::string_view script;
  int page;
  std::vector<std::size_t> drawn;  // ring offsets of the drawn bytes on that page
};

class Drawing : public testing::TestWithParam<DrawCase> {};

TEST_P(Drawing, LandsOnlyWhereExpected) {
  const DrawCase& c = GetParam();
  // Each case gets a harness of its own, so no scroll, page or palette carries over from the case
  // before.
  GraphicsHarness h;
  h.Load(c.script);
  h.RunToEnd();
  EXPECT_EQ(h.Drawn(c.page), c.drawn) << c.script;
  // With two pages, 1 - page is the other one; a draw that reached both would fail here.
  EXPECT_TRUE(h.Drawn(1 - c.page).empty()) << c.script;
  for (std::size_t at : c.drawn) EXPECT_EQ(h.PageBytes(c.page)[at], kDrawnByte);
}

// The scroll counts 40 to a row and is taken off the drawing offset: roll40 moves d1,0,0 to -640,
// which wraps to kRingBytes - 640, and roll-40 moves it to +640. A refused pw leaves the earlier
// write page in force, so "pw1 pw2 d1" still draws on page 1.
const DrawCase kDrawCases[] = {
    {"TopLeft", "d1", 0, GroupAt(0)},
    {"ColumnsOfEightAndRows", "d1,10,100", 0, GroupAt(100 * 640 + 80)},
    {"BlankBeforeCommaEndsTheArguments", "d1 ,10", 0, GroupAt(0)},
    {"BlanksAfterTheComma", "d1, 10, 100", 0, GroupAt(100 * 640 + 80)},
    {"AfterVariableCommands", "=@1,5+@1,2d3", 0, GroupAt(0)},
    {"ArgumentsFromVariables", "=@1,2 =@2,3 d@1,@1,@2", 0, GroupAt(3 * 640 + 16)},
    {"ScrolledUpOneRowDrawsAboveThePicture", "roll40 d1,0,0", 0, GroupAt(kRingBytes - 640)},
    {"ScrolledDownOneRow", "roll-40 d1", 0, GroupAt(640)},
    {"NegativeOffsetWrapsInTheRing", "d1,-1", 0, GroupAt(kRingBytes - 8)},
    {"WritePageOne", "pw1 d1", 1, GroupAt(0)},
    {"PageNumberTwoIsIgnored", "pw1 pw2 d1", 1, GroupAt(0)},
    {"NegativePageNumberIsIgnored", "pw-1 d1", 0, GroupAt(0)},
    {"ImageOutsideTheTableDrawsNothing", "d4 d-1 d1000 d70000", 0, {}},
};
INSTANTIATE_TEST_SUITE_P(Graphics, Drawing, testing::ValuesIn(kDrawCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- which commands present ---

struct PresentCase {
  const char* name;
  std::string_view script;
  int presents;
  int beeps = 0;
};

class Presenting : public testing::TestWithParam<PresentCase> {};

TEST_P(Presenting, CountsPresents) {
  const PresentCase& c = GetParam();
  GraphicsHarness h;
  h.Load(c.script);
  // The result is the number of steps taken: presenting does not end a step, so even a script that
  // presents four times finishes in one.
  EXPECT_EQ(h.RunToEnd(), 1);
  EXPECT_EQ(h.window.presents, c.presents) << c.script;
  EXPECT_EQ(h.host.beeps, c.beeps) << c.script;
}

// A fresh engine is idle, and d and pd present nothing until a pal has run, even one whose number
// is outside the table. After that, d presents only if the write page is the shown one: in "pal0
// pw1 d1 pd1" the pal and the pd count, the hidden draw does not, which gives 2.
const PresentCase kPresentCases[] = {
    {"DrawWhileIdle", "d1", 0},
    {"PaletteAlwaysPresents", "pal0", 1},
    {"DrawOnTheShownPage", "pal0 d1", 2},
    {"DrawOnTheHiddenPage", "pal0 pw1 d1", 1},
    {"ShowTheHiddenPage", "pal0 pw1 d1 pd1", 2},
    {"FlipBackAndForth", "pal0 pd1 pd0 pd1", 4},
    {"DisplayPageWhileIdle", "pd1", 0},
    {"PageOperationsShowNothing", "pal0 cls o2u u2o roll40 mask0,0,8,8", 1},
    {"GonAlways", "gon", 1},
    {"GoffDoesNot", "pal0 goff", 1},
    {"LineAlways", "line200", 1},
    {"LineWithABadValueBeepsAndPresents", "line3", 1, 1},
    {"MoveOnTheShownPage", "pal0 move0,0,1,1,2,2", 2},
    {"MoveOnTheHiddenPage", "pal0 pw1 move0,0,1,1,2,2", 1},
    {"MoveWhileIdle", "move0,0,1,1,2,2", 1},
    {"MaskThenMove", "pal0 mask0,0,8,8ove0,0,0,0,1,0", 2},
    {"DrawOfAMissingImage", "pal0 d9", 2},
    {"PaletteOutsideTheTable", "pal9", 1},
    {"ReloadedPalette", "pal1 pal_", 2},
};
INSTANTIATE_TEST_SUITE_P(Graphics, Presenting, testing::ValuesIn(kPresentCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- state the commands set ---

struct StateCase {
  const char* name;
  std::string_view script;
  // A reader function instead of a value lets one table check different fields, each widened to
  // int64_t for the comparison.
  int64_t (*field)(const CScenarioEngine&);
  int64_t expected;
  int beeps = 0;
};

int64_t Scroll(const CScenarioEngine& e) { return TestFields(e).scroll; }
int64_t BlitMode(const CScenarioEngine& e) { return TestFields(e).blitMode; }
int64_t WritePage(const CScenarioEngine& e) { return TestFields(e).writePage; }
int64_t DisplayPage(const CScenarioEngine& e) { return TestFields(e).displayPage; }
int64_t CurrentPalette(const CScenarioEngine& e) { return TestFields(e).currentPalette; }
int64_t Idle(const CScenarioEngine& e) { return TestFields(e).idle; }
int64_t DisplayOn(const CScenarioEngine& e) { return TestFields(e).displayOn; }

class GraphicsState : public testing::TestWithParam<StateCase> {};

TEST_P(GraphicsState, AfterTheScript) {
  const StateCase& c = GetParam();
  GraphicsHarness h;
  h.Load(c.script);
  EXPECT_EQ(h.RunToEnd(), 1);
  EXPECT_EQ(c.field(*h.engine), c.expected) << c.script;
  EXPECT_EQ(h.host.beeps, c.beeps) << c.script;
}

// The roll modes differ in the modulus: 400 rows of 40 make 16000, so 20000 becomes 4000, while
// 408 rows make 16320 and leave 3680. The remainder takes the sign of the value, so -20000 becomes
// -4000. In "line200line400" the second command is never run, because the rest of the word is
// skipped, and the mode stays 1.
const StateCase kStateCases[] = {
    {"RollWrapsAt400Rows", "roll20000", Scroll, 4000},
    {"RollNegative", "roll0 roll-40", Scroll, -40},
    {"RollNegativeWrapKeepsTheSign", "roll-20000", Scroll, -4000},
    {"RollModeOneWrapsAtTheRing", "roll20000,1", Scroll, 20000 % 16384},
    {"RollModeTwoWraps408Rows", "roll20000,2", Scroll, 20000 % 16320},
    {"RollOtherModeKeeps", "roll20000,5", Scroll, 20000},
    {"RollCommaBeforeTheValue", "roll,40", Scroll, 40},
    {"RollFromAVariable", "=@1,80 roll@1", Scroll, 80},
    {"Line200", "line200", BlitMode, 1},
    {"Line2", "line 2", BlitMode, 1},
    {"Line400", "line200 line400", BlitMode, 0},
    {"Line4", "line200 line4", BlitMode, 0},
    {"LineThenLineInOneWordIsSkipped", "line200line400", BlitMode, 1},
    {"BadLineKeepsTheMode", "line200 line3", BlitMode, 1, 1},
    {"WritePage", "pw1", WritePage, 1},
    {"WritePageOutOfRange", "pw1 pw7", WritePage, 1},
    {"DisplayPage", "pd1", DisplayPage, 1},
    {"DisplayPageOutOfRange", "pd1 pd-1", DisplayPage, 1},
    {"Palette", "pal1", CurrentPalette, 1},
    {"PaletteOutOfRangeKeeps", "pal1 pal2", CurrentPalette, 1},
    {"PaletteUnderscoreKeeps", "pal1 pal_", CurrentPalette, 1},
    {"PaletteEndsIdle", "pal0", Idle, 0},
    {"PaletteOutOfRangeEndsIdleToo", "pal9", Idle, 0},
    {"IdleUntilAPalette", "d1 pd0 gon", Idle, 1},
    {"Goff", "goff", DisplayOn, 0},
    {"GoffGon", "goff gon", DisplayOn, 1},
};
INSTANTIATE_TEST_SUITE_P(Graphics, GraphicsState, testing::ValuesIn(kStateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The semicolon would start a comment at a command position, but between two numbers it is just a
// separator. The rectangle is stored uncut, even where it lies outside the page.
TEST(Mask, KeepsTheValuesAsReadWithAnySeparator) {
  GraphicsHarness h;
  h.Load("mask-5;10 700,2000");
  EXPECT_EQ(h.RunToEnd(), 1);
  EXPECT_EQ(h.fields().maskRect, (std::array<int32_t, 4>{-5, 10, 700, 2000}));
}

// --- page operations ---

TEST(PageOperations, RollSetsTheScrollAbsolutelyOnBothPages) {
  GraphicsHarness h;
  h.Load("roll40");
  // The bytes go in after Load and before the run. The later parts expect a single byte again, so
  // they also rely on Load giving blank pages and a scroll of 0.
  for (int page = 0; page < 2; ++page) h.PageBytes(page)[640 + 3] = 0x55;  // row 1
  EXPECT_EQ(h.RunToEnd(), 1);
  for (int page = 0; page < 2; ++page) EXPECT_EQ(h.Drawn(page), std::vector<std::size_t>{3});

  // Were roll relative, the second roll40 would push the byte up another row and round to the end
  // of the ring.
  h.Load("roll40 roll40");
  h.PageBytes(0)[640 + 3] = 0x55;
  EXPECT_EQ(h.RunToEnd(), 1);
  EXPECT_EQ(h.Drawn(0), std::vector<std::size_t>{3});  // the second roll changes nothing

  // Going back to 0 moves the picture down by the difference of one row, so the byte returns from
  // 3 to 643.
  h.Load("roll40 roll0");
  h.PageBytes(0)[640 + 3] = 0x55;
  EXPECT_EQ(h.RunToEnd(), 1);
  EXPECT_EQ(h.Drawn(0), std::vector<std::size_t>{640 + 3});
}

TEST(PageOperations, ClearAndCopies) {
  struct Case {
    std::string_view script;
    std::vector<std::size_t> page0;
    std::vector<std::size_t> page1;
  };
  // The pages start with marks at different offsets, so a copy that merged instead of replacing
  // would show both 1 and 2. The cls cases show that only the write page is cleared.
  const Case cases[] = {
      {"cls", {}, {2}},
      {"pw1 cls", {1}, {}},
      {"o2u", {1}, {1}},
      {"u2o", {2}, {2}},
  };
  for (const Case& c : cases) {
    GraphicsHarness h;
    h.Load(c.script);
    h.PageBytes(0)[1] = 0x22;
    h.PageBytes(1)[2] = 0x33;
    EXPECT_EQ(h.RunToEnd(), 1);
    EXPECT_EQ(h.Drawn(0), c.page0) << c.script;
    EXPECT_EQ(h.Drawn(1), c.page1) << c.script;
  }
}

TEST(PageOperations, MoveCopiesColumnsOfEight) {
  struct Case {
    std::string_view script;
    std::vector<std::size_t> drawn;
  };
  // Both corners of the source belong to it, so 0,0,0,0 is one group wide and one row high. Its
  // copy at column 2, row 1 starts at 640 + 2 * 8 = 656, after the original, which keeps the list
  // sorted.
  std::vector<std::size_t> twoGroups = GroupAt(0);
  for (std::size_t i : GroupAt(640 + 16)) twoGroups.push_back(i);
  const Case cases[] = {
      {"d1 move0,0,0,0,2,1", twoGroups},
      {"d1 mask0,0,8,8ove0,0,0,0,2,1", twoGroups},  // "mask" then the "ove" test
      {"pw1 d1 pw0 move0,0,0,0,2,1", {}},           // moves within the write page only
  };
  for (const Case& c : cases) {
    GraphicsHarness h;
    h.Load(c.script);
    EXPECT_EQ(h.RunToEnd(), 1);
    EXPECT_EQ(h.Drawn(0), c.drawn) << c.script;
  }
}

TEST(PageOperations, RectanglesLeavingThePageAreCutToIt) {
  // Whatever the numbers, nothing outside the page is read or written (checked by the
  // sanitizer build) and the script goes on.
  GraphicsHarness h;
  // The last move has corners at both ends of the 32-bit range, where a width taken as a 32-bit
  // difference would overflow. The closing "=@1,1" proves that the script got past all of them.
  h.Load(
      "d1 move-10,-10,200,500,70,405 move0,0,79,409,-5,-300 move2147483647,0,-2147483648,9,3,3 "
      "mask-100,-100,9000,9000 gon =@1,1");
  h.fields().displayPage = 0;
  EXPECT_EQ(h.RunToEnd(), 1);
  EXPECT_EQ(h.Var(1), 1);
}

TEST(PageOperations, PaletteLoadsBothColourTables) {
  GraphicsHarness h;
  h.Load("pal1");
  EXPECT_EQ(h.RunToEnd(), 1);
  // Colour c of a set lands in entry 10 + c of the table of each page, whichever page is shown.
  // Colour 15 of the second set wraps: (15 + 5) & 15 is 4, so its channels hold 64.
  for (int page = 0; page < 2; ++page) {
    const ColorTable& table = h.fields().pageBitmap[static_cast<std::size_t>(page)]->colorTable;
    EXPECT_EQ(table[10 + 1].rgbRed, (1 + 5) * 16);  // colour 1 of the second set
    EXPECT_EQ(table[10 + 15].rgbBlue, ((15 + 5) & 15) * 16);
  }
}

TEST(PageOperations, PaletteOutsideTheTableKeepsTheColourTables) {
  GraphicsHarness h;
  h.Load("pal1 pal7");
  EXPECT_EQ(h.RunToEnd(), 1);
  EXPECT_EQ(h.fields().pageBitmap[0]->colorTable[11].rgbRed, (1 + 5) * 16);
  // The second half tells "keeps the tables" from "loads the current set again": with the tables
  // emptied and set 0 current, a reload would put 16 into entry 11, not leave it zero.
  h.Load("pal9");
  h.fields().currentPalette = 0;
  for (auto& page : h.fields().pageBitmap) page->colorTable = {};
  EXPECT_EQ(h.RunToEnd(), 1);
  EXPECT_EQ(h.fields().pageBitmap[0]->colorTable[11], RGBQuad{});
}

TEST(PageOperations, MissingPageIsPassedOver) {
  GraphicsHarness h;
  // The bitmap and the pointer to its bits go together, so that neither field still stands for a
  // page 1.
  h.fields().pageBitmap[1].reset();
  h.fields().pageBits[1] = nullptr;
  h.Load("pal0 pw1 d1 cls o2u u2o roll40 move0,0,1,1,2,2 pd1 gon pw0 d1 =@1,1");
  EXPECT_EQ(h.RunToEnd(), 1);
  EXPECT_EQ(h.Var(1), 1);
  // Only the last d1 leaves anything: the first went to the missing page, and u2o had no source to
  // copy over page 0. With the scroll at 40 the group lands one row before offset 0, at the end of
  // the ring.
  EXPECT_EQ(h.Drawn(0), GroupAt(kRingBytes - 640));  // drawn after the roll of page 0
}

// --- what the window shows ---

TEST(Window, GoffBlanksUntilGon) {
  struct Case {
    std::string_view script;
    uint32_t pixel;  // at the window's top left
  };
  // The first set has shift 0, so each channel is (1 + 0) * 16 = 0x10.
  constexpr uint32_t kColourOne = 0x101010;  // colour 1 of the first set
  // Drawing goes on while the display is off: "pal0 goff d1" shows 0, and a gon after it brings up
  // what was drawn meanwhile. A draw on page 1 stays unseen until pd1.
  const Case cases[] = {
      {"pal0 d1", kColourOne},          {"pal0 d1 goff", 0}, {"pal0 goff d1", 0},
      {"pal0 goff d1 gon", kColourOne}, {"pal0 pw1 d1", 0},  {"pal0 pw1 d1 pd1", kColourOne},
      {"pal0 d1 pal_", kColourOne},
  };
  for (const Case& c : cases) {
    GraphicsHarness h;
    h.Load(c.script);
    EXPECT_EQ(h.RunToEnd(), 1);
    EXPECT_EQ(h.window.surface().At(0, 0), c.pixel) << c.script;
  }
}

TEST(Window, GoffErasesThroughAnImmediateRepaint) {
  GraphicsHarness h;
  h.Load("pal0 d1 goff");
  // Taken after Load, so that only what the script itself invalidates is counted. The difference
  // of 1 also shows that pal0 and d1 present without invalidating the window.
  const int before = h.window.invalidations;
  EXPECT_EQ(h.RunToEnd(), 1);
  EXPECT_EQ(h.window.invalidations, before + 1);
  // Nothing is left pending and one paint has run, so goff repainted within the step and did not
  // leave the erasing to a later message.
  EXPECT_FALSE(h.window.paintPending);
  EXPECT_EQ(h.window.paints, 1);
}

}  // namespace
}  // namespace velm::test
