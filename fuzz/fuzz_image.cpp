// SPDX-License-Identifier: GPL-3.0-or-later
// Bytes -> a stored image stream -> expansion and Draw at an offset taken from the input.

#include <cstring>
#include <memory>
#include <span>

#include "graphics/image.h"
#include "graphics/page.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  int32_t offset = 0;
  std::memcpy(&offset, data, sizeof offset);
  const std::span<const uint8_t> stored(data + 4, size - 4);

  velm::CImage image(stored);
  static std::unique_ptr<velm::Page> page = velm::CreatePage(640, 400);
  if (page) image.Draw(offset, page->bits());
  return 0;
}
