// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Operations on whole pages and on rectangles of a page.

#include <cstddef>
#include <cstdint>
#include <span>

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
// The temporary buffer holds the smaller side of the rotation, at most |amount| x 16 bytes
// after the reduction; up to 16 KiB of it is on the stack. When the heap cannot give a
// larger one, the rotation is done by block swaps through the stack buffer: it never fails.
void RotatePage(int32_t amount, PageBytes page);

// Rotates `bytes` so that the byte at `shift` (modulo the size) comes first. `scratch` is the
// temporary memory: a scratch that holds the smaller side gives one block move; a smaller one
// gives block swaps through it; without one, the bytes are rotated in place.
void RotateBytes(std::span<uint8_t> bytes, std::size_t shift, std::span<uint8_t> scratch);

// Copies the source rectangle (inclusive right and bottom) to the destination point, row by
// row, in the order that makes overlapping copies safe. Only the part of both rectangles
// that lies inside the page (columns 0-639, rows 0-409) is copied: source and destination are
// cut alike, so what is copied keeps its place, and nothing outside the 262,400 bytes is read
// or written. A rectangle whose right lies left of its left, or whose bottom lies above its
// top, copies nothing.
void CopyPageRect(Point destination, Rect source, PageBytes page);

}  // namespace velm
