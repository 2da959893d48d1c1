// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/gif_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace velm {

// The strings seen so far: of each code, the code of it followed by each colour index (0:
// none yet; no string's code is that low).
class GifCodeTable {
 public:
  // One row for each of the 4096 codes, one column for each index. resize leaves old entries
  // behind, perhaps laid out for other index bits. They are never read, because Compress clears
  // the rows of the single colours and Add clears a row when its code comes into use.
  void Start(int indexBits) {
    indexBits_ = indexBits;
    next_.resize(std::size_t{4096} << indexBits);
  }
  // A code that is new or used again has no strings after it yet.
  void Clear(uint32_t code) {
    const auto first = static_cast<std::ptrdiff_t>(std::size_t{code} << indexBits_);
    std::fill_n(next_.begin() + first, std::size_t{1} << indexBits_, 0);
  }
  // With 2 index bits, prefix 6 and index 1 meet in entry 6 * 4 + 1 = 25. The index must be below
  // 1 << indexBits_.
  uint16_t Find(uint32_t prefix, uint8_t index) const {
    return next_[(std::size_t{prefix} << indexBits_) | index];
  }
  void Add(uint32_t prefix, uint8_t index, uint32_t code) {
    next_[(std::size_t{prefix} << indexBits_) | index] = static_cast<uint16_t>(code);
    Clear(code);
  }

 private:
  int indexBits_ = 0;
  std::vector<uint16_t> next_;
};

namespace {

constexpr std::size_t kMaxColours = 256;
constexpr uint32_t kMaxCode = 4095;  // codes of 12 bits; at this one the table starts again

void Put16(std::vector<uint8_t>& out, int64_t value) {
  // Clamped, not wrapped: 70000 becomes 65535, and a negative delay becomes 0.
  const auto v = static_cast<uint16_t>(std::clamp<int64_t>(value, 0, 0xFFFF));
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// Codes of growing width, least significant bit first, in blocks of at most 255 bytes.
class CodeStream {
 public:
  explicit CodeStream(std::vector<uint8_t>& out) : out_(out) {}
  void Put(uint32_t code, int width) {
    // At most 7 bits are left over from earlier codes. Codes 4 and then 1, each 3 bits wide, give
    // 4 + 1 * 8 = 12.
    bits_ |= uint64_t{code} << count_;
    count_ += width;
    while (count_ >= 8) {
      Byte(static_cast<uint8_t>(bits_ & 0xFF));
      bits_ >>= 8;
      count_ -= 8;
    }
  }
  void End() {
    if (count_ > 0) Byte(static_cast<uint8_t>(bits_ & 0xFF));
    if (blockLength_ > 0) out_[blockStart_] = static_cast<uint8_t>(blockLength_);
    out_.push_back(0);  // the blocks' terminator
  }

 private:
  void Byte(uint8_t byte) {
    if (blockLength_ == 0) {
      // Kept as a position, not a pointer, since push_back may move the bytes.
      blockStart_ = out_.size();
      out_.push_back(0);  // its length, once known
    }
    out_.push_back(byte);
    if (++blockLength_ == 255) {
      out_[blockStart_] = 255;
      blockLength_ = 0;
    }
  }
  std::vector<uint8_t>& out_;
  uint64_t bits_ = 0;
  int count_ = 0;
  std::size_t blockStart_ = 0;
  int blockLength_ = 0;
};

// LZW with GIF's clear and end codes.
void Compress(std::span<const uint8_t> indices, int minCodeSize, GifCodeTable& table,
              std::vector<uint8_t>& out) {
  out.push_back(static_cast<uint8_t>(minCodeSize));
  CodeStream stream(out);
  const uint32_t clearCode = 1u << minCodeSize;
  const uint32_t endCode = clearCode + 1;
  table.Start(minCodeSize);
  auto restart = [&] {
    for (uint32_t code = 0; code < clearCode; ++code) table.Clear(code);
  };
  restart();
  uint32_t nextCode = endCode + 1;
  int width = minCodeSize + 1;
  uint32_t widthLimit = 1u << width;
  stream.Put(clearCode, width);
  if (indices.empty()) {
    stream.Put(endCode, width);
    stream.End();
    return;
  }
  // Each code written needs the decoder's next code to fit: it widens after this one.
  auto put = [&](uint32_t code) {
    stream.Put(code, width);
    // nextCode is the entry about to be added: at 3 bits, adding entry 8 makes the next code 4
    // bits wide.
    if (nextCode >= widthLimit && width < 12) widthLimit = 1u << ++width;
  };
  uint32_t current = indices[0];
  // current is the code of the longest known string so far. A miss writes it, adds it plus the new
  // index to the table and goes on from that index. For indices 1, 1, 1 at minCodeSize 2, code 1
  // is written and 6 comes to mean "1 1"; then 6 is found and written. With clear and end the
  // codes are 4, 1, 6, 5.
  for (std::size_t i = 1; i < indices.size(); ++i) {
    const uint8_t index = indices[i];
    if (const uint16_t code = table.Find(current, index); code != 0) {
      current = code;
      continue;
    }
    put(current);
    if (nextCode >= kMaxCode) {
      // Must come before the resets below: the decoder still reads this code at the old width.
      put(clearCode);
      restart();
      nextCode = endCode + 1;
      width = minCodeSize + 1;
      widthLimit = 1u << width;
    } else {
      table.Add(current, index, nextCode++);
    }
    current = index;
  }
  put(current);
  put(endCode);
  stream.End();
}

}  // namespace

GifWriter::GifWriter(int32_t width, int32_t height)
    : width_(width), height_(height), codes_(std::make_unique<GifCodeTable>()) {
  out_.reserve(4096);
  out_.insert(out_.end(), {'G', 'I', 'F', '8', '9', 'a'});
  Put16(out_, width);
  Put16(out_, height);
  out_.insert(out_.end(), {0x00, 0x00, 0x00});  // no global colours, background 0, square
  // Shown again and again.
  out_.insert(out_.end(), {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0',
                           0x03, 0x01});
  Put16(out_, 0);
  out_.push_back(0);
  previous_.assign(static_cast<std::size_t>(width) * height, 0);
}

// Defined here, where GifCodeTable is complete and unique_ptr can delete it.
GifWriter::~GifWriter() = default;
GifWriter::GifWriter(GifWriter&&) noexcept = default;

// Finds the smallest rectangle around the changes: pixels changed at (3, 2) and (7, 5) give left
// 3, top 2, width 5, height 4. The first frame has nothing to compare with and goes out whole.
GifWriter::Rectangle GifWriter::ChangedRectangle(std::span<const uint32_t> pixels) const {
  if (!havePrevious_) return {0, 0, width_, height_};
  const auto w = static_cast<std::size_t>(width_);
  auto rowDiffers = [&](int32_t y) {
    const uint32_t* a = pixels.data() + y * w;
    return !std::equal(a, a + w, previous_.data() + y * w);
  };
  int32_t top = 0;
  while (top < height_ && !rowDiffers(top)) ++top;
  if (top == height_) return {0, 0, 1, 1};  // the same picture: one pixel, as it was
  int32_t bottom = height_ - 1;
  while (bottom > top && !rowDiffers(bottom)) --bottom;
  int32_t left = width_;
  int32_t right = -1;
  // Each row is read inwards only as far as the edges found so far, since a change between them
  // cannot widen the rectangle.
  for (int32_t y = top; y <= bottom; ++y) {
    const uint32_t* a = pixels.data() + y * w;
    const uint32_t* b = previous_.data() + y * w;
    int32_t x = 0;
    while (x < left && a[x] == b[x]) ++x;
    left = std::min(left, x);
    int32_t r = width_ - 1;
    while (r > right && a[r] == b[r]) --r;
    right = std::max(right, r);
  }
  if (right < left) return {0, top, 1, 1};
  return {left, top, right - left + 1, bottom - top + 1};
}

// Builds the image in held_, without its delay. The pixels are turned into indices first, because
// the colour table precedes the compressed data and must be complete by then.
void GifWriter::EncodeImage(std::span<const uint32_t> pixels, Rectangle area) {
  colours_.clear();
  sorted_.clear();
  sortedIndex_.clear();
  indices_.resize(static_cast<std::size_t>(area.width) * area.height);
  auto nearest = [this](uint32_t colour) {
    auto distance = [colour](uint32_t other) {
      int total = 0;
      for (int shift : {16, 8, 0}) {
        const int d =
            static_cast<int>((colour >> shift) & 0xFF) - static_cast<int>((other >> shift) & 0xFF);
        total += d * d;
      }
      return total;
    };
    std::size_t best = 0;
    for (std::size_t i = 1; i < colours_.size(); ++i) {
      if (distance(colours_[i]) < distance(colours_[best])) best = i;
    }
    return static_cast<uint8_t>(best);
  };
  auto indexOf = [&](uint32_t colour) {
    const auto at = std::lower_bound(sorted_.begin(), sorted_.end(), colour);
    if (at != sorted_.end() && *at == colour) return sortedIndex_[at - sorted_.begin()];
    // An index is one byte, so the first 256 colours get places, and later ones borrow the nearest
    // without being stored.
    if (colours_.size() == kMaxColours) return nearest(colour);
    const auto index = static_cast<uint8_t>(colours_.size());
    // Before the insert into sorted_, which may invalidate `at`. Both lists must stay in step.
    sortedIndex_.insert(sortedIndex_.begin() + (at - sorted_.begin()), index);
    sorted_.insert(at, colour);
    colours_.push_back(colour);
    return index;
  };
  uint32_t lastColour = 0;
  uint8_t lastIndex = 0;
  // lastColour starts as black, a colour that may really occur, so the first pixel must be looked
  // up regardless.
  bool any = false;
  uint8_t* out = indices_.data();
  for (int32_t y = area.top; y < area.top + area.height; ++y) {
    const uint32_t* row = pixels.data() + static_cast<std::size_t>(y) * width_ + area.left;
    for (int32_t x = 0; x < area.width; ++x) {
      if (!any || row[x] != lastColour) {
        lastColour = row[x];
        lastIndex = indexOf(lastColour);
        any = true;
      }
      *out++ = lastIndex;
    }
  }

  // The table's size is a power of two: 5 colours give bit_width(4) = 3, so 8 entries, the last
  // three black. A single colour still gets 2 entries.
  const int tableBits = std::max(1, static_cast<int>(std::bit_width(colours_.size() - 1)));
  held_.clear();
  held_.push_back(0x2C);  // the image
  Put16(held_, area.left);
  Put16(held_, area.top);
  Put16(held_, area.width);
  Put16(held_, area.height);
  held_.push_back(static_cast<uint8_t>(0x80 | (tableBits - 1)));  // its own colours
  for (std::size_t i = 0; i < (std::size_t{1} << tableBits); ++i) {
    const uint32_t c = i < colours_.size() ? colours_[i] : 0;
    held_.insert(held_.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                               static_cast<uint8_t>(c)});
  }
  // GIF has no code size below 2, even for a table of two colours.
  Compress(indices_, std::max(2, tableBits), *codes_, held_);
}

void GifWriter::WriteHeld(int64_t delay) {
  // Drawn over the frame before, no transparent colour, lasting `delay`.
  out_.insert(out_.end(), {0x21, 0xF9, 0x04, 0x04});
  Put16(out_, delay);
  out_.insert(out_.end(), {0x00, 0x00});
  out_.insert(out_.end(), held_.begin(), held_.end());
  holding_ = false;
}

void GifWriter::Show(std::span<const uint32_t> pixels, int64_t hundredths) {
  // Tested before anything changes, so a picture of another size leaves the held frame waiting.
  if (pixels.size() != previous_.size()) return;
  // A frame's delay is known only when the next one comes: with frames at 0 and 50, the first
  // lasts 50. It has to be written before EncodeImage reuses held_.
  if (holding_) WriteHeld(hundredths - heldAt_);
  EncodeImage(pixels, ChangedRectangle(pixels));
  std::copy(pixels.begin(), pixels.end(), previous_.begin());
  havePrevious_ = true;
  holding_ = true;
  heldAt_ = hundredths;
}

void GifWriter::Finish(int64_t lastDelay) {
  // No frame follows the last one, so the caller gives its delay.
  if (holding_) WriteHeld(lastDelay);
  out_.push_back(0x3B);
}

}  // namespace velm
