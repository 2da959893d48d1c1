// SPDX-License-Identifier: GPL-3.0-or-later
// Bytes -> the pack manifest's parser. A manifest either parses or throws ManifestError with
// a message that names the manifest and the line; what parses is consistent: a clock within
// its range, the script named, every line number on a line of the text, images that name a
// palette name one that is there, and the same text parses to the same value again.

#include <algorithm>
#include <string_view>

#include "authoring/manifest.h"
#include "fuzz_files.h"

namespace {

int LineCount(std::string_view text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
}

bool SameManifest(const velm::Manifest& a, const velm::Manifest& b) {
  const auto samePalettes = std::equal(a.palettes.begin(), a.palettes.end(), b.palettes.begin(),
                                       b.palettes.end(), [](const auto& x, const auto& y) {
                                         return x.line == y.line && x.name == y.name &&
                                                x.colours == y.colours && x.fromPng == y.fromPng &&
                                                x.entry == y.entry;
                                       });
  const auto sameImages = std::equal(a.images.begin(), a.images.end(), b.images.begin(),
                                     b.images.end(), [](const auto& x, const auto& y) {
                                       return x.line == y.line && x.path == y.path &&
                                              x.palette == y.palette &&
                                              x.transparent == y.transparent && x.x == y.x &&
                                              x.y == y.y && x.entry == y.entry;
                                     });
  const auto sameSounds = std::equal(a.sounds.begin(), a.sounds.end(), b.sounds.begin(),
                                     b.sounds.end(), [](const auto& x, const auto& y) {
                                       return x.line == y.line && x.path == y.path &&
                                              x.coding == y.coding && x.type == y.type &&
                                              x.entry == y.entry;
                                     });
  return a.tickRate == b.tickRate && a.script == b.script && a.scriptLine == b.scriptLine &&
         a.rawScript == b.rawScript && a.layout.has_value() == b.layout.has_value() &&
         samePalettes && sameImages && sameSounds;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  velm::Manifest manifest;
  try {
    manifest = velm::ParseManifest(text, "m", "/base");
  } catch (const velm::ManifestError& error) {
    VELM_FUZZ_EXPECT(std::string_view(error.what()).starts_with("m:"),
                     "the message names the manifest");
    return 0;
  }
  const int lines = LineCount(text);
  // A raw script's header holds the clock.
  VELM_FUZZ_EXPECT(manifest.rawScript || (manifest.tickRate >= 1000 && manifest.tickRate <= 60099),
                   "clock in range");
  VELM_FUZZ_EXPECT(!manifest.script.empty(), "a script is named");
  VELM_FUZZ_EXPECT(manifest.scriptLine >= 1 && manifest.scriptLine <= lines, "script line");
  for (const auto& palette : manifest.palettes) {
    VELM_FUZZ_EXPECT(palette.line >= 1 && palette.line <= lines, "palette line");
  }
  for (const auto& image : manifest.images) {
    VELM_FUZZ_EXPECT(image.line >= 1 && image.line <= lines, "image line");
    VELM_FUZZ_EXPECT(!image.palette || *image.palette < manifest.palettes.size(),
                     "an image's palette is one of the manifest's");
  }
  for (const auto& sound : manifest.sounds) {
    VELM_FUZZ_EXPECT(sound.line >= 1 && sound.line <= lines, "sound line");
  }
  VELM_FUZZ_EXPECT(SameManifest(manifest, velm::ParseManifest(text, "m", "/base")),
                   "the same text parses to the same manifest");
  return 0;
}
