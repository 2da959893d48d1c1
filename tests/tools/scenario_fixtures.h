// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small scenario files for the end-to-end tests, with the values they must give.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/qrx_builder.h"

namespace velm::test {

// Header numbers for 100.00 ticks per second: one tick is 10 ms.
inline constexpr const char* kHundredTicks = " 0 0 100 0";

// Colour c of the first palette: red c, green 15 - c, blue c / 2 (components times 16).
inline std::array<Rgb, 16> RampColours() {
  std::array<Rgb, 16> colours;
  for (uint8_t c = 0; c < 16; ++c) {
    colours[c] = {c, static_cast<uint8_t>(15 - c), static_cast<uint8_t>(c / 2)};
  }
  return colours;
}
inline uint32_t RampRgb(int c) {
  return (uint32_t(c * 16) << 16) | (uint32_t((15 - c) * 16) << 8) | uint32_t(c / 2 * 16);
}

// A second palette: colour c is grey c.
inline std::array<Rgb, 16> GreyColours() {
  std::array<Rgb, 16> colours;
  for (uint8_t c = 0; c < 16; ++c) colours[c] = {c, c, c};
  return colours;
}

// One group of the colour numbers 1, 2, 4, 8, 0, 0, 0, 0, then the end: its planes 0 to 3
// each light one of the four left pixels.
inline const Bytes kGroupImage = {0xF3, 0x80, 0x40, 0x20, 0x10, 0x0F};
inline constexpr std::array<int, 8> kGroupColours = {1, 2, 4, 8, 0, 0, 0, 0};
inline constexpr std::size_t kGroupImageExpanded = 10;  // code + 8 pixels, end

// Signed PCM bytes 0..311: 20 ms at 15,600 samples per second.
inline Bytes PcmRamp() {
  Bytes data(312);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  return data;
}

// A scenario with the ramp palette, the group image and the PCM ramp clip.
inline QrxBuilder ScenarioWithResources(const std::string& body,
                                        const char* headerNumbers = kHundredTicks) {
  QrxBuilder builder(ComposeScript(headerNumbers, {"pics.AK5", "snd.PKN"}, body));
  builder.AddAK5().Palette(RampColours()).Image(1, kGroupImage);
  builder.AddPKN().Sound(0, PcmRamp());
  return builder;
}

}  // namespace velm::test
