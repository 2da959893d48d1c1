#pragma once
// Operations on whole pages and on rectangles of a page.

#include <cstdint>

#include "graphics/page.h"

namespace velm {

struct Point {
  int32_t x = 0;
  int32_t y = 0;
};

struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Copies the 262,144 ring bytes of source onto destination; the margin is not copied.
void CopyPage(ConstPageBytes source, PageBytes destination);

// Rotates the ring by `amount` units of 16 bytes: afterwards ring byte p holds what was at
// (p + 16 * amount) mod 262,144. Amounts beyond a whole turn (16,384 units) are reduced first.
// Takes no memory from the heap, so it cannot fail.
void RotatePage(int32_t amount, PageBytes page);

// Copies the source rectangle (inclusive right and bottom) to the destination point, row by
// row, in the order that makes overlapping copies safe. Only the part of both rectangles
// that lies inside the page (columns 0-639, rows 0-409) is copied: source and destination are
// cut alike, so what is copied keeps its place, and nothing outside the 262,400 bytes is read
// or written. A rectangle whose right lies left of its left, or whose bottom lies above its
// top, copies nothing.
void CopyPageRect(Point destination, Rect source, PageBytes page);

}  // namespace velm
