// SPDX-License-Identifier: GPL-3.0-or-later
// Bytes -> a PNG picture or a sound file, read through pack's readers. A file is read or
// refused with an AssetError; a picture read has as many pixels as its size says, and as
// colour numbers it has that size again or is refused with a reason.
//
// Input layout: byte 0 even for a PNG, odd for a sound file; the rest is the file.

#include <span>

#include "authoring/pack_assets.h"
#include "fuzz_files.h"

namespace {

void ReadPicture(const std::filesystem::path& path) {
  velm::PngPicture png;
  try {
    png = velm::ReadPng(path);
  } catch (const velm::AssetError&) {
    return;
  }
  const auto count = static_cast<std::size_t>(png.width) * static_cast<std::size_t>(png.height);
  VELM_FUZZ_EXPECT(png.width > 0 && png.height > 0, "a picture has a size");
  VELM_FUZZ_EXPECT(png.indexed ? png.indices.size() == count : png.pixels.size() == count,
                   "one pixel for each of width x height");
  if (png.indexed) {
    VELM_FUZZ_EXPECT(png.palette.size() <= 256, "at most 256 palette entries");
    try {
      (void)velm::PaletteFromPng(png);
    } catch (const velm::AssetError&) {
    }
  }
  try {
    const velm::IndexedPicture picture = velm::ToIndexedPicture(png, nullptr, std::nullopt, "");
    VELM_FUZZ_EXPECT(picture.width == png.width && picture.height == png.height &&
                         picture.pixels.size() == count,
                     "colour numbers of the picture's size");
  } catch (const velm::AssetError&) {
  }
}

void ReadSoundFile(const std::filesystem::path& path) {
  try {
    // A sound of no samples is valid (it packs to a clip that plays nothing); reading the
    // same file again gives the same samples.
    const std::vector<uint8_t> samples = velm::ReadSound(path);
    VELM_FUZZ_EXPECT(velm::ReadSound(path) == samples, "a sound reads the same every time");
  } catch (const velm::AssetError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static velm::fuzz::ScratchDir folder;
  const bool picture = (data[0] & 1) == 0;
  const std::filesystem::path path =
      folder.Write(picture ? "in.png" : "in.wav", std::span<const uint8_t>(data + 1, size - 1));
  picture ? ReadPicture(path) : ReadSoundFile(path);
  return 0;
}
