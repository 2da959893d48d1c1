// SPDX-License-Identifier: GPL-3.0-or-later
#include "graphics/page.h"

#include <algorithm>
#include <new>

namespace velm {

// Gets page memory zeroed by one of two paths: make_unique value-initialises it here, while
// CreatePage fills what its allocator returns.
Page::Page() : pixels_(std::make_unique<PagePixels>()) {}

Page::Page(std::unique_ptr<PagePixels> pixels) : pixels_(std::move(pixels)) {}

std::unique_ptr<PagePixels> AllocatePagePixels() {
  // Default-initialised, so the bytes are indeterminate until CreatePage fills them.
  return std::unique_ptr<PagePixels>(new (std::nothrow) PagePixels);
}

std::unique_ptr<Page> CreatePage(int32_t width, int32_t height, PageAllocator allocate) {
  if (width != kPageWidth || height != kPictureRows || allocate == nullptr) return nullptr;
  std::unique_ptr<PagePixels> pixels = allocate();
  if (!pixels) return nullptr;
  pixels->fill(0);
  // If this allocation fails, `pixels` was not moved from and frees its memory on return.
  return std::unique_ptr<Page>(new (std::nothrow) Page(std::move(pixels)));
}

// Stops 256 bytes short of the page end, inside row 409.
void ClearPage(PageBytes page) { std::fill_n(page.begin(), kRingBytes, uint8_t{0}); }

}  // namespace velm
