// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the presentation puts the picture in a client area: centred by truncating divisions,
// and at half size a quarter of the picture further in.

#include <cstdint>

#include "graphics/page.h"

namespace velm {

struct PicturePlacement {
  int32_t x = 0;  // top left in the client area; negative when the area is smaller
  int32_t y = 0;
  int32_t width = kPageWidth;
  int32_t height = kPictureRows;
};

constexpr PicturePlacement PlacePicture(int32_t clientWidth, int32_t clientHeight, bool half) {
  const int32_t x = (clientWidth - kPageWidth) / 2;
  const int32_t y = (clientHeight - kPictureRows) / 2;
  if (half) return {x + kPageWidth / 4, y + kPictureRows / 4, kPageWidth / 2, kPictureRows / 2};
  return {x, y, kPageWidth, kPictureRows};
}

}  // namespace velm
