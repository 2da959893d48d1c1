// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading the assets that a manifest names: PNG pictures and palettes, and sound files.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <vector>

#include "authoring/manifest.h"
#include "graphics/image_encoder.h"

namespace velm {

inline constexpr uint32_t kPackSampleRate = 15600;
// The sample rates of sound files that are read.
inline constexpr int kMinSoundRate = 1000;
inline constexpr int kMaxSoundRate = 192000;
// The most samples of one sound at the pack rate: a sound section counts its bytes in 32 bits.
inline constexpr double kMaxPackedSamples = 0xFFFF'0000u;

// An asset that cannot be used; the message says what is wrong, without the file name.
class AssetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
};

// A PNG as read: palette indices and the palette for indexed files, else RGBA pixels.
struct PngPicture {
  int32_t width = 0;
  int32_t height = 0;
  bool indexed = false;
  std::vector<uint8_t> indices;  // indexed: one palette index a pixel
  std::vector<Rgba> palette;     // indexed: the palette, alpha from the transparency chunk
  std::vector<Rgba> pixels;      // otherwise: one colour a pixel

  Rgba ColourAt(std::size_t i) const;
};

PngPicture ReadPng(const std::filesystem::path& path);

// The 16 colours of an indexed PNG's palette (at most 16 entries; missing ones black).
std::array<Colour4, 16> PaletteFromPng(const PngPicture& png);

// The picture as colour numbers, with the manifest's rules for palettes and transparency.
// `palette` is null for indexed pictures whose indices are the colour numbers.
IndexedPicture ToIndexedPicture(const PngPicture& png, const std::array<Colour4, 16>* palette,
                                const std::optional<Colour4>& transparent,
                                const std::string& paletteName);

// A sound file mixed to mono and resampled to 15600 Hz, as unsigned 8-bit samples.
std::vector<uint8_t> ReadSound(const std::filesystem::path& path);

// Resampling of mono samples from `fromRate` to `toRate` through libsamplerate's best
// band-limited (sinc) converter: tones above the new Nyquist rate are removed, not folded
// back. Throws AssetError when the library refuses the ratio.
std::vector<float> Resample(const std::vector<float>& in, uint32_t fromRate, uint32_t toRate);

}  // namespace velm
