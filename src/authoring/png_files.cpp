// SPDX-License-Identifier: GPL-3.0-or-later
#include "authoring/png_files.h"

#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <memory>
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
  // The rows of a picture of at most 16 colours as PNG stores them at 4 bits a pixel, each
  // behind its filter byte (0: none), made in one pass; false when it holds more colours.
  bool BuildNibbleRows(std::span<const uint32_t> pixels, int32_t width, int32_t height,
                       std::vector<uint8_t>& rows) {
    Clear();
    const auto w = static_cast<std::size_t>(width);
    const std::size_t rowBytes = (w + 1) / 2;
    rows.resize((rowBytes + 1) * static_cast<std::size_t>(height));
    if (pixels.empty()) return true;
    uint32_t last = pixels[0];
    int lastNumber = Number(last);
    auto numberOf = [&](uint32_t pixel) {
      if (pixel != last) {
        last = pixel;
        lastNumber = Number(pixel);  // past 16 colours, found at the end of the block
      }
      return static_cast<uint8_t>(lastNumber);
    };
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
      const uint32_t* in = pixels.data() + y * w;
      uint8_t* out = rows.data() + y * (rowBytes + 1);
      *out++ = 0;
      std::size_t x = 0;
      for (; x + 8 <= w; x += 8, out += 4) {
        uint32_t differ = 0;
        for (std::size_t k = 0; k < 8; ++k) differ |= in[x + k] ^ last;
        if (differ == 0) {
          const uint32_t four = 0x11111111u * static_cast<uint8_t>(lastNumber);
          std::memcpy(out, &four, 4);
          continue;
        }
        for (std::size_t k = 0; k < 4; ++k) {
          const uint8_t high = numberOf(in[x + 2 * k]);
          out[k] = static_cast<uint8_t>(high << 4 | numberOf(in[x + 2 * k + 1]));
        }
        if (colours_.size() > 16) return false;
      }
      for (; x + 2 <= w; x += 2) {
        const uint8_t high = numberOf(in[x]);
        *out++ = static_cast<uint8_t>(high << 4 | numberOf(in[x + 1]));
      }
      if (x < w) *out = static_cast<uint8_t>(numberOf(in[x]) << 4);
      if (colours_.size() > 16) return false;
    }
    return true;
  }

  // False when the picture holds more than 256 colours.
  bool Build(std::span<const uint32_t> pixels, std::vector<uint8_t>& numbers) {
    numbers.resize(pixels.size());
    Clear();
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
  void Clear() {
    colours_.clear();
    used_.fill(0);
    // A direct-mapped cache in front of the table: a colour's slot holds its number once it
    // was seen. An empty slot holds a colour that does not belong there, so it never matches.
    for (std::size_t slot = 0; slot < kCacheSlots; ++slot) cacheKey_[slot] = slot == 0 ? 1 : 0;
  }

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

void PutBigEndian(uint32_t value, uint8_t* out) {
  out[0] = static_cast<uint8_t>(value >> 24);
  out[1] = static_cast<uint8_t>(value >> 16);
  out[2] = static_cast<uint8_t>(value >> 8);
  out[3] = static_cast<uint8_t>(value);
}

// Ends the chunk whose length and type stand at `start`: its length and its CRC, which
// covers the type and the data.
void CloseChunk(std::vector<uint8_t>& png, std::size_t start) {
  const std::size_t dataSize = png.size() - start - 8;
  PutBigEndian(static_cast<uint32_t>(dataSize), png.data() + start);
  const uint32_t crc = libdeflate_crc32(0, png.data() + start + 4, dataSize + 4);
  png.resize(png.size() + 4);
  PutBigEndian(crc, png.data() + png.size() - 4);
}

std::size_t OpenChunk(std::vector<uint8_t>& png, const char (&type)[5]) {
  const std::size_t start = png.size();
  png.resize(start + 8);
  std::memcpy(png.data() + start + 4, type, 4);
  return start;
}

void AppendHeader(std::vector<uint8_t>& png, int32_t width, int32_t height, int bits) {
  static constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  png.insert(png.end(), std::begin(kSignature), std::end(kSignature));
  const std::size_t ihdr = OpenChunk(png, "IHDR");
  png.resize(png.size() + 13);
  uint8_t* fields = png.data() + ihdr + 8;
  PutBigEndian(static_cast<uint32_t>(width), fields);
  PutBigEndian(static_cast<uint32_t>(height), fields + 4);
  fields[8] = static_cast<uint8_t>(bits);
  fields[9] = 3;  // colour type: palette; compression, filter method and interlace all 0
  CloseChunk(png, ihdr);
}

void AppendPalette(std::vector<uint8_t>& png, const std::vector<uint32_t>& colours) {
  const std::size_t plte = OpenChunk(png, "PLTE");
  for (uint32_t colour : colours) {
    png.push_back(static_cast<uint8_t>(colour >> 16));
    png.push_back(static_cast<uint8_t>(colour >> 8));
    png.push_back(static_cast<uint8_t>(colour));
  }
  CloseChunk(png, plte);
}

// The image data as PNG stores it: each row packed at `bits` a pixel behind its filter byte
// (0: none; row filters only cost time on pictures of few colours).
void PackRows(const std::vector<uint8_t>& numbers, int32_t width, int32_t height, int bits,
              std::vector<uint8_t>& rows) {
  const auto w = static_cast<std::size_t>(width);
  const std::size_t rowBytes = (w * static_cast<std::size_t>(bits) + 7) / 8;
  rows.resize((rowBytes + 1) * static_cast<std::size_t>(height));
  for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
    uint8_t* row = rows.data() + y * (rowBytes + 1);
    row[0] = 0;
    PackRow(numbers.data() + y * w, w, bits, row + 1);
  }
}

struct FreeCompressor {
  void operator()(libdeflate_compressor* compressor) const {
    libdeflate_free_compressor(compressor);
  }
};

}  // namespace

struct FramePngEncoder::Scratch {
  ColourNumbers index;
  std::vector<uint8_t> numbers;
  std::vector<uint8_t> rows;
  // libdeflate's fastest level compresses the rows in one call, several times faster than
  // zlib's stream at its fastest.
  std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor{libdeflate_alloc_compressor(1)};

  std::string Encode(std::span<const uint32_t> pixels, int32_t width, int32_t height,
                     std::vector<uint8_t>& png) {
    // Most frames: 5 to 16 colours, numbered and packed in one pass.
    if (index.BuildNibbleRows(pixels, width, height, rows) && index.colours().size() > 4) {
      return WritePalettePng(width, height, 4, png);
    }
    if (!index.Build(pixels, numbers)) return EncodeRgbPng(pixels, width, height, true, png);
    const int bits = BitsFor(index.colours().size());
    PackRows(numbers, width, height, bits, rows);
    return WritePalettePng(width, height, bits, png);
  }

  // A palette PNG of the packed rows, written directly.
  std::string WritePalettePng(int32_t width, int32_t height, int bits, std::vector<uint8_t>& png) {
    if (compressor == nullptr) return "cannot encode the PNG: not enough memory";
    const std::vector<uint32_t>& colours = index.colours();
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), rows.size());
    png.clear();
    png.reserve(bound + 3 * colours.size() + 128);
    AppendHeader(png, width, height, bits);
    AppendPalette(png, colours);
    const std::size_t idat = OpenChunk(png, "IDAT");
    png.resize(png.size() + bound);
    const std::size_t size = libdeflate_zlib_compress(compressor.get(), rows.data(), rows.size(),
                                                      png.data() + idat + 8, bound);
    if (size == 0) {
      png.clear();
      return "cannot encode the PNG: the compressed rows do not fit";
    }
    png.resize(idat + 8 + size);
    CloseChunk(png, idat);
    CloseChunk(png, OpenChunk(png, "IEND"));
    return {};
  }
};

FramePngEncoder::FramePngEncoder() : scratch_(std::make_unique<Scratch>()) {}
FramePngEncoder::~FramePngEncoder() = default;

std::string FramePngEncoder::Encode(std::span<const uint32_t> pixels, int32_t width, int32_t height,
                                    std::vector<uint8_t>& png) {
  if (width <= 0 || height <= 0 ||
      pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    return "picture size does not match its pixels";
  }
  try {
    return scratch_->Encode(pixels, width, height, png);
  } catch (const std::bad_alloc&) {
    png.clear();
    return "cannot encode the PNG: not enough memory";
  }
}

std::string EncodeFramePng(std::span<const uint32_t> pixels, int32_t width, int32_t height,
                           std::vector<uint8_t>& png) {
  FramePngEncoder encoder;
  return encoder.Encode(pixels, width, height, png);
}

FrameToPng MakeFramePngWriter() {
  auto encoder = std::make_shared<FramePngEncoder>();
  return
      [encoder](std::span<const uint32_t> pixels, int32_t width, int32_t height,
                std::vector<uint8_t>& png) { return encoder->Encode(pixels, width, height, png); };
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
