// SPDX-License-Identifier: GPL-3.0-or-later
#include "authoring/png_files.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

#include "io/file_io.h"

namespace velm {
namespace {

// Encodes into memory; the file is written by the caller through an OutputFile, so that a
// failing write never removes what stood at the path (libpng's own file writer does).
std::string EncodePng(const void* pixels, int32_t width, int32_t height, uint32_t format, bool fast,
                      std::vector<uint8_t>& png, const void* colormap = nullptr,
                      uint32_t colormapEntries = 0) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = format;
  image.colormap_entries = colormapEntries;
  if (fast) image.flags |= PNG_IMAGE_FLAG_FAST;
  png.resize(PNG_IMAGE_PNG_SIZE_MAX(image));
  png_alloc_size_t size = png.size();
  const int ok = png_image_write_to_memory(&image, png.data(), &size, 0, pixels, 0, colormap);
  std::string error;
  if (ok) {
    png.resize(size);
  } else {
    error = std::string("cannot encode the PNG: ") + image.message;
    png.clear();
  }
  png_image_free(&image);
  return error;
}

std::string EncodeRgbPng(std::span<const uint32_t> pixels, int32_t width, int32_t height, bool fast,
                         std::vector<uint8_t>& png) {
  std::vector<uint8_t> rgb(pixels.size() * 3);
  uint8_t* out = rgb.data();
  for (uint32_t pixel : pixels) {
    out[0] = static_cast<uint8_t>(pixel >> 16);
    out[1] = static_cast<uint8_t>(pixel >> 8);
    out[2] = static_cast<uint8_t>(pixel);
    out += 3;
  }
  return EncodePng(rgb.data(), width, height, PNG_FORMAT_RGB, fast, png);
}

}  // namespace

std::string EncodeSurfacePng(const Surface& surface, bool fast, std::vector<uint8_t>& png) {
  if (surface.width() <= 0 || surface.height() <= 0) return "empty picture";
  if (fast) return EncodeFramePng(surface.pixels(), surface.width(), surface.height(), png);
  return EncodeRgbPng(surface.pixels(), surface.width(), surface.height(), false, png);
}

namespace {

// The colours of a picture and each pixel's number among them, in the order they first
// appear; at most 256.
class ColourNumbers {
 public:
  // False when the picture holds more than 256 colours.
  bool Build(std::span<const uint32_t> pixels, std::vector<uint8_t>& numbers) {
    numbers.resize(pixels.size());
    colours_.clear();
    used_.fill(0);
    // A direct-mapped cache in front of the table: a colour's slot holds its number once it
    // was seen. An empty slot holds a colour that does not belong there, so it never matches.
    for (std::size_t slot = 0; slot < kCacheSlots; ++slot) cacheKey_[slot] = slot == 0 ? 1 : 0;
    if (pixels.empty()) return true;
    // Runs of one colour are the rule: a block of eight pixels of the last colour costs a
    // few vector operations; the pixels of other blocks are looked up one by one.
    uint8_t* out = numbers.data();
    const uint32_t* in = pixels.data();
    const std::size_t n = pixels.size();
    uint32_t last = in[0];
    int lastNumber = Number(last);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint32_t differ = 0;
      for (std::size_t k = 0; k < 8; ++k) differ |= in[i + k] ^ last;
      if (differ == 0) {
        const uint64_t eight = 0x0101010101010101u * static_cast<uint8_t>(lastNumber);
        std::memcpy(out + i, &eight, 8);
        continue;
      }
      for (std::size_t k = i; k < i + 8; ++k) {
        if (in[k] != last) {
          last = in[k];
          if ((lastNumber = Number(last)) < 0) return false;
        }
        out[k] = static_cast<uint8_t>(lastNumber);
      }
    }
    for (; i < n; ++i) {
      if (in[i] != last) {
        last = in[i];
        if ((lastNumber = Number(last)) < 0) return false;
      }
      out[i] = static_cast<uint8_t>(lastNumber);
    }
    return true;
  }
  const std::vector<uint32_t>& colours() const { return colours_; }

 private:
  static constexpr std::size_t kSlots = 1024;       // a power of two, well above 256
  static constexpr std::size_t kCacheSlots = 4096;  // 12 bits of the colour's hash
  static std::size_t CacheSlot(uint32_t colour) { return (colour * 0x9E3779B1u) >> 20; }

  // The colour's number through the cache, given a new one when it has none; -1 past 256
  // colours.
  int Number(uint32_t colour) {
    const std::size_t slot = CacheSlot(colour);
    if (cacheKey_[slot] != colour) {
      const int number = NumberOf(colour);
      if (number < 0) return -1;
      cacheKey_[slot] = colour;
      cacheNumber_[slot] = static_cast<uint8_t>(number);
    }
    return cacheNumber_[slot];
  }

  // The colour's number, given a new one when it has none; -1 past 256 colours.
  int NumberOf(uint32_t colour) {
    std::size_t slot = (colour * 0x9E3779B1u) >> 22;
    while (used_[slot]) {
      if (keys_[slot] == colour) return numbers_[slot];
      slot = (slot + 1) & (kSlots - 1);
    }
    if (colours_.size() == 256) return -1;
    used_[slot] = 1;
    keys_[slot] = colour;
    numbers_[slot] = static_cast<uint8_t>(colours_.size());
    colours_.push_back(colour);
    return numbers_[slot];
  }

  std::array<uint8_t, kSlots> used_{};
  std::array<uint32_t, kSlots> keys_{};
  std::array<uint8_t, kSlots> numbers_{};
  std::array<uint32_t, kCacheSlots> cacheKey_{};
  std::array<uint8_t, kCacheSlots> cacheNumber_{};
  std::vector<uint32_t> colours_;
};

int BitsFor(std::size_t colours) {
  if (colours <= 2) return 1;
  if (colours <= 4) return 2;
  if (colours <= 16) return 4;
  return 8;
}

// Packs one row of colour numbers at `bits` a pixel, leftmost pixel in the high bits; the
// last byte is filled up with zeros.
void PackRow(const uint8_t* numbers, std::size_t width, int bits, uint8_t* out) {
  if (bits == 8) {
    std::memcpy(out, numbers, width);
    return;
  }
  const std::size_t perByte = static_cast<std::size_t>(8 / bits);
  const std::size_t whole = width / perByte;
  if (bits == 4) {
    for (std::size_t b = 0; b < whole; ++b) {
      out[b] = static_cast<uint8_t>(numbers[2 * b] << 4 | numbers[2 * b + 1]);
    }
  } else {
    for (std::size_t b = 0; b < whole; ++b) {
      uint8_t byte = 0;
      for (std::size_t k = 0; k < perByte; ++k) {
        byte = static_cast<uint8_t>(byte << bits | numbers[b * perByte + k]);
      }
      out[b] = byte;
    }
  }
  if (const std::size_t rest = width - whole * perByte; rest != 0) {
    uint8_t byte = 0;
    for (std::size_t k = 0; k < perByte; ++k) {
      byte = static_cast<uint8_t>(byte << bits | (k < rest ? numbers[whole * perByte + k] : 0));
    }
    out[whole] = byte;
  }
}

struct PngSink {
  std::vector<uint8_t>* out;
  std::string error;
};

void AppendBytes(png_structp png, png_bytep data, png_size_t size) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  bool failed = false;
  try {
    sink->out->insert(sink->out->end(), data, data + size);
  } catch (const std::bad_alloc&) {
    failed = true;
  }
  if (failed) png_error(png, "not enough memory");
}

void NoFlush(png_structp) {}

void KeepError(png_structp png, png_const_charp message) {
  static_cast<PngSink*>(png_get_error_ptr(png))->error = message;
  png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

// A picture of colour numbers, ready for libpng: its palette and a row buffer at its depth.
struct PaletteImage {
  const std::vector<uint8_t>& numbers;
  int32_t width;
  int32_t height;
  int bits;
  std::vector<png_color> palette;
  std::vector<uint8_t> row;
};

// Every libpng call of a palette PNG; a failure jumps back to the caller's setjmp. At zlib's
// fastest level and without row filters, which only cost time on pictures of few colours.
void WritePaletteImage(png_structp writer, png_infop info, PaletteImage& image) {
  png_set_IHDR(writer, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), image.bits, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(writer, info, image.palette.data(), static_cast<int>(image.palette.size()));
  png_set_compression_level(writer, 1);
  png_set_filter(writer, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_write_info(writer, info);
  const auto w = static_cast<std::size_t>(image.width);
  for (int32_t y = 0; y < image.height; ++y) {
    PackRow(image.numbers.data() + static_cast<std::size_t>(y) * w, w, image.bits,
            image.row.data());
    png_write_row(writer, image.row.data());
  }
  png_write_end(writer, info);
}

std::string EncodeFailure(const PngSink& sink) {
  std::string message = "cannot encode the PNG: ";
  message += sink.error;
  return message;
}

PaletteImage MakePaletteImage(const std::vector<uint8_t>& numbers,
                              const std::vector<uint32_t>& colours, int32_t width, int32_t height) {
  const int bits = BitsFor(colours.size());
  PaletteImage image{numbers,
                     width,
                     height,
                     bits,
                     std::vector<png_color>(colours.size()),
                     std::vector<uint8_t>((static_cast<std::size_t>(width) * bits + 7) / 8)};
  for (std::size_t i = 0; i < colours.size(); ++i) {
    image.palette[i] = {static_cast<png_byte>(colours[i] >> 16),
                        static_cast<png_byte>(colours[i] >> 8), static_cast<png_byte>(colours[i])};
  }
  return image;
}

// Holds only what a longjmp leaves intact; the image is made before.
std::string EncodePalettePng(PaletteImage& image, std::vector<uint8_t>& png) {
  png.clear();
  png.reserve(image.numbers.size() / 4 + 1024);
  PngSink sink{&png, {}};
  png_structp writer =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, KeepError, IgnoreWarning);
  png_infop info = writer ? png_create_info_struct(writer) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&writer, nullptr);
    return "cannot encode the PNG: not enough memory";
  }
  if (setjmp(png_jmpbuf(writer))) {
    png_destroy_write_struct(&writer, &info);
    png.clear();
    return EncodeFailure(sink);
  }
  png_set_write_fn(writer, &sink, AppendBytes, NoFlush);
  WritePaletteImage(writer, info, image);
  png_destroy_write_struct(&writer, &info);
  return {};
}

}  // namespace

std::string EncodeFramePng(std::span<const uint32_t> pixels, int32_t width, int32_t height,
                           std::vector<uint8_t>& png) {
  if (width <= 0 || height <= 0 ||
      pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    return "picture size does not match its pixels";
  }
  std::vector<uint8_t> numbers;
  ColourNumbers index;
  if (index.Build(pixels, numbers)) {
    PaletteImage image = MakePaletteImage(numbers, index.colours(), width, height);
    return EncodePalettePng(image, png);
  }
  return EncodeRgbPng(pixels, width, height, /*fast=*/true, png);
}

std::string WriteSurfacePng(const std::string& path, const Surface& surface, bool fast) {
  std::vector<uint8_t> png;
  if (std::string error = EncodeSurfacePng(surface, fast, png); !error.empty()) {
    return "cannot write " + path + ": " + error;
  }
  return WriteOutputFile(path, png);
}

std::string EncodeRgbaPng(std::span<const uint8_t> rgba, int32_t width, int32_t height,
                          std::vector<uint8_t>& png) {
  if (width <= 0 || height <= 0 ||
      rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
    return "picture size does not match its pixels";
  }
  return EncodePng(rgba.data(), width, height, PNG_FORMAT_RGBA, false, png);
}

std::string EncodeIndexedPng(std::span<const uint8_t> indices, int32_t width, int32_t height,
                             std::span<const std::array<uint8_t, 4>> colormap,
                             std::vector<uint8_t>& png) {
  if (width <= 0 || height <= 0 ||
      indices.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) ||
      colormap.empty() || colormap.size() > 256) {
    return "picture size does not match its pixels";
  }
  return EncodePng(indices.data(), width, height, PNG_FORMAT_RGBA_COLORMAP, false, png,
                   colormap.data(), static_cast<uint32_t>(colormap.size()));
}

std::string WriteRgbaPng(const std::string& path, std::span<const uint8_t> rgba, int32_t width,
                         int32_t height) {
  std::vector<uint8_t> png;
  if (std::string error = EncodeRgbaPng(rgba, width, height, png); !error.empty()) {
    return "cannot write " + path + ": " + error;
  }
  return WriteOutputFile(path, png);
}

}  // namespace velm
