// SPDX-License-Identifier: GPL-3.0-or-later
#include "graphics/color_set.h"

namespace velm {
namespace {

// Builds palettes for a 256-colour display. One shared system table starts with the static colours
// at both ends; each CColorSet copies those and puts its own 16 colours from kColourBase on.
// LoadColorTable then carries a finished set into a page.
constexpr int kFirstFreeEntry = 10;    // first entry after the low static colours
constexpr int kFirstHighStatic = 246;  // first of the high static colours

// The 20 static colours of a 256-colour palette display.
constexpr std::array<PaletteEntry, 10> kLowStatic{{
    {0, 0, 0, 0},
    {128, 0, 0, 0},
    {0, 128, 0, 0},
    {128, 128, 0, 0},
    {0, 0, 128, 0},
    {128, 0, 128, 0},
    {0, 128, 128, 0},
    {192, 192, 192, 0},
    {192, 220, 192, 0},
    {166, 202, 240, 0},
}};
constexpr std::array<PaletteEntry, 10> kHighStatic{{
    {255, 251, 240, 0},
    {160, 160, 164, 0},
    {128, 128, 128, 0},
    {255, 0, 0, 0},
    {0, 255, 0, 0},
    {255, 255, 0, 0},
    {0, 0, 255, 0},
    {255, 0, 255, 0},
    {0, 255, 255, 0},
    {255, 255, 255, 0},
}};

std::array<PaletteEntry, 256> MakeStartPalette() {
  std::array<PaletteEntry, 256> entries{};
  // The entries between the two groups stay black with flags 0 until Clear marks them
  // PC_NOCOLLAPSE.
  for (int i = 0; i < 10; ++i) {
    entries[i] = kLowStatic[i];
    entries[kFirstHighStatic + i] = kHighStatic[i];
  }
  return entries;
}

std::array<PaletteEntry, 256>& SystemEntries() {
  // Built on the first call, so it is ready even for code that runs during static initialisation.
  static std::array<PaletteEntry, 256> entries = MakeStartPalette();
  return entries;
}

bool IsStaticEntry(int i) { return i < kFirstFreeEntry || i >= kFirstHighStatic; }

}  // namespace

const std::array<PaletteEntry, 256>& SystemPalette::Entries() { return SystemEntries(); }

void SystemPalette::Clear() {
  auto& entries = SystemEntries();
  for (int i = kFirstFreeEntry; i < kFirstHighStatic; ++i) entries[i] = {0, 0, 0, PC_NOCOLLAPSE};
}

void ClearSystemPalette() { SystemPalette::Clear(); }

CColorSet::CColorSet(std::span<const uint8_t, 48> payload) {
  const auto& system = SystemPalette::Entries();
  for (int i = 0; i < 256; ++i) {
    if (IsStaticEntry(i)) {
      logPalette.palPalEntry[i] = system[i];
      logPalette.palPalEntry[i].peFlags = 0;
    } else {
      logPalette.palPalEntry[i] = {0, 0, 0, PC_NOCOLLAPSE};
    }
  }
  for (int c = 0; c < 16; ++c) {
    PaletteEntry& e = logPalette.palPalEntry[kColourBase + c];
    // The low nibble of each byte, shifted into the high nibble: 15 gives 240.
    e.peRed = static_cast<uint8_t>(payload[3 * c] << 4);
    // The cast drops the high nibble: 0x1A becomes 0x1A0, then 0xA0.
    e.peGreen = static_cast<uint8_t>(payload[3 * c + 1] << 4);
    e.peBlue = static_cast<uint8_t>(payload[3 * c + 2] << 4);
  }
  // The handle points into this same object, so it is valid only while the set lives, and a
  // memberwise copy would point at the other set's palette.
  palette = &logPalette;
}

void LoadColorTable(const CColorSet& colorSet, Page& page) {
  for (int i = 0; i < 256; ++i) {
    const PaletteEntry& e = colorSet.logPalette.palPalEntry[i];
    // Fields change order here, blue first, and the palette flags are left behind as 0.
    page.colorTable[i] = RGBQuad{e.peBlue, e.peGreen, e.peRed, 0};
  }
}

}  // namespace velm
