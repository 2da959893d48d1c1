// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A surface as a PNG file (8-bit RGB, the deflate stream in stored blocks: no compressor is
// needed) and as a data: URL.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "graphics/surface.h"

namespace velm {

std::vector<uint8_t> EncodeSurfacePng(const Surface& surface);
std::string Base64(std::span<const uint8_t> bytes);
// "data:image/png;base64,..."
std::string SurfacePngDataUrl(const Surface& surface);

}  // namespace velm
