// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Magnification of 32-bit pixels to any size that keeps them sharp ("sharp bilinear"): every
// source pixel becomes a block of its own colour, as wide and high as the whole-number part of
// the scale or one more, and only the one destination pixel that straddles the border of two
// blocks is smoothed, mixing their colours by how much of each it covers. At a whole-number
// scale it is the plain block magnification.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velm {

// The picture to magnify: `rows[y]` is its row y, `width` pixels of 0x00RRGGBB (the top byte
// is ignored). Rows may repeat: the 4:3 aspect shows some rows twice.
struct SharpSource {
  std::span<const uint32_t* const> rows;
  int32_t width = 0;
};

// Pixels to write into; stride in pixels.
struct SharpDestination {
  uint32_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  std::ptrdiff_t stride = 0;
};

// The magnified picture's place in the destination, and the part of it that is written.
struct SharpTarget {
  int32_t x = 0;  // top left, may lie outside the destination
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t clipLeft = 0;  // only pixels inside this rectangle (and the destination) are written
  int32_t clipTop = 0;
  int32_t clipRight = 0;  // exclusive
  int32_t clipBottom = 0;
};

// The whole-number part of the scale from source to destination: at least 1.
int32_t SharpBlockScale(int32_t sourceWidth, int32_t sourceHeight, int32_t width, int32_t height);

// The largest width x height of the proportions sourceWidth : sourceHeight within
// areaWidth x areaHeight (each at least 1 when the area is not empty).
struct SharpSize {
  int32_t width = 0;
  int32_t height = 0;
};
SharpSize FitWithin(int32_t sourceWidth, int32_t sourceHeight, int32_t areaWidth,
                    int32_t areaHeight);

// Writes the picture magnified to target.width x target.height, every pixel opaque.
void SharpBilinear(SharpSource source, SharpDestination dest, const SharpTarget& target);

// Row pointers of a picture of `height` rows at `stride` pixels: for tests and callers whose
// picture shows every row once.
std::vector<const uint32_t*> RowsOf(const uint32_t* pixels, int32_t height, std::ptrdiff_t stride);

}  // namespace velm
