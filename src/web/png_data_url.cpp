// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/png_data_url.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace velm {
namespace {

// Builds a PNG file in memory from a surface and turns it into base64 text for a URL.
// EncodeSurfacePng lays out the raw rows, StoredZlib wraps them without compressing, and PutChunk
// frames each part with its length and checksum. SurfacePngDataUrl passes the result through
// Base64. The only shared data is this table, computed at compile time for Crc32.
constexpr std::array<uint32_t, 256> kCrcTable = [] {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    // Each step shifts out the low bit and folds in the reflected polynomial if that bit was set.
    // Entry 128 shifts down to 1 in seven steps, and the eighth makes it 0xEDB88320.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}();

uint32_t Crc32(std::span<const uint8_t> bytes) {
  uint32_t c = 0xFFFFFFFFu;
  for (const uint8_t b : bytes) c = kCrcTable[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// The sum `a` starts at 1, so empty input gives 1. The single byte 97 makes both sums 98, hence
// 0x00620062.
uint32_t Adler32(std::span<const uint8_t> bytes) {
  constexpr uint32_t kMod = 65521;
  uint32_t a = 1;
  uint32_t b = 0;
  // 5552 bytes at a time cannot overflow 32 bits before the reduction.
  for (std::size_t start = 0; start < bytes.size(); start += 5552) {
    for (const uint8_t byte :
         bytes.subspan(start, std::min<std::size_t>(5552, bytes.size() - start))) {
      a += byte;
      b += a;
    }
    a %= kMod;
    b %= kMod;
  }
  return (b << 16) | a;
}

void PutBigEndian(std::vector<uint8_t>& out, uint32_t value) {
  // The highest byte goes first: 258 is written as 0, 0, 1, 2.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void PutChunk(std::vector<uint8_t>& out, std::string_view type, std::span<const uint8_t> data) {
  PutBigEndian(out, static_cast<uint32_t>(data.size()));
  // Taken after the length is written, because the checksum covers the type and the data but not
  // the length.
  const std::size_t typeAt = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  PutBigEndian(out, Crc32(std::span(out).subspan(typeAt)));
}

// A zlib stream of stored deflate blocks.
std::vector<uint8_t> StoredZlib(std::span<const uint8_t> raw) {
  constexpr std::size_t kMaxBlock = 65535;
  std::vector<uint8_t> out = {0x78, 0x01};
  std::size_t at = 0;
  // The body runs once even for empty input, since a deflate stream needs a final block.
  do {
    const std::size_t n = std::min(kMaxBlock, raw.size() - at);
    const bool last = at + n == raw.size();
    // This byte is 1 on the last block only. The length follows, low byte first, then its
    // complement: 70000 bytes make blocks of 65535 and 4465.
    out.push_back(last ? 1 : 0);
    out.push_back(static_cast<uint8_t>(n));
    out.push_back(static_cast<uint8_t>(n >> 8));
    out.push_back(static_cast<uint8_t>(~n));
    out.push_back(static_cast<uint8_t>(~n >> 8));
    out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
               raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  } while (at < raw.size());
  // The checksum is of the raw bytes, without the block headers, and is big-endian unlike the
  // block lengths.
  PutBigEndian(out, Adler32(raw));
  return out;
}

}  // namespace

std::vector<uint8_t> EncodeSurfacePng(const Surface& surface) {
  const auto width = static_cast<uint32_t>(surface.width());
  const auto height = static_cast<uint32_t>(surface.height());
  // Each row: filter type 0, then red, green, blue of every pixel.
  std::vector<uint8_t> raw;
  // One filter byte and three colour bytes a pixel: 2 by 3 pixels take 3 * 7 = 21 bytes.
  raw.reserve(static_cast<std::size_t>(height) * (1 + 3 * std::size_t{width}));
  for (int32_t y = 0; y < surface.height(); ++y) {
    raw.push_back(0);
    const uint32_t* row = surface.row(y);
    for (uint32_t x = 0; x < width; ++x) {
      // The pixel's top byte is dropped: 0x00FF8000 gives 255, 128, 0.
      raw.push_back(static_cast<uint8_t>(row[x] >> 16));
      raw.push_back(static_cast<uint8_t>(row[x] >> 8));
      raw.push_back(static_cast<uint8_t>(row[x]));
    }
  }

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  PutBigEndian(header, width);
  PutBigEndian(header, height);
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, no interlace
  // The header chunk must come first and the empty IEND last.
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", StoredZlib(raw));
  PutChunk(png, "IEND", {});
  return png;
}

std::string Base64(std::span<const uint8_t> bytes) {
  static constexpr std::string_view kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Every started group of three takes four characters: 4 bytes give 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    uint32_t group = uint32_t{bytes[i]} << 16;
    if (n > 1) group |= uint32_t{bytes[i + 1]} << 8;
    if (n > 2) group |= bytes[i + 2];
    for (std::size_t k = 0; k < 4; ++k) {
      // A group of n bytes fills n + 1 digits and the rest is padding: the single byte 77 gives
      // "TQ==".
      out.push_back(k <= n ? kDigits[(group >> (18 - 6 * k)) & 63] : '=');
    }
  }
  return out;
}

std::string SurfacePngDataUrl(const Surface& surface) {
  return "data:image/png;base64," + Base64(EncodeSurfacePng(surface));
}

}  // namespace velm
