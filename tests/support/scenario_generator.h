// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Random scenario files from a seed, for tests that must hold for every file the loader takes:
// palettes with stray high bits, image streams of every code (drawing across the ring's last
// row among them), ADPCM and PCM clips (empty ones too), palettes alone, empty sections,
// sections in either order, loose size fields and bytes after the last section.

#include <cstdint>

#include "qrx_builder.h"

namespace velm::test {

// The same seed always gives the same file.
QrxBuilder RandomScenario(uint32_t seed);

// An image stream that starts at ring offset `groupOffset` * 8 and draws a few groups there,
// then ends; used for drawing near the ring's end.
Bytes StreamDrawingAt(uint32_t groupOffset, uint8_t planeBits);

}  // namespace velm::test
