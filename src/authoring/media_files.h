#pragma once
// Writing PNG and WAV files (through libpng and libsndfile).

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "graphics/surface.h"

namespace velm {

// Each returns an empty string on success, otherwise a message that says what failed.

// The surface as an 8-bit RGB PNG. `fast` trades file size for speed (frame sequences).
std::string WriteSurfacePng(const std::string& path, const Surface& surface, bool fast = false);

// width x height pixels of 8-bit RGBA, rows from the top.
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
  WavStream();
  ~WavStream();
  WavStream(const WavStream&) = delete;
  WavStream& operator=(const WavStream&) = delete;

  std::string Open(const std::string& path, uint32_t rate);
  std::string Append(std::span<const uint8_t> samples);
  // Completes the file's header; also done by the destructor.
  std::string Close();

 private:
  struct File;
  std::unique_ptr<File> file_;
  std::string path_;
};

}  // namespace velm
