// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Samples -> 4-bit ADPCM sound data, the inverse of CSoundClip's decoder.

#include <cstdint>
#include <span>
#include <vector>

namespace velm {

// Unsigned 8-bit samples (128 is silence) -> 4-bit ADPCM, two samples a byte, low nibble
// first. Each code is the one whose decoded sample comes closest to the wanted sample, with
// the decoder's state tracked exactly, so errors do not build up. An odd count gets one more
// sample, a copy of the last, because every byte decodes to two.
std::vector<uint8_t> EncodeAdpcm(std::span<const uint8_t> samples);

// Unsigned 8-bit samples -> 8-bit signed PCM sound data.
std::vector<uint8_t> EncodeSignedPcm(std::span<const uint8_t> samples);

}  // namespace velm
