// SPDX-License-Identifier: GPL-3.0-or-later
#include "graphics/image.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "graphics/bit_cast.h"

namespace velm {
namespace {

constexpr uint8_t kEndByte = 0x0F;
constexpr uint32_t kOneRow = kPageWidth;
constexpr uint32_t kTwoRows = 2 * kPageWidth;
constexpr std::size_t kGroupBytes = 8;

constexpr StreamCode ClassifyByte(uint8_t b) {
  if ((b & 1) == 0) return StreamCode::Skip;
  if ((b & 3) == 1) return StreamCode::Repeat;
  switch (b & 15) {
    case 3: return StreamCode::Group;
    case 7: return StreamCode::Run;
    case 11: return StreamCode::Pair;
    default: break;
  }
  if (b == 0x1F) return StreamCode::Interlace;
  if (b == 0x2F) return StreamCode::WideRepeat;
  return StreamCode::End;
}

constexpr std::array<StreamCode, 256> kCodeTable = [] {
  std::array<StreamCode, 256> table{};
  for (int b = 0; b < 256; ++b) table[b] = ClassifyByte(static_cast<uint8_t>(b));
  return table;
}();

// kSpread[v]: eight bytes, byte i (in memory order) = bit 7 - i of v. Adding these for the
// four planes, each shifted by its plane number, gives the colour numbers of a group at once;
// no byte can carry into its neighbour since the sum stays below 16.
constexpr std::array<uint64_t, 256> kSpread = [] {
  std::array<uint64_t, 256> table{};
  for (int v = 0; v < 256; ++v) {
    std::array<uint8_t, 8> bytes{};
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>((v >> (7 - i)) & 1);
    table[v] = BitCast<uint64_t>(bytes);
  }
  return table;
}();

constexpr uint64_t kTens =
    BitCast<uint64_t>(std::array<uint8_t, 8>{kColourBase, kColourBase, kColourBase, kColourBase,
                                             kColourBase, kColourBase, kColourBase, kColourBase});
constexpr std::array<uint8_t, 8> kBlankGroup = BitCast<std::array<uint8_t, 8>>(kTens);

constexpr std::array<uint8_t, 16> kPlaneCount = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

// Step 1 of PlanesToPixels: the planes named in mask take the next source bytes, missing
// ones 0. Returns the number of source bytes consumed.
inline std::size_t LoadPlanes(uint8_t mask, const uint8_t* source, std::size_t available,
                              std::array<uint8_t, 4>& planes) {
  std::size_t used = 0;
  for (int k = 0; k < 4; ++k) {
    if ((mask >> k) & 1) {
      planes[k] = used < available ? source[used] : 0;
      ++used;
    }
  }
  return std::min(used, available);
}

// Step 2: the eight pixel bytes of the plane state.
inline void StorePixels(const std::array<uint8_t, 4>& planes, uint8_t* pixels) {
  const uint64_t colours = kTens + kSpread[planes[0]] + (kSpread[planes[1]] << 1) +
                           (kSpread[planes[2]] << 2) + (kSpread[planes[3]] << 3);
  std::memcpy(pixels, &colours, 8);
}

// Reads a stored stream. Bytes past its end read as 0 and consume nothing, so that a code cut
// short by the end of the bytes completes with zeros and the walk then stops.
class StoredReader {
 public:
  explicit StoredReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool AtEnd() const { return pos_ >= bytes_.size(); }
  uint8_t Next() { return AtEnd() ? 0 : bytes_[pos_++]; }
  const uint8_t* Here() const { return bytes_.data() + pos_; }
  std::size_t Left() const { return bytes_.size() - pos_; }
  void Advance(std::size_t n) { pos_ += std::min(n, bytes_.size() - pos_); }

 private:
  std::span<const uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// The longest expanded code: a Run of 255 groups.
constexpr std::size_t kMaxExpandedCode = 2 + 255 * kGroupBytes;

// Walks a stored stream code by code and tells `out` what the expanded stream holds:
// Byte(b) for bytes copied as they are, PlaneSets(mask, count, reader) for plane sets.
// The walk ends at End, at a byte that is no code, or at the end of the bytes; out gets
// the final End byte in every case.
template <class Out>
void WalkStored(std::span<const uint8_t> stored, Out& out) {
  StoredReader in(stored);
  while (!in.AtEnd()) {
    out.Room(kMaxExpandedCode + 1);  // this code and a final End
    const uint8_t b = in.Next();
    const auto mask = static_cast<uint8_t>(b >> 4);
    switch (kCodeTable[b]) {
      case StreamCode::Skip:
      case StreamCode::WideRepeat:
        out.Byte(b);
        out.Byte(in.Next());
        break;
      case StreamCode::Repeat:
      case StreamCode::Interlace: out.Byte(b); break;
      case StreamCode::Group:
        out.Byte(b);
        out.PlaneSets(mask, 1, in);
        break;
      case StreamCode::Pair:
        out.Byte(b);
        out.PlaneSets(mask, 2, in);
        break;
      case StreamCode::Run: {
        const uint8_t n = in.Next();
        out.Byte(b);
        out.Byte(n);
        out.PlaneSets(mask, static_cast<uint8_t>(n + 2), in);
        break;
      }
      case StreamCode::End: out.Byte(kEndByte); return;
    }
  }
  out.Byte(kEndByte);
}

struct Measurer {
  std::size_t length = 0;
  void Room(std::size_t) {}
  void Byte(uint8_t) { ++length; }
  void PlaneSets(uint8_t mask, std::size_t count, StoredReader& in) {
    length += count * kGroupBytes;
    in.Advance(count * kPlaneCount[mask]);
  }
};

// Makes room for at least `need` more bytes after the first `used`; returns the write position.
uint8_t* GrowBuffer(std::vector<uint8_t>& buffer, std::size_t used, std::size_t need) {
  buffer.resize(std::max(2 * buffer.size(), used + need));
  return buffer.data() + used;
}

// Writes the expanded stream in one pass into a buffer that grows as it fills. The write
// position lives in this object rather than in the vector, so that the byte stores cannot
// be taken to alias it.
class Expander {
 public:
  Expander(std::vector<uint8_t>& buffer, std::size_t estimate) : buffer_(buffer) {
    out_ = GrowBuffer(buffer_, 0, estimate);
    end_ = buffer_.data() + buffer_.size();
  }
  void Room(std::size_t need) {
    if (static_cast<std::size_t>(end_ - out_) >= need) return;
    out_ = GrowBuffer(buffer_, static_cast<std::size_t>(out_ - buffer_.data()), need);
    end_ = buffer_.data() + buffer_.size();
  }
  void Byte(uint8_t b) { *out_++ = b; }
  void PlaneSets(uint8_t mask, std::size_t count, StoredReader& in) {
    for (std::size_t i = 0; i < count; ++i) {
      in.Advance(LoadPlanes(mask, in.Here(), in.Left(), planes_));
      StorePixels(planes_, out_);
      out_ += kGroupBytes;
    }
  }
  // Cuts the buffer to what was written, and gives back memory when much is left over.
  void Finish() {
    const auto used = static_cast<std::size_t>(out_ - buffer_.data());
    buffer_.resize(used);
    if (buffer_.capacity() - used > used / 8) buffer_.shrink_to_fit();
  }

 private:
  std::vector<uint8_t>& buffer_;
  uint8_t* out_ = nullptr;
  uint8_t* end_ = nullptr;
  std::array<uint8_t, 4> planes_{};  // persists through the whole image
};

}  // namespace

StreamCode CodeOf(uint8_t b) { return kCodeTable[b]; }

std::size_t PlanesToPixels(uint8_t mask, std::span<const uint8_t> source,
                           std::array<uint8_t, 4>& planes, std::span<uint8_t, 8> pixels) {
  const std::size_t used = LoadPlanes(mask & 15, source.data(), source.size(), planes);
  StorePixels(planes, pixels.data());
  return used;
}

std::size_t CImage::MeasureExpanded(std::span<const uint8_t> stored) {
  Measurer measurer;
  WalkStored(stored, measurer);
  return measurer.length;
}

std::vector<uint8_t> CImage::Expand(std::span<const uint8_t> stored) {
  // Four-plane groups expand from 5 to 9 bytes and runs of them from 4 to 8 per group: twice
  // the stored length is enough for most pictures without growing.
  std::vector<uint8_t> expanded;
  Expander expander(expanded, 2 * stored.size() + kMaxExpandedCode + 1);
  WalkStored(stored, expander);
  expander.Finish();
  return expanded;
}

namespace {

std::vector<uint8_t> ExpandOrEmpty(std::span<const uint8_t> stored) {
  try {
    return CImage::Expand(stored);
  } catch (const std::bad_alloc&) {
    // An image whose expanded stream cannot be had draws nothing.
    return std::vector<uint8_t>{kEndByte};
  }
}

// Drawing state of one Draw call.
class Pen {
 public:
  Pen(int32_t offset, PageBytes page)
      : page_(page.data()), position_(static_cast<uint32_t>(offset) & kRingMask) {}

  void Put(const uint8_t* group) {
    std::memcpy(page_ + position_, group, kGroupBytes);
    Step();
  }
  // Both copies start inside the ring; the second may run into the margin, never past it.
  void PutWide(const uint8_t* group) {
    std::memcpy(page_ + position_, group, kGroupBytes);
    std::memcpy(page_ + position_ + kGroupBytes, group, kGroupBytes);
    Step();
  }
  void Move(uint32_t groups) { position_ = (position_ + groups * kGroupBytes) & kRingMask; }
  void ToggleInterlace() { rowStep_ = rowStep_ == kOneRow ? kTwoRows : kOneRow; }
  bool OneRowStep() const { return rowStep_ == kOneRow; }

 private:
  void Step() { position_ = (position_ + rowStep_) & kRingMask; }

  uint8_t* page_;
  uint32_t position_;
  uint32_t rowStep_ = kOneRow;
};

}  // namespace

CImage::CImage(std::span<const uint8_t> stored) : CDataBlock(ExpandOrEmpty(stored)) {}

// `memory` is read as an expanded stream; a code that does not fit in it ends the drawing,
// so even bytes that were not made by the expansion are never read past.
void CImage::Draw(int32_t offset, PageBytes page) const {
  Pen pen(offset, page);
  const uint8_t* last = kBlankGroup.data();
  const uint8_t* s = memory.data();
  const std::size_t size = memory.size();
  std::size_t i = 0;
  while (i < size) {
    const uint8_t b = s[i];
    const std::size_t left = size - i;
    switch (kCodeTable[b]) {
      case StreamCode::Skip:
        if (left < 2) return;
        pen.Move((uint32_t{b} >> 1) * 256 + s[i + 1]);
        i += 2;
        break;
      case StreamCode::Repeat:
        for (int n = b >> 2; n > 0; --n) pen.Put(last);
        i += 1;
        break;
      case StreamCode::Group:
        if (left < 1 + kGroupBytes) return;
        last = s + i + 1;
        pen.Put(last);
        i += 1 + kGroupBytes;
        break;
      case StreamCode::Pair:
        if (left < 1 + 2 * kGroupBytes) return;
        pen.Put(s + i + 1);
        last = s + i + 1 + kGroupBytes;
        pen.Put(last);
        i += 1 + 2 * kGroupBytes;
        break;
      case StreamCode::Run: {
        if (left < 2) return;
        const std::size_t g = static_cast<uint8_t>(s[i + 1] + 2);
        if (left - 2 < g * kGroupBytes) return;
        const uint8_t* group = s + i + 2;
        for (std::size_t k = 0; k < g; ++k, group += kGroupBytes) pen.Put(group);
        if (g > 0) last = group - kGroupBytes;
        i += 2 + g * kGroupBytes;
        break;
      }
      case StreamCode::Interlace:
        pen.ToggleInterlace();
        i += 1;
        break;
      case StreamCode::WideRepeat: {
        if (left < 2) return;
        const int rows = pen.OneRowStep() ? s[i + 1] / 4 : s[i + 1] / 5;
        for (int k = 0; k < rows; ++k) pen.PutWide(last);
        i += 2;
        break;
      }
      case StreamCode::End: return;
    }
  }
}

}  // namespace velm
