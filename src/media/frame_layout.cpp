// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/frame_layout.h"

#include <algorithm>
#include <cstring>

namespace velm {

// Works out the sizes of a frame once, then paints pictures by them. ComposeFrame does no size
// checks of its own, so source and frame must have the sizes that the layout gives.
FrameLayout LayoutFor(int32_t sourceWidth, int32_t sourceHeight, int scale, bool aspect,
                      bool evenSize) {
  FrameLayout layout;
  layout.sourceWidth = sourceWidth;
  layout.sourceHeight = sourceHeight;
  layout.scale = scale;
  layout.aspect = aspect;
  layout.pictureWidth = sourceWidth * scale;
  layout.pictureHeight = (aspect ? AspectRowsOf(sourceHeight) : sourceHeight) * scale;
  // Adding 1 and dropping the lowest bit rounds up: 5 becomes 6, and 6 stays 6.
  layout.width = evenSize ? (layout.pictureWidth + 1) & ~1 : layout.pictureWidth;
  layout.height = evenSize ? (layout.pictureHeight + 1) & ~1 : layout.pictureHeight;
  return layout;
}

void ComposeFrame(std::span<const uint32_t> source, const FrameLayout& layout,
                  std::span<uint32_t> frame) {
  const auto frameWidth = static_cast<std::size_t>(layout.width);
  const int32_t scale = layout.scale;
  // Each row of the (4:3) picture becomes `scale` rows of the frame.
  auto sourceRowOf = [&](int32_t y) {
    return layout.aspect ? AspectSourceRow(y / scale) : y / scale;
  };
  for (int32_t y = 0; y < layout.height; ++y) {
    uint32_t* out = frame.data() + static_cast<std::size_t>(y) * frameWidth;
    if (y >= layout.pictureHeight) {
      std::fill_n(out, frameWidth, 0u);
      continue;
    }
    const int32_t sourceRow = sourceRowOf(y);
    // The row above is already complete, black margin included, so a repeat is copied from it: at
    // scale 3 without aspect, rows 1 and 2 copy row 0.
    if (y > 0 && sourceRow == sourceRowOf(y - 1)) {
      std::memcpy(out, out - frameWidth, frameWidth * sizeof(uint32_t));
      continue;
    }
    const uint32_t* in = source.data() + static_cast<std::size_t>(sourceRow) * layout.sourceWidth;
    if (scale == 1) {
      std::copy_n(in, layout.sourceWidth, out);
    } else {
      for (int32_t x = 0; x < layout.sourceWidth; ++x) {
        std::fill_n(out + static_cast<std::size_t>(x) * scale, scale, in[x]);
      }
    }
    // Black from the picture's right edge to the frame's, at most one pixel when the width was
    // rounded up.
    std::fill(out + layout.pictureWidth, out + frameWidth, 0u);
  }
}

}  // namespace velm
