// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The structure a sharp magnification must show, checked without its arithmetic: each
// destination pixel inside a source pixel's block is that pixel's colour, and one on a border
// lies, channel by channel, between the colours of the 2 x 2 source pixels it mixes.

#include <algorithm>
#include <cstdint>

namespace velm::test {

// The first source pixel that destination pixel d of an axis of `size` pixels showing `source`
// pixels covers, and whether it covers the border of two.
struct AxisSample {
  int32_t pixel;
  bool straddles;
};
inline AxisSample SampleOf(int32_t d, int32_t source, int32_t size) {
  const int64_t start = int64_t{d} * source;
  const auto first = static_cast<int32_t>(std::min<int64_t>(source - 1, start / size));
  const auto last =
      static_cast<int32_t>(std::min<int64_t>(source - 1, (start + source - 1) / size));
  return {first, first != last};
}

// Whether every channel of `pixel` (0x..RRGGBB) lies between those of the source pixels from
// (column, row) to one right and one down, within the picture. `Picture` has width, height and
// at(x, y).
template <typename Picture>
bool MixesOnlyNeighbours(uint32_t pixel, const Picture& source, AxisSample column, AxisSample row) {
  for (int shift = 0; shift < 24; shift += 8) {
    uint32_t low = 255;
    uint32_t high = 0;
    for (int32_t y = row.pixel; y <= std::min(source.height - 1, row.pixel + 1); ++y) {
      for (int32_t x = column.pixel; x <= std::min(source.width - 1, column.pixel + 1); ++x) {
        const uint32_t value = source.at(x, y) >> shift & 0xFF;
        low = std::min(low, value);
        high = std::max(high, value);
      }
    }
    const uint32_t value = pixel >> shift & 0xFF;
    if (value < low || value > high) return false;
  }
  return true;
}

}  // namespace velm::test
