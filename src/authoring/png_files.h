// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writing PNG files: the one PNG encoder of the native programs (velm's frames and snapshots,
// the player's screenshots, pack's pictures). Through libpng, except the palette frames,
// which are written directly with libdeflate for speed. Its own library, velm_png, so that
// the player links these without the rest of authoring.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "graphics/surface.h"

namespace velm {

// Each returns an empty string on success, otherwise a message that says what failed. Files
// are written through OutputFile (io/file_io.h): a failure leaves the path as it was.

// The surface as a PNG in memory, for writers that place the file themselves: with `fast`
// as EncodeFramePng does, otherwise 8-bit RGB at libpng's usual compression.
std::string EncodeSurfacePng(const Surface& surface, bool fast, std::vector<uint8_t>& png);

// width x height pixels 0x00RRGGBB as a PNG for a frame sequence, made for speed: a palette
// PNG of 1, 2, 4 or 8 bits a pixel (the fewest that number its colours), or 8-bit RGB when
// there are more than 256 colours; the fastest compression, no row filters. It decodes to
// exactly the pixels given.
std::string EncodeFramePng(std::span<const uint32_t> pixels, int32_t width, int32_t height,
                           std::vector<uint8_t>& png);

// EncodeFramePng that keeps its buffers from one frame to the next. One thread at a time.
class FramePngEncoder {
 public:
  FramePngEncoder();
  ~FramePngEncoder();
  FramePngEncoder(const FramePngEncoder&) = delete;
  FramePngEncoder& operator=(const FramePngEncoder&) = delete;
  std::string Encode(std::span<const uint32_t> pixels, int32_t width, int32_t height,
                     std::vector<uint8_t>& png);

 private:
  struct Scratch;
  std::unique_ptr<Scratch> scratch_;
};

// A FramePngEncoder of its own behind a function, for a video's frames.
using FrameToPng = std::function<std::string(std::span<const uint32_t> pixels, int32_t width,
                                             int32_t height, std::vector<uint8_t>& png)>;
FrameToPng MakeFramePngWriter();

// The surface as a PNG. `fast` trades file size for speed (frame sequences).
std::string WriteSurfacePng(const std::string& path, const Surface& surface, bool fast = false);

// width x height pixels of 8-bit RGBA, rows from the top.
std::string EncodeRgbaPng(std::span<const uint8_t> rgba, int32_t width, int32_t height,
                          std::vector<uint8_t>& png);
// An indexed (palette) PNG: one index a pixel into `colormap`, whose entries are red, green,
// blue and alpha (alpha 0 for a transparent entry). At most 256 entries.
std::string EncodeIndexedPng(std::span<const uint8_t> indices, int32_t width, int32_t height,
                             std::span<const std::array<uint8_t, 4>> colormap,
                             std::vector<uint8_t>& png);
std::string WriteRgbaPng(const std::string& path, std::span<const uint8_t> rgba, int32_t width,
                         int32_t height);

}  // namespace velm
