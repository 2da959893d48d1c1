// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writing PNG and WAV files (through libpng and libsndfile).

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "io/file_io.h"
#include "graphics/surface.h"

namespace velm {

// Each returns an empty string on success, otherwise a message that says what failed. Files
// are written through OutputFile (io/file_io.h): a failure leaves the path as it was.

// The surface as a PNG in memory, for writers that place the file themselves: with `fast`
// as EncodeFramePng does, otherwise 8-bit RGB at libpng's usual compression.
std::string EncodeSurfacePng(const Surface& surface, bool fast, std::vector<uint8_t>& png);

// width x height pixels 0x00RRGGBB as a PNG for a frame sequence, made for speed: a palette
// PNG of 1, 2, 4 or 8 bits a pixel (the fewest that number its colours), or 8-bit RGB when
// there are more than 256 colours; zlib's fastest level, no row filters. It decodes to
// exactly the pixels given.
std::string EncodeFramePng(std::span<const uint32_t> pixels, int32_t width, int32_t height,
                           std::vector<uint8_t>& png);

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

// Unsigned 8-bit mono samples, written as they are.
std::string WriteU8MonoWav(const std::string& path, std::span<const uint8_t> samples,
                           uint32_t rate);

// The same as the bytes of a WAV file in memory (for standard output, which cannot seek).
std::vector<uint8_t> U8MonoWavBytes(std::span<const uint8_t> samples, uint32_t rate);

// The same, written piece by piece while the samples come.
class WavStream {
 public:
  // The most samples a WAV file's 32-bit sizes can count, with room for its header.
  static constexpr uint64_t kMostWavSamples = 0xFFFF'FFFFu - 1024;
  WavStream();
  ~WavStream();
  WavStream(const WavStream&) = delete;
  WavStream& operator=(const WavStream&) = delete;

  // `mostSamples`: how many may come at most. Up to kMostWavSamples the file is a plain WAV
  // file; beyond, it is RF64 while it is written and a WAV file again if it ends smaller.
  std::string Open(const std::string& path, uint32_t rate, uint64_t mostSamples);
  std::string Append(std::span<const uint8_t> samples);
  // Completes the file's header and puts the file in place.
  std::string Close();
  // Completes the header and hands the file to `outputs`, which puts it in place.
  std::string CloseInto(PendingOutputs& outputs);
  // Gives up: nothing is put in place (also done by the destructor without Close).
  void Abandon();

 private:
  std::string CompleteHeader();

  struct File;
  std::unique_ptr<File> file_;
  std::string path_;
};

}  // namespace velm
