// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whole-number magnification of 32-bit pixels by nearest pixel: every source pixel becomes a
// block of scale x scale pixels, or, with the 4:3 aspect, scale wide and scale or 2 x scale
// high (one row in five shown twice, so that 400 rows become 480).

#include <cstddef>
#include <cstdint>

#include "graphics/aspect_rows.h"

namespace velm {

// Rows of 32-bit pixels; stride in pixels.
struct PixelRows {
  const uint32_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  std::ptrdiff_t stride = 0;
};

struct MutablePixelRows {
  uint32_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  std::ptrdiff_t stride = 0;
};

// Rows shown for `rows` source rows at scale 1: with the aspect, 6 for every 5.
int32_t AspectRows(int32_t rows, bool aspect);
// The source row that row `y` of the scale-1 picture shows.
int32_t SourceRowOf(int32_t y, bool aspect);

// Where the magnified picture goes in the destination, and which part of that is written.
struct MagnifyTarget {
  int32_t x = 0;  // the magnified picture's top left, in destination pixels; may lie outside
  int32_t y = 0;
  int32_t clipLeft = 0;  // only destination pixels inside this rectangle are written
  int32_t clipTop = 0;
  int32_t clipRight = 0;  // exclusive
  int32_t clipBottom = 0;
};

// Writes the magnified source into dest, every pixel opaque (top byte 0xFF), within the clip
// and the destination's bounds. Pixels of the clip outside the picture are left alone.
void Magnify(PixelRows source, MutablePixelRows dest, int32_t scale, bool aspect,
             const MagnifyTarget& target);

// The same for a picture stretched to width x height by sharp bilinear (whole-number blocks
// first, the last fraction smoothed), the aspect's rows shown before it is stretched.
void MagnifyToSize(PixelRows source, MutablePixelRows dest, int32_t width, int32_t height,
                   bool aspect, const MagnifyTarget& target);

}  // namespace velm
