#pragma once
// Writing PNG and WAV files (through libpng and libsndfile).

#include <cstdint>
#include <span>
#include <string>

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

}  // namespace velm
