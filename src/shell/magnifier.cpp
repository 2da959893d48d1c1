// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/magnifier.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/sharp_bilinear.h"

namespace velm {

namespace {

// Enlarges 32-bit pictures into a clipped part of a destination. Magnify cuts the target to the
// clip and the destination, picks a row expander for the scale, expands each source row once and
// copies the result for the rows that repeat it. MagnifyToSize only prepares a list of row
// pointers and leaves the stretching to SharpBilinear. Both take the 4:3 row doubling from
// AspectRows and SourceRowOf.
constexpr uint32_t kOpaque = 0xFF000000u;

// Destination columns [first, last) of one row, relative to the picture's left edge.
template <int32_t kScale>
void ExpandRow(const uint32_t* __restrict from, uint32_t* __restrict to, int32_t first,
               int32_t last, int32_t scale) {
  // A non-zero kScale makes the divisor and the block length compile-time constants; 0 falls back
  // to the run-time scale.
  const int32_t s = kScale > 0 ? kScale : scale;
  int32_t x = first;
  // A block cut by the clip's left edge.
  for (; x < last && x % s != 0; ++x) *to++ = from[x / s] | kOpaque;
  // Whole blocks.
  const int32_t wholeEnd = x + (last - x) / s * s;
  // With s = 3, first = 4 and last = 11, columns 4 and 5 come from pixel 1, the whole block 6 to 8
  // from pixel 2, and 9 and 10 from pixel 3.
  for (int32_t sx = x / s; x < wholeEnd; x += s, ++sx) {
    const uint32_t v = from[sx] | kOpaque;
    for (int32_t k = 0; k < s; ++k) *to++ = v;
  }
  for (; x < last; ++x) *to++ = from[x / s] | kOpaque;
}

using ExpandFn = void (*)(const uint32_t*, uint32_t*, int32_t, int32_t, int32_t);

ExpandFn ExpanderFor(int32_t scale) {
  switch (scale) {
    case 1: return ExpandRow<1>;
    case 2: return ExpandRow<2>;
    case 3: return ExpandRow<3>;
    case 4: return ExpandRow<4>;
    case 5: return ExpandRow<5>;
    case 6: return ExpandRow<6>;
    default: return ExpandRow<0>;
  }
}

}  // namespace

int32_t AspectRows(int32_t rows, bool aspect) { return aspect ? AspectRowsOf(rows) : rows; }

int32_t SourceRowOf(int32_t y, bool aspect) { return aspect ? AspectSourceRow(y) : y; }

void Magnify(PixelRows source, MutablePixelRows dest, int32_t scale, bool aspect,
             const MagnifyTarget& target) {
  if (scale < 1 || source.width <= 0 || source.height <= 0) return;
  // 64-bit, since the magnified size or its far edge may not fit in 32 bits.
  const int64_t width = int64_t{source.width} * scale;
  const int64_t height = int64_t{AspectRows(source.height, aspect)} * scale;
  const int64_t left = std::max<int64_t>({target.clipLeft, target.x, 0});
  const int64_t right = std::min<int64_t>({target.clipRight, target.x + width, dest.width});
  const int64_t top = std::max<int64_t>({target.clipTop, target.y, 0});
  const int64_t bottom = std::min<int64_t>({target.clipBottom, target.y + height, dest.height});
  if (left >= right || top >= bottom) return;

  const ExpandFn expand = ExpanderFor(scale);
  const auto first = static_cast<int32_t>(left - target.x);
  const auto last = static_cast<int32_t>(right - target.x);
  const std::size_t bytes = static_cast<std::size_t>(right - left) * sizeof(uint32_t);
  const uint32_t* expanded = nullptr;
  // No source row is -1, so the first row is always expanded.
  int32_t expandedRow = -1;
  for (int64_t y = top; y < bottom; ++y) {
    const int32_t row = SourceRowOf(static_cast<int32_t>((y - target.y) / scale), aspect);
    uint32_t* to = dest.pixels + y * dest.stride + left;
    // Rows showing the same source row are adjacent, the aspect's doubled ones included, so
    // remembering the last one is enough.
    if (row == expandedRow) {
      // The rows of one block are copies of its first.
      std::memcpy(to, expanded, bytes);
      continue;
    }
    expand(source.pixels + row * source.stride, to, first, last, scale);
    expanded = to;
    expandedRow = row;
  }
}

void MagnifyToSize(PixelRows source, MutablePixelRows dest, int32_t width, int32_t height,
                   bool aspect, const MagnifyTarget& target) {
  if (source.width <= 0 || source.height <= 0) return;
  // One pointer for each shown row: a row doubled by the aspect is listed twice and no pixels are
  // copied.
  std::vector<const uint32_t*> rows(static_cast<std::size_t>(AspectRows(source.height, aspect)));
  for (std::size_t y = 0; y < rows.size(); ++y) {
    rows[y] = source.pixels + SourceRowOf(static_cast<int32_t>(y), aspect) * source.stride;
  }
  SharpBilinear({rows, source.width}, {dest.pixels, dest.width, dest.height, dest.stride},
                {target.x, target.y, width, height, target.clipLeft, target.clipTop,
                 target.clipRight, target.clipBottom});
}

}  // namespace velm
