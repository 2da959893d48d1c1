// SPDX-License-Identifier: GPL-3.0-or-later
#include "graphics/page_ops.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "graphics/clip.h"

namespace velm {
namespace {

constexpr int32_t kRingUnits = static_cast<int32_t>(kRingBytes / 16);

// Rotations whose smaller side fits here need no memory from the heap.
constexpr std::size_t kStackScratchBytes = 16 * 1024;

// Exchanges the n bytes at a with the n bytes at b (the two ranges do not overlap).
void SwapRanges(uint8_t* a, uint8_t* b, std::size_t n, std::span<uint8_t> scratch) {
  for (std::size_t done = 0; done < n; done += scratch.size()) {
    const std::size_t chunk = std::min(scratch.size(), n - done);
    std::memcpy(scratch.data(), a + done, chunk);
    std::memcpy(a + done, b + done, chunk);
    std::memcpy(b + done, scratch.data(), chunk);
  }
}

}  // namespace

void RotateBytes(std::span<uint8_t> bytes, std::size_t shift, std::span<uint8_t> scratch) {
  if (bytes.empty()) return;
  uint8_t* first = bytes.data();
  uint8_t* middle = first + shift % bytes.size();
  uint8_t* last = first + bytes.size();
  if (scratch.empty()) {
    std::rotate(first, middle, last);
    return;
  }
  // While both sides are larger than the scratch, the smaller side is swapped into its final
  // place (every swap settles as many bytes as it moves); then the smaller side is parked in
  // the scratch around one block move of the rest.
  while (first != middle && middle != last) {
    const auto a = static_cast<std::size_t>(middle - first);
    const auto b = static_cast<std::size_t>(last - middle);
    if (a <= scratch.size()) {
      std::memcpy(scratch.data(), first, a);
      std::memmove(first, middle, b);
      std::memcpy(first + b, scratch.data(), a);
      return;
    }
    if (b <= scratch.size()) {
      std::memcpy(scratch.data(), middle, b);
      std::memmove(first + b, first, a);
      std::memcpy(first, scratch.data(), b);
      return;
    }
    if (a <= b) {
      SwapRanges(first, middle, a, scratch);
      first = middle;
      middle += a;
    } else {
      SwapRanges(middle - b, middle, b, scratch);
      last = middle;
      middle -= b;
    }
  }
}

void CopyPage(ConstPageBytes source, PageBytes destination) {
  if (source.data() == destination.data()) return;
  std::memcpy(destination.data(), source.data(), kRingBytes);
}

void RotatePage(int32_t amount, PageBytes page) {
  const int32_t units = amount % kRingUnits;
  if (units == 0) return;
  const auto shift = static_cast<std::size_t>(units > 0 ? units : units + kRingUnits) * 16;
  const std::span<uint8_t> ring = page.first<kRingBytes>();
  const std::size_t smaller = std::min(shift, kRingBytes - shift);

  std::array<uint8_t, kStackScratchBytes> stack;
  std::unique_ptr<uint8_t[]> heap;
  if (smaller > stack.size()) heap.reset(new (std::nothrow) uint8_t[smaller]);
  // Without the heap buffer the rotation still completes, by block swaps through the stack.
  const std::span<uint8_t> scratch =
      heap ? std::span<uint8_t>(heap.get(), smaller) : std::span<uint8_t>(stack);
  RotateBytes(ring, shift, scratch);
}

void CopyPageRect(Point destination, Rect source, PageBytes page) {
  int64_t sx = source.left, dx = destination.x;
  int64_t width = int64_t{source.right} - source.left + 1;
  int64_t sy = source.top, dy = destination.y;
  int64_t rows = int64_t{source.bottom} - source.top + 1;
  if (!ClipTogether(sx, kPageWidth, dx, kPageWidth, width) ||
      !ClipTogether(sy, kPageRows, dy, kPageRows, rows)) {
    return;
  }

  uint8_t* base = page.data();
  auto copyRow = [&](int64_t i) {
    std::memmove(base + (dy + i) * kPageWidth + dx, base + (sy + i) * kPageWidth + sx,
                 static_cast<std::size_t>(width));
  };
  // A source that starts after its destination is copied from the top, otherwise from the
  // bottom, so that rows overlapping vertically are read before they are overwritten.
  if (sy * kPageWidth + sx > dy * kPageWidth + dx) {
    for (int64_t i = 0; i < rows; ++i) copyRow(i);
  } else {
    for (int64_t i = rows - 1; i >= 0; --i) copyRow(i);
  }
}

}  // namespace velm
