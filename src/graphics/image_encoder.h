// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pictures of colour numbers -> stored image streams (the inverse of CImage's expansion).

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace velm {

inline constexpr int8_t kTransparentPixel = -1;
inline constexpr int32_t kMaxImageWidth = 640;
// Rows 0 to 408 lie wholly inside the ring, so a picture of 409 rows drawn at row 0 never wraps.
inline constexpr int32_t kMaxImageRows = 409;

// A picture as colour numbers 0 to 15, or kTransparentPixel for a pixel that is not drawn.
struct IndexedPicture {
  int32_t width = 0;           // a multiple of 8, at most kMaxImageWidth
  int32_t height = 0;          // at most kMaxImageRows
  std::vector<int8_t> pixels;  // width x height, rows from the top

  IndexedPicture() = default;
  IndexedPicture(int32_t w, int32_t h, int8_t fill = 0)
      : width(w),
        height(h),
        pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fill) {}
  int8_t& at(int32_t x, int32_t y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
  int8_t at(int32_t x, int32_t y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// A picture that no stream can draw: bad size, bad colour number, or a group of 8 pixels
// that is partly transparent (a stream draws or leaves whole groups).
class ImageEncodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A stored stream that, drawn at any ring offset, writes exactly the picture's drawn pixels
// (colour number + 10) and leaves its transparent groups as they were. The picture is drawn
// column by column of 8-pixel groups, top to bottom.
//
// One limit comes from the decoder, not from the stream: the right-hand copy of a WideRepeat
// that starts on the very last group of the ring lands in the page margin, not at ring
// position 0. Pictures drawn across that one spot may differ there.
std::vector<uint8_t> EncodeImage(const IndexedPicture& picture);

}  // namespace velm
