// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The scenarios of the player tests (also written by make_shell_fixture for the smoke test).

#include <array>
#include <cstdint>
#include <string>

#include "graphics/image_encoder.h"
#include "support/qrx_builder.h"

namespace velm::test {

// 100 ticks per second: one tick is 10 ms.
inline constexpr const char* kHundredTicks = " 0 0 100 0";

// Scripts.
inline constexpr const char* kStillPicture = "pal0 d0 tc60000 \\";
// One pass of a conditional loop per step: vars[1] counts the steps.
inline constexpr const char* kCountSteps = "pal0 d0 [ +@1,1 ] \\";
inline constexpr const char* kShortPlay = "pal0 d0 tc5 \\";
// Never waits and never ends: only Escape stops it.
inline constexpr const char* kEndlessJump = "#1 j1";
// Starts clip 0 and waits for it to play out.
inline constexpr const char* kWaitForSound = "pal0 d0 pcm0 pwt0 \\";
inline constexpr uint32_t kMinuteOfSound = 60 * 15600;
// Presents 101 times within one step, then waits.
inline constexpr const char* kManyPresents = "pal0 d0 [100 d0 ] tc60000 \\";

// A full-size picture: eight colour bands with a diagonal stripe of colour 15.
inline IndexedPicture BandPicture() {
  IndexedPicture picture(640, 400);
  for (int32_t y = 0; y < 400; ++y) {
    for (int32_t x = 0; x < 640; ++x) {
      const bool stripe = ((x - y) / 8) % 16 == 0;
      picture.at(x, y) = static_cast<int8_t>(stripe ? 15 : 1 + y / 50);
    }
  }
  return picture;
}

// Colour c: red c, green 15 - c, blue c / 2.
inline std::array<Rgb, 16> RampColours() {
  std::array<Rgb, 16> colours;
  for (uint8_t c = 0; c < 16; ++c) {
    colours[c] = {c, static_cast<uint8_t>(15 - c), static_cast<uint8_t>(c / 2)};
  }
  return colours;
}

// A full-size picture of all 16 colours in cells of one to eight pixels: many borders.
inline IndexedPicture ColourCellsPicture() {
  IndexedPicture picture(640, 400);
  for (int32_t y = 0; y < 400; ++y) {
    for (int32_t x = 0; x < 640; ++x) {
      const int32_t cell = 1 + (x / 80);  // wider cells to the right
      picture.at(x, y) = static_cast<int8_t>((x / cell + (y / (1 + y / 50)) * 3) % 16);
    }
  }
  return picture;
}

// The still scenario with the 16-colour cells for its picture.
inline QrxBuilder ColourCellsScenario() {
  QrxBuilder builder(ComposeScript(kHundredTicks, {"pics.AK5"}, kStillPicture));
  builder.AddAK5().Palette(RampColours()).Image(1, EncodeImage(ColourCellsPicture()));
  return builder;
}

// A scenario with palette 0 and image 0 (the band picture) running `body`.
inline QrxBuilder PictureScenario(const std::string& body) {
  static const Bytes bandImage = EncodeImage(BandPicture());  // slow in sanitizer builds
  QrxBuilder builder(ComposeScript(kHundredTicks, {"pics.AK5"}, body));
  builder.AddAK5().Palette(RampColours()).Image(1, bandImage);
  return builder;
}

// The picture scenario with one sound section: clip 0, `samples` bytes of 8-bit sound.
inline QrxBuilder SoundScenario(const std::string& body, uint32_t samples) {
  QrxBuilder builder(ComposeScript(kHundredTicks, {"pics.AK5", "sound.PKN"}, body));
  builder.AddAK5().Palette(RampColours()).Image(1, EncodeImage(BandPicture()));
  Bytes clip(samples);
  for (std::size_t i = 0; i < clip.size(); ++i) clip[i] = static_cast<uint8_t>(i * 7);
  builder.AddPKN().Sound(0, clip);
  return builder;
}

}  // namespace velm::test
