// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A page: one 8-bit off-screen picture of 640 x 410 bytes with a 256-entry colour table.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace velm {

inline constexpr int32_t kPageWidth = 640;    // bytes (pixels) per row
inline constexpr int32_t kPictureRows = 400;  // rows of the visible picture
inline constexpr int32_t kPageRows = 410;     // rows stored (picture + 10)
inline constexpr std::size_t kPageBytes = 262'400;
inline constexpr std::size_t kRingBytes = 262'144;  // the circular part of a page
inline constexpr std::size_t kRingMask = kRingBytes - 1;
inline constexpr std::size_t kPictureBytes = 256'000;
inline constexpr uint8_t kColourBase = 10;  // colour number c is stored as c + 10

struct RGBQuad {
  uint8_t rgbBlue = 0;
  uint8_t rgbGreen = 0;
  uint8_t rgbRed = 0;
  uint8_t rgbReserved = 0;
  friend bool operator==(const RGBQuad&, const RGBQuad&) = default;
};

using ColorTable = std::array<RGBQuad, 256>;
using PagePixels = std::array<uint8_t, kPageBytes>;
using PageBytes = std::span<uint8_t, kPageBytes>;
using ConstPageBytes = std::span<const uint8_t, kPageBytes>;

// What a page bitmap handle stands for: the pixel bytes (rows from the top) and the colour table.
class Page {
 public:
  // All pixel bytes 0. Throws std::bad_alloc when the pixels cannot be had; CreatePage does not.
  Page();
  // Takes over `pixels`, which must not be null.
  explicit Page(std::unique_ptr<PagePixels> pixels);
  PageBytes bits() { return PageBytes(pixels_->data(), kPageBytes); }
  ConstPageBytes bits() const { return ConstPageBytes(pixels_->data(), kPageBytes); }
  ColorTable colorTable{};  // all black at creation

 private:
  std::unique_ptr<PagePixels> pixels_;
};

// Gives the pixel memory of a new page (contents unspecified), or nullptr when it cannot be had.
using PageAllocator = std::unique_ptr<PagePixels> (*)();
std::unique_ptr<PagePixels> AllocatePagePixels();

// Creates a page for a picture of width x height (a bitmap of height + 10 rows).
// Only 640 x 400 pages exist in this system; other sizes, and allocation failure, give nullptr.
// All 262,400 bytes of a new page are 0, the hidden rows and the margin included, so that
// nothing shown ever depends on what memory held before.
std::unique_ptr<Page> CreatePage(int32_t width, int32_t height,
                                 PageAllocator allocate = AllocatePagePixels);

// Sets the 262,144 ring bytes of a page to 0; the margin is not touched.
void ClearPage(PageBytes page);

}  // namespace velm
