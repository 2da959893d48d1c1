// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Scenario palettes (colour sets) and the display's palette layer.

#include <array>
#include <cstdint>
#include <span>

#include "graphics/page.h"

namespace velm {

inline constexpr uint8_t PC_NOCOLLAPSE = 4;

struct PaletteEntry {
  uint8_t peRed = 0;
  uint8_t peGreen = 0;
  uint8_t peBlue = 0;
  uint8_t peFlags = 0;
  friend bool operator==(const PaletteEntry&, const PaletteEntry&) = default;
};

struct LogPalette {
  uint16_t palVersion = 0x300;
  uint16_t palNumEntries = 256;
  std::array<PaletteEntry, 256> palPalEntry{};
};

// A palette handle: the logical palette it was created from, or none (nullptr).
using PaletteHandle = const LogPalette*;

// The display's palette layer. There is no hardware palette on a true-colour display:
// this keeps the state a 256-colour palette display would have, with its 20 static colours
// at entries 0-9 and 246-255 (entry 0 black, entry 255 white).
class SystemPalette {
 public:
  static const std::array<PaletteEntry, 256>& Entries();
  // Entries 10 to 245 become black (flags PC_NOCOLLAPSE); the static colours stay.
  static void Clear();
};

void ClearSystemPalette();

class CColorSet {
 public:
  // payload: the 48 bytes of an AK5 palette entry, 16 triples red, green, blue (low 4 bits used).
  explicit CColorSet(std::span<const uint8_t, 48> payload);
  virtual ~CColorSet() = default;

  CColorSet(const CColorSet&) = delete;
  CColorSet& operator=(const CColorSet&) = delete;

  LogPalette logPalette;
  PaletteHandle palette = nullptr;
};

// Copies all 256 entries of the colour set into the page's colour table.
void LoadColorTable(const CColorSet& colorSet, Page& page);

}  // namespace velm
