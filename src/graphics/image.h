// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Image drawing streams: stored planar streams, their expanded form, and drawing into a page.

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "graphics/page.h"

namespace velm {

// Stream codes, by first byte b (see CodeOf).
enum class StreamCode : uint8_t { Skip, Repeat, Group, Pair, Run, Interlace, WideRepeat, End };

// Classifies a first byte. A byte with low nibble 15 that is none of 0x0F, 0x1F, 0x2F is no
// code; it is treated as End, so measuring, expanding and drawing stop there.
StreamCode CodeOf(uint8_t b);

// One plane set -> eight pixel bytes (10 + colour number). Planes not named in mask keep
// their byte in `planes`. Reads popcount(mask) bytes from `source` (fewer if it is shorter:
// missing bytes read as 0). Returns the number of source bytes consumed.
std::size_t PlanesToPixels(uint8_t mask, std::span<const uint8_t> source,
                           std::array<uint8_t, 4>& planes, std::span<uint8_t, 8> pixels);

// A block of bytes read from the scenario file.
class CDataBlock {
 public:
  explicit CDataBlock(std::vector<uint8_t> bytes) : memory(std::move(bytes)) {}
  virtual ~CDataBlock() = default;
  virtual void Draw(int32_t offset, PageBytes page) const = 0;

  std::span<const uint8_t> data() const { return memory; }

  std::vector<uint8_t> memory;
};

class CImage : public CDataBlock {
 public:
  // stored: the image data of an AK5 image entry, as far as the file supplied it. The
  // constructor expands it at once; afterwards `memory` holds the expanded stream. When the
  // expanded stream cannot be allocated, `memory` holds End alone and the image draws nothing.
  explicit CImage(std::span<const uint8_t> stored);

  // Draws the expanded stream into the page at ring offset `offset` (reduced modulo the ring).
  // A code that does not fit in `memory` ends the drawing.
  void Draw(int32_t offset, PageBytes page) const override;

  // The stored stream is read up to its End, a byte that is no code, or the end of its bytes,
  // whichever comes first. A code cut short by the end of the bytes reads its missing bytes
  // as 0 (counts and plane bytes alike), and the stream ends after it. The expanded stream
  // always ends with End.
  //
  // Length of the expanded stream that a stored stream measures to.
  static std::size_t MeasureExpanded(std::span<const uint8_t> stored);
  static std::vector<uint8_t> Expand(std::span<const uint8_t> stored);
};

}  // namespace velm
