// SPDX-License-Identifier: GPL-3.0-or-later
#include "graphics/surface.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "graphics/bit_cast.h"
#include "graphics/clip.h"

namespace velm {
namespace {

// Nearest-pixel mapping of destination cells [0, dn) onto source cells [s, s + sn): cell i
// takes source s + i * sn / dn. Returns the destination cells inside both [0, limitD) after
// adding d, and whose source lies inside [0, limitS): the map is non-decreasing, so these
// form one range [first, last).
struct StretchRange {
  int64_t first = 0;
  int64_t last = 0;
};

int64_t SourceOf(int64_t i, int64_t s, int64_t sn, int64_t dn) { return s + i * sn / dn; }

StretchRange StretchCells(int64_t s, int64_t sn, int64_t limitS, int64_t d, int64_t dn,
                          int64_t limitD) {
  int64_t first = std::max<int64_t>(0, -d);
  int64_t last = std::min(dn, limitD - d);
  while (first < last && SourceOf(first, s, sn, dn) < 0) ++first;
  while (first < last && SourceOf(last - 1, s, sn, dn) >= limitS) --last;
  return {first, last};
}

// The colours of one page row segment: out[i] = colour of src[i]. Two bytes at a time
// through the pair lookup, which halves the loads and stores of a byte-by-byte lookup. The
// pointers are marked as not aliasing, so that loads need not wait behind earlier stores.
struct RowLookup {
  const uint32_t* single;
  const uint64_t* pairs;
};

void TranslateRow(const uint8_t* __restrict src, uint32_t* __restrict out, std::size_t n,
                  RowLookup lookup) {
  const uint64_t* __restrict pairs = lookup.pairs;
  std::size_t x = 0;
  for (; x + 8 <= n; x += 8) {
    uint16_t four[4];
    std::memcpy(four, src + x, 8);
    const uint64_t colours[4] = {pairs[four[0]], pairs[four[1]], pairs[four[2]], pairs[four[3]]};
    std::memcpy(out + x, colours, 32);
  }
  for (; x < n; ++x) out[x] = lookup.single[src[x]];
}

void BlitOneToOne(const Page& page, RowLookup lookup, int64_t sx, int64_t sy, int64_t w, int64_t h,
                  Surface& surface, int64_t dx, int64_t dy) {
  if (!ClipTogether(sx, kPageWidth, dx, surface.width(), w) ||
      !ClipTogether(sy, kPageRows, dy, surface.height(), h)) {
    return;
  }
  const uint8_t* bits = page.bits().data();
  for (int64_t r = 0; r < h; ++r) {
    TranslateRow(bits + (sy + r) * kPageWidth + sx, surface.row(static_cast<int32_t>(dy + r)) + dx,
                 static_cast<std::size_t>(w), lookup);
  }
}

void BlitStretched(const Page& page, RowLookup lookup, int64_t sx, int64_t sy, int64_t sw,
                   int64_t sh, Surface& surface, int64_t dx, int64_t dy, int64_t dw, int64_t dh) {
  // The search over cells is linear in the surface size at most; the mapping itself is exact.
  const StretchRange cols = StretchCells(sx, sw, kPageWidth, dx, dw, surface.width());
  const StretchRange rows = StretchCells(sy, sh, kPageRows, dy, dh, surface.height());
  if (cols.first >= cols.last || rows.first >= rows.last) return;

  const auto n = static_cast<std::size_t>(cols.last - cols.first);
  std::vector<int32_t> sourceColumn(n);
  for (int64_t i = cols.first; i < cols.last; ++i) {
    sourceColumn[i - cols.first] = static_cast<int32_t>(SourceOf(i, sx, sw, dw));
  }
  const bool sameWidth = sw == dw;  // columns map one to one: only rows are stretched
  const uint8_t* bits = page.bits().data();
  int64_t previousRow = -1;
  const uint32_t* previousOut = nullptr;
  for (int64_t j = rows.first; j < rows.last; ++j) {
    const int64_t sourceRow = SourceOf(j, sy, sh, dh);
    uint32_t* out = surface.row(static_cast<int32_t>(dy + j)) + dx + cols.first;
    if (previousOut != nullptr && sourceRow == previousRow) {
      std::memcpy(out, previousOut, n * sizeof(uint32_t));  // a doubled row
      continue;
    }
    const uint8_t* src = bits + sourceRow * kPageWidth;
    if (sameWidth) {
      TranslateRow(src + sourceColumn[0], out, n, lookup);
    } else {
      for (std::size_t x = 0; x < n; ++x) out[x] = lookup.single[src[sourceColumn[x]]];
    }
    previousRow = sourceRow;
    previousOut = out;
  }
}

}  // namespace

namespace {

uint16_t PairIndex(uint8_t first, uint8_t second) {
  return BitCast<uint16_t>(std::array<uint8_t, 2>{first, second});
}

uint64_t PairValue(uint32_t first, uint32_t second) {
  return BitCast<uint64_t>(std::array<uint32_t, 2>{first, second});
}

// Past this many changed bytes, making every entry anew costs less than patching.
constexpr int kPatchLimit = 96;

}  // namespace

const uint64_t* PixelPairLookup::For(const ColorTable& table) {
  if (!pairs_.empty() && table == table_) return pairs_.data();
  std::array<uint8_t, 256> changed{};
  int changes = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i] == table_[i]) continue;
    changed[static_cast<std::size_t>(changes++)] = static_cast<uint8_t>(i);
  }
  table_ = table;
  for (std::size_t i = 0; i < single_.size(); ++i) single_[i] = ToRgb(table[i]);
  if (pairs_.empty() || changes > kPatchLimit) {
    RebuildAll();
  } else {
    for (int i = 0; i < changes; ++i) RebuildByte(changed[static_cast<std::size_t>(i)]);
  }
  return pairs_.data();
}

void PixelPairLookup::RebuildAll() {
  pairs_.resize(65'536);
  for (uint32_t i = 0; i < pairs_.size(); ++i) {
    const auto bytes = BitCast<std::array<uint8_t, 2>>(static_cast<uint16_t>(i));
    pairs_[i] = PairValue(single_[bytes[0]], single_[bytes[1]]);
  }
}

// The 511 entries that hold `byte` as their first or second byte.
void PixelPairLookup::RebuildByte(uint8_t byte) {
  const uint32_t colour = single_[byte];
  for (uint32_t other = 0; other < 256; ++other) {
    const auto o = static_cast<uint8_t>(other);
    pairs_[PairIndex(byte, o)] = PairValue(colour, single_[o]);
    pairs_[PairIndex(o, byte)] = PairValue(single_[o], colour);
  }
}

void Surface::Resize(int32_t width, int32_t height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
}

void Surface::Fill(uint32_t rgb) { std::fill(pixels_.begin(), pixels_.end(), rgb); }

void BlitPage(const Page& page, int32_t sx, int32_t sy, int32_t sw, int32_t sh, Surface& surface,
              int32_t dx, int32_t dy, int32_t dw, int32_t dh) {
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  const uint64_t* pairs = surface.pairLookup_.For(page.colorTable);
  const RowLookup lookup{surface.pairLookup_.singles(), pairs};
  if (sw == dw && sh == dh) {
    BlitOneToOne(page, lookup, sx, sy, sw, sh, surface, dx, dy);
  } else {
    BlitStretched(page, lookup, sx, sy, sw, sh, surface, dx, dy, dw, dh);
  }
}

}  // namespace velm
