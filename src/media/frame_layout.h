// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How a window surface becomes a video frame: magnified by a whole number, rows repeated for
// the 4:3 aspect, padded with black to the size a codec needs. Nearest pixel throughout, so
// every source pixel stays one exact block of its colour.

#include <cstdint>
#include <span>
#include <vector>

#include "graphics/aspect_rows.h"

namespace velm {

struct FrameLayout {
  int32_t sourceWidth = 0;
  int32_t sourceHeight = 0;
  int scale = 1;
  bool aspect = false;
  int32_t pictureWidth = 0;  // the magnified picture
  int32_t pictureHeight = 0;
  int32_t width = 0;  // the frame: the picture and black at the right and bottom
  int32_t height = 0;
};

// `evenSize`: the frame's width and height rounded up to even numbers.
FrameLayout LayoutFor(int32_t sourceWidth, int32_t sourceHeight, int scale, bool aspect,
                      bool evenSize);

// Fills `frame` (layout.width x layout.height pixels, rows from the top) from `source`
// (layout.sourceWidth x layout.sourceHeight). Pixels are 0x00RRGGBB.
void ComposeFrame(std::span<const uint32_t> source, const FrameLayout& layout,
                  std::span<uint32_t> frame);

}  // namespace velm
