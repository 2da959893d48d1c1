#include "graphics/page.h"

#include <algorithm>
#include <new>

namespace velm {

Page::Page() : pixels_(std::make_unique<std::array<uint8_t, kPageBytes>>()) {}

std::unique_ptr<Page> CreatePage(int32_t width, int32_t height) {
  if (width != kPageWidth || height != kPictureRows) return nullptr;
  std::unique_ptr<Page> page(new (std::nothrow) Page());
  return page;
}

void ClearPage(PageBytes page) { std::fill_n(page.begin(), kRingBytes, uint8_t{0}); }

}  // namespace velm
