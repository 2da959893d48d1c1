// SPDX-License-Identifier: GPL-3.0-or-later
#include "graphics/sharp_bilinear.h"

#include <algorithm>
#include <cstring>

namespace velm {

namespace {

constexpr uint32_t kOpaque = 0xFF000000u;
constexpr int64_t kOne = 256;  // weights in 1/256

// Where one destination column (or row) takes its colour: from source pixel `first`, mixed
// with `second` by `weight` / 256.
struct Tap {
  int32_t first = 0;
  int32_t second = 0;
  int32_t weight = 0;
};

// Destination positions [from, to) of an axis of `size` pixels showing `source` pixels.
// Destination pixel d covers the source's [d, d + 1) * source / size. Within one source pixel
// it takes that pixel's colour; across the border of two it mixes them by how much of each it
// covers, so a picture magnified by at least 1 mixes one destination pixel per border at most.
std::vector<Tap> TapsFor(int32_t source, int32_t size, int32_t from, int32_t to) {
  std::vector<Tap> taps;
  taps.reserve(static_cast<std::size_t>(std::max(0, to - from)));
  const int64_t last = int64_t{source} - 1;
  for (int32_t d = from; d < to; ++d) {
    // In 1/size of a source pixel: the covered span [start, end).
    const int64_t start = int64_t{d} * source;
    const int64_t end = start + source;
    Tap tap;
    const int64_t first = std::min(last, start / size);
    const int64_t second = std::min(last, (end - 1) / size);
    tap.first = static_cast<int32_t>(first);
    tap.second = tap.first;
    if (second == first + 1) {
      // Shrinking pictures (a span over more than one border) take the first pixel alone.
      const int64_t weight = ((end - second * size) * kOne + source / 2) / source;
      if (weight >= kOne) {
        tap.first = static_cast<int32_t>(second);
        tap.second = tap.first;
      } else if (weight > 0) {
        tap.second = static_cast<int32_t>(second);
        tap.weight = static_cast<int32_t>(weight);
      }
    }
    taps.push_back(tap);
  }
  return taps;
}

// a and b mixed, b by weight / 256: red and blue in one product, green in another, rounded.
uint32_t Lerp(uint32_t a, uint32_t b, uint32_t weight) {
  const uint32_t keep = kOne - weight;
  const uint32_t redBlue =
      (((a & 0xFF00FFu) * keep + (b & 0xFF00FFu) * weight + 0x800080u) >> 8) & 0xFF00FFu;
  const uint32_t green = (((a & 0xFF00u) * keep + (b & 0xFF00u) * weight + 0x8000u) >> 8) & 0xFF00u;
  return redBlue | green;
}

uint32_t Mix(uint32_t a, uint32_t b, uint32_t c, uint32_t d, int32_t wx, int32_t wy) {
  const auto x = static_cast<uint32_t>(wx);
  if (wy == 0) return Lerp(a, b, x) | kOpaque;
  const auto y = static_cast<uint32_t>(wy);
  if (wx == 0) return Lerp(a, c, y) | kOpaque;
  return Lerp(Lerp(a, b, x), Lerp(c, d, x), y) | kOpaque;
}

}  // namespace

int32_t SharpBlockScale(int32_t sourceWidth, int32_t sourceHeight, int32_t width, int32_t height) {
  if (sourceWidth <= 0 || sourceHeight <= 0) return 1;
  return std::max(1, std::min(width / sourceWidth, height / sourceHeight));
}

SharpSize FitWithin(int32_t sourceWidth, int32_t sourceHeight, int32_t areaWidth,
                    int32_t areaHeight) {
  if (sourceWidth <= 0 || sourceHeight <= 0 || areaWidth <= 0 || areaHeight <= 0) return {};
  // Full width, unless that is too tall: then full height.
  const int64_t heightAtWidth = (int64_t{areaWidth} * sourceHeight + sourceWidth / 2) / sourceWidth;
  if (heightAtWidth <= areaHeight) {
    return {areaWidth, static_cast<int32_t>(std::max<int64_t>(1, heightAtWidth))};
  }
  const int64_t widthAtHeight =
      (int64_t{areaHeight} * sourceWidth + sourceHeight / 2) / sourceHeight;
  return {static_cast<int32_t>(std::clamp<int64_t>(widthAtHeight, 1, areaWidth)), areaHeight};
}

void SharpBilinear(SharpSource source, SharpDestination dest, const SharpTarget& target) {
  const auto sourceHeight = static_cast<int32_t>(source.rows.size());
  if (source.width <= 0 || sourceHeight <= 0 || target.width <= 0 || target.height <= 0) return;
  const int64_t left = std::max<int64_t>({target.clipLeft, target.x, 0});
  const int64_t right =
      std::min<int64_t>({target.clipRight, int64_t{target.x} + target.width, dest.width});
  const int64_t top = std::max<int64_t>({target.clipTop, target.y, 0});
  const int64_t bottom =
      std::min<int64_t>({target.clipBottom, int64_t{target.y} + target.height, dest.height});
  if (left >= right || top >= bottom) return;

  const std::vector<Tap> columns =
      TapsFor(source.width, target.width, static_cast<int32_t>(left - target.x),
              static_cast<int32_t>(right - target.x));
  const std::vector<Tap> rows =
      TapsFor(sourceHeight, target.height, static_cast<int32_t>(top - target.y),
              static_cast<int32_t>(bottom - target.y));
  const std::size_t bytes = static_cast<std::size_t>(right - left) * sizeof(uint32_t);
  const uint32_t* previous = nullptr;
  for (int64_t y = top; y < bottom; ++y) {
    const Tap& row = rows[static_cast<std::size_t>(y - top)];
    const uint32_t* upper = source.rows[static_cast<std::size_t>(row.first)];
    const uint32_t* lower = source.rows[static_cast<std::size_t>(row.second)];
    uint32_t* to = dest.pixels + y * dest.stride + left;
    // The rows inside one block are copies of the first.
    if (previous != nullptr && row.weight == 0 && y > top) {
      const Tap& above = rows[static_cast<std::size_t>(y - top - 1)];
      if (above.weight == 0 && source.rows[static_cast<std::size_t>(above.first)] == upper) {
        std::memcpy(to, previous, bytes);
        previous = to;
        continue;
      }
    }
    previous = to;
    for (const Tap& column : columns) {
      const uint32_t a = upper[column.first];
      if (column.weight == 0 && row.weight == 0) {
        *to++ = a | kOpaque;
        continue;
      }
      const uint32_t b = upper[column.second];
      const uint32_t c = lower[column.first];
      const uint32_t d = lower[column.second];
      // Most borders lie between pixels of one colour.
      *to++ = ((a ^ b) | (a ^ c) | (a ^ d)) & 0xFFFFFFu ? Mix(a, b, c, d, column.weight, row.weight)
                                                        : a | kOpaque;
    }
  }
}

std::vector<const uint32_t*> RowsOf(const uint32_t* pixels, int32_t height, std::ptrdiff_t stride) {
  std::vector<const uint32_t*> rows;
  rows.reserve(static_cast<std::size_t>(std::max(0, height)));
  for (int32_t y = 0; y < height; ++y) rows.push_back(pixels + y * stride);
  return rows;
}

}  // namespace velm
