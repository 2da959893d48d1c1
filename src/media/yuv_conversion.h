// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Window surfaces as 4:2:0 pictures for the lossy video codecs: the exact BT.601 values of
// limited range for each colour, found once per colour (a surface holds few of them), and for
// each 2 x 2 block of the frame the mean of its four pixels' chroma. A frame magnified by an
// even number therefore keeps every source pixel's own colour.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "media/frame_layout.h"

namespace velm {

// Y, Cb and Cr of 0x00RRGGBB, BT.601, limited range (16..235, 16..240), rounded.
struct Yuv {
  uint8_t y;
  uint8_t cb;
  uint8_t cr;
};
Yuv Bt601LimitedOf(uint32_t rgb);

struct Yuv420Planes {
  std::array<uint8_t*, 3> data;  // Y, Cb, Cr
  std::array<int, 3> stride;     // bytes from one row to the next
};

class Yuv420Converter {
 public:
  // Fills the planes of a layout.width x layout.height frame (both even) from the source
  // picture, magnified and padded as `layout` says (ComposeFrame's frame, converted). With
  // `planesHoldLast`, the planes still hold what the last call wrote to them, and only the
  // rows whose source rows changed are made again.
  void Convert(std::span<const uint32_t> source, const FrameLayout& layout, Yuv420Planes planes,
               bool planesHoldLast = false);

 private:
  uint32_t Lookup(uint32_t rgb);  // Y | Cb << 8 | Cr << 16
  // Sets the tables up for `layout`; false when they were for another.
  bool Prepare(const FrameLayout& layout);
  // Even scales without the 4:3 rows or padding: each 2 x 2 block lies in one source pixel,
  // so each source row that changed is made straight into the planes.
  bool WholeBlocksOfOnePixel() const;
  void ConvertWholeBlocks(std::span<const uint32_t> source, Yuv420Planes planes, bool onlyChanged);
  // Converts the source rows that differ from the last call's; false when none did.
  bool TakeSource(std::span<const uint32_t> source, bool onlyChanged);
  bool RowChanged(int32_t frameRow) const {
    const int32_t row = sourceRow_[frameRow];
    return row < 0 ? !paddingDone_ : changed_[row] != 0;
  }

  static constexpr std::size_t kSlots = 1024;  // a power of two; cleared when half full
  std::array<uint32_t, kSlots> keys_{};        // colour + 1, 0 for a free slot
  std::array<uint32_t, kSlots> values_{};
  std::size_t used_ = 0;

  FrameLayout prepared_{};
  std::vector<uint32_t> last_;         // the source picture of the last call
  std::vector<uint8_t> changed_;       // of each source row: it differs from last_
  bool paddingDone_ = false;           // the planes hold the padding's black
  std::vector<uint32_t> sourceYuv_;    // the source picture, converted
  std::vector<int32_t> sourceColumn_;  // of each frame column; -1: padding
  std::vector<int32_t> sourceRow_;     // of each frame row; -1: padding
};

}  // namespace velm
