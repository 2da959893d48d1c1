// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window surface (32-bit RGB) and the blit of a page into it.

#include <array>
#include <cstdint>
#include <vector>

#include "graphics/page.h"
#include "graphics/page_ops.h"

namespace velm {

// Page bytes to surface pixels two at a time: the entry of a byte pair (read as one 16-bit
// value) holds the colours of both bytes, in memory order. Kept from one blit to the next;
// when a blit brings another colour table, only the entries of the bytes whose colour
// changed are made again (a palette change usually touches 16 of the 256).
class PixelPairLookup {
 public:
  const uint64_t* For(const ColorTable& table);
  // The colour of each byte, for the table last given to For.
  const uint32_t* singles() const { return single_.data(); }

 private:
  void RebuildAll();
  void RebuildByte(uint8_t byte);

  ColorTable table_{};
  std::array<uint32_t, 256> single_{};
  std::vector<uint64_t> pairs_;  // 65,536 entries once built
};

// 0x00RRGGBB per pixel, rows from the top.
class Surface {
 public:
  Surface() = default;
  Surface(int32_t width, int32_t height) { Resize(width, height); }
  void Resize(int32_t width, int32_t height);
  void Fill(uint32_t rgb);

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  uint32_t* row(int32_t y) { return pixels_.data() + static_cast<std::size_t>(y) * width_; }
  const uint32_t* row(int32_t y) const {
    return pixels_.data() + static_cast<std::size_t>(y) * width_;
  }
  uint32_t At(int32_t x, int32_t y) const { return row(y)[x]; }
  const std::vector<uint32_t>& pixels() const { return pixels_; }

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::vector<uint32_t> pixels_;
  PixelPairLookup pairLookup_;

  friend void BlitPage(const Page& page, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                       Surface& surface, int32_t dx, int32_t dy, int32_t dw, int32_t dh);
};

inline constexpr uint32_t ToRgb(const RGBQuad& q) {
  return (uint32_t{q.rgbRed} << 16) | (uint32_t{q.rgbGreen} << 8) | q.rgbBlue;
}

// Copies the source rectangle of the page (x, y, width, height; rows 0-409) through the
// page's colour table into the destination rectangle of the surface, one to one when the
// sizes agree and stretched by nearest pixel otherwise. Clipped to page and surface;
// empty or negative sizes copy nothing.
void BlitPage(const Page& page, int32_t sx, int32_t sy, int32_t sw, int32_t sh, Surface& surface,
              int32_t dx, int32_t dy, int32_t dw, int32_t dh);

}  // namespace velm
