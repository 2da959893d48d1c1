// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Animated GIFs of exact colours, written without a codec library: each frame stores only the
// rectangle where it differs from the frame before, with a colour table of its own, and lasts
// until the next frame's time. Frames of more than 256 colours take the nearest of the first
// 256 of them.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace velm {

class GifCodeTable;

class GifWriter {
 public:
  // Starts the file: `width` x `height`, shown again and again.
  GifWriter(int32_t width, int32_t height);
  ~GifWriter();
  GifWriter(GifWriter&&) noexcept;

  // A frame of width x height pixels (0x00RRGGBB) shown from `hundredths` of a second on;
  // the frame before it lasts until then.
  void Show(std::span<const uint32_t> pixels, int64_t hundredths);
  // The last frame lasts `lastDelay` hundredths; the file ends.
  void Finish(int64_t lastDelay);

  // The bytes made so far and not yet taken; the caller writes them out and clears them.
  std::vector<uint8_t>& bytes() { return out_; }

 private:
  struct Rectangle {
    int32_t left = 0, top = 0, width = 0, height = 0;
  };
  Rectangle ChangedRectangle(std::span<const uint32_t> pixels) const;
  void EncodeImage(std::span<const uint32_t> pixels, Rectangle area);
  void WriteHeld(int64_t delay);

  int32_t width_;
  int32_t height_;
  std::vector<uint32_t> previous_;  // the last frame shown
  bool havePrevious_ = false;
  std::vector<uint8_t> held_;  // the image of the last frame, until its delay is known
  int64_t heldAt_ = 0;
  bool holding_ = false;
  std::vector<uint32_t> colours_;  // of the frame being encoded
  std::vector<uint32_t> sorted_;
  std::vector<uint8_t> sortedIndex_;
  std::vector<uint8_t> indices_;
  std::vector<uint8_t> out_;
  std::unique_ptr<GifCodeTable> codes_;  // the compressor's, kept from frame to frame
};

}  // namespace velm
