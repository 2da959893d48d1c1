// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <array>

#include "graphics/color_set.h"

namespace velm {
namespace {

// Checks the 256-entry palettes from the shared system palette through a colour set to a page's
// colour table. A set keeps the system colours in entries 0 to 9 and 246 to 255, puts its own
// sixteen at 10 to 25 and fills the rest with black. Its colours come from a payload of 48 bytes,
// three for each colour, and LoadColorTable then copies the result to a page. SystemPalette is
// state shared by the tests, but clearing it leaves the static entries alone, so the tests do not
// depend on their order.
std::array<uint8_t, 48> Payload(uint8_t fill) {
  std::array<uint8_t, 48> p{};
  p.fill(fill);
  return p;
}

TEST(SystemPalette, HoldsTheTwentyStaticColours) {
  struct Case {
    int entry;
    PaletteEntry colour;
  };
  const Case cases[] = {
      {0, {0, 0, 0, 0}},         {1, {128, 0, 0, 0}},       {2, {0, 128, 0, 0}},
      {3, {128, 128, 0, 0}},     {4, {0, 0, 128, 0}},       {5, {128, 0, 128, 0}},
      {6, {0, 128, 128, 0}},     {7, {192, 192, 192, 0}},   {8, {192, 220, 192, 0}},
      {9, {166, 202, 240, 0}},   {246, {255, 251, 240, 0}}, {247, {160, 160, 164, 0}},
      {248, {128, 128, 128, 0}}, {249, {255, 0, 0, 0}},     {250, {0, 255, 0, 0}},
      {251, {255, 255, 0, 0}},   {252, {0, 0, 255, 0}},     {253, {255, 0, 255, 0}},
      {254, {0, 255, 255, 0}},   {255, {255, 255, 255, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(SystemPalette::Entries()[c.entry], c.colour) << c.entry;
}

TEST(SystemPalette, ClearBlackensTheFreeEntriesAndKeepsTheStaticOnes) {
  // Plain auto makes a copy here. A reference would show the table after clearing and compare it
  // with itself.
  const auto before = SystemPalette::Entries();
  ClearSystemPalette();
  const auto& after = SystemPalette::Entries();
  for (int i = 0; i < 256; ++i) {
    if (i < 10 || i >= 246) {
      EXPECT_EQ(after[i], before[i]) << i;
    } else {
      // The cleared entries carry PC_NOCOLLAPSE as well as black, so a match on colour alone is
      // not enough.
      EXPECT_EQ(after[i], (PaletteEntry{0, 0, 0, PC_NOCOLLAPSE})) << i;
    }
  }
}

// The high nibble is dropped: 0xA7 gives 7 * 16 = 112, and 16 gives 0. The brightest component is
// therefore 240, not 255.
TEST(CColorSet, ComponentsAreTheLowNibbleTimesSixteen) {
  struct Case {
    uint8_t byte;
    uint8_t component;
  };
  for (const Case c : {Case{0, 0}, Case{1, 16}, Case{15, 240}, Case{16, 0}, Case{31, 240},
                       Case{0xA7, 112}, Case{0xFF, 240}}) {
    const auto payload = Payload(c.byte);
    CColorSet set(payload);
    for (int colour = 0; colour < 16; ++colour) {
      const PaletteEntry& e = set.logPalette.palPalEntry[10 + colour];
      EXPECT_EQ(e, (PaletteEntry{c.component, c.component, c.component, PC_NOCOLLAPSE}))
          << "byte " << int{c.byte} << " colour " << colour;
    }
  }
}

TEST(CColorSet, TriplesAreRedGreenBlueInColourOrder) {
  std::array<uint8_t, 48> payload{};
  // Neighbouring bytes differ, so swapped components show up. Colour 5 takes bytes 15, 16 and 17,
  // which hold 15, 0 and 1, and becomes (240, 0, 16).
  for (int i = 0; i < 48; ++i) payload[i] = static_cast<uint8_t>(i % 16);
  CColorSet set(payload);
  for (int c = 0; c < 16; ++c) {
    const PaletteEntry& e = set.logPalette.palPalEntry[10 + c];
    EXPECT_EQ(e.peRed, ((3 * c) % 16) * 16) << c;
    EXPECT_EQ(e.peGreen, ((3 * c + 1) % 16) * 16) << c;
    EXPECT_EQ(e.peBlue, ((3 * c + 2) % 16) * 16) << c;
  }
}

TEST(CColorSet, HoldsSystemColoursAroundBlackAndItsOwnHandle) {
  const auto payload = Payload(9);
  CColorSet set(payload);
  EXPECT_EQ(set.logPalette.palVersion, 0x300);
  EXPECT_EQ(set.logPalette.palNumEntries, 256);
  // The handle is the address of the set's own member, so it is valid only as long as the set
  // lives.
  EXPECT_EQ(set.palette, &set.logPalette);
  const auto& system = SystemPalette::Entries();
  for (int i = 0; i < 256; ++i) {
    const PaletteEntry& e = set.logPalette.palPalEntry[i];
    // Entries 10 to 25 match neither branch; they hold the payload's colours, which the two tests
    // above check.
    if (i < 10 || i >= 246) {
      // The flag is written as 0 instead of taken from the system entry, so the set must hold 0
      // there whatever the system palette has.
      EXPECT_EQ(e, (PaletteEntry{system[i].peRed, system[i].peGreen, system[i].peBlue, 0})) << i;
    } else if (i >= 26) {
      EXPECT_EQ(e, (PaletteEntry{0, 0, 0, PC_NOCOLLAPSE})) << i;
    }
  }
}

TEST(LoadColorTable, CopiesAll256EntriesWithoutFlags) {
  std::array<uint8_t, 48> payload{};
  for (int i = 0; i < 48; ++i) payload[i] = static_cast<uint8_t>(i);
  CColorSet set(payload);
  Page page;
  // No entry of the set converts to this filler, since the last byte must become 0, so an entry
  // that was not copied fails the comparison.
  page.colorTable.fill(RGBQuad{1, 2, 3, 4});
  LoadColorTable(set, page);
  for (int i = 0; i < 256; ++i) {
    const PaletteEntry& e = set.logPalette.palPalEntry[i];
    // RGBQuad starts with blue and PaletteEntry with red, so the order is reversed. Entry 10 has
    // red 0, green 16 and blue 32, and becomes {32, 16, 0, 0}.
    EXPECT_EQ(page.colorTable[i], (RGBQuad{e.peBlue, e.peGreen, e.peRed, 0})) << i;
  }
  // Fixed values, because the loop only compares the page with the set and would miss an error
  // common to both.
  EXPECT_EQ(page.colorTable[255], (RGBQuad{255, 255, 255, 0}));
  EXPECT_EQ(page.colorTable[100], (RGBQuad{0, 0, 0, 0}));
}

}  // namespace
}  // namespace velm
