// SPDX-License-Identifier: GPL-3.0-or-later
// Checks a picture that the player showed filled (sharp bilinear) against the render of the
// same moment: sharp_compare RENDER.ppm SHOWN.ppm
// SHOWN must be RENDER magnified to SHOWN's size by the sharp bilinear rule, pixel for pixel;
// and, checked on its own, every pixel inside a block is one of RENDER's
// colours, every other one lies between the colours of the neighbours it mixes. Both images
// are binary PPM (P6, maxval 255). Exit 0 when all holds, 1 when not, 64 on bad input.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "graphics/sharp_bilinear.h"
#include "support/sharp_sampling.h"

namespace {

struct Image {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB
  uint32_t at(int32_t x, int32_t y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
};

// The next header field; comments run from '#' to the line's end.
template <typename T>
bool ReadField(std::istream& in, T& value) {
  in >> std::ws;
  while (in.peek() == '#') {
    std::string comment;
    std::getline(in, comment);
    in >> std::ws;
  }
  return static_cast<bool>(in >> value);
}

bool ReadPpm(const char* path, Image& image) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  if (!ReadField(in, magic) || !ReadField(in, image.width) || !ReadField(in, image.height) ||
      !ReadField(in, maxval)) {
    return false;
  }
  in.get();
  if (!in || magic != "P6" || maxval != 255 || image.width <= 0 || image.height <= 0 ||
      image.width > 16384 || image.height > 16384) {
    return false;
  }
  std::vector<unsigned char> bytes(static_cast<std::size_t>(image.width) * image.height * 3);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!in) return false;
  image.pixels.resize(bytes.size() / 3);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    image.pixels[i] =
        uint32_t{bytes[3 * i]} << 16 | uint32_t{bytes[3 * i + 1]} << 8 | bytes[3 * i + 2];
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Image render;
  Image shown;
  if (argc != 3 || !ReadPpm(argv[1], render) || !ReadPpm(argv[2], shown)) {
    std::fprintf(stderr, "usage: sharp_compare RENDER.ppm SHOWN.ppm (binary PPM)\n");
    return 64;
  }
  // The rule, applied to the render.
  const std::vector<const uint32_t*> rows =
      velm::RowsOf(render.pixels.data(), render.height, render.width);
  std::vector<uint32_t> expected(shown.pixels.size());
  velm::SharpBilinear({rows, render.width},
                      {expected.data(), shown.width, shown.height, shown.width},
                      {0, 0, shown.width, shown.height, 0, 0, shown.width, shown.height});
  std::size_t differing = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    differing += (expected[i] & 0xFFFFFFu) != shown.pixels[i] ? 1 : 0;
  }

  // The structure, on its own.
  const std::set<uint32_t> palette(render.pixels.begin(), render.pixels.end());
  const int32_t block =
      velm::SharpBlockScale(render.width, render.height, shown.width, shown.height);
  std::set<uint32_t> inside;
  std::size_t strayInside = 0;
  std::size_t strayMixed = 0;
  std::size_t mixed = 0;
  for (int32_t y = 0; y < shown.height; ++y) {
    const velm::test::AxisSample row = velm::test::SampleOf(y, render.height, shown.height);
    for (int32_t x = 0; x < shown.width; ++x) {
      const velm::test::AxisSample column = velm::test::SampleOf(x, render.width, shown.width);
      const uint32_t pixel = shown.at(x, y);
      if (!row.straddles && !column.straddles) {
        inside.insert(pixel);
        strayInside += pixel != render.at(column.pixel, row.pixel) ? 1 : 0;
      } else {
        ++mixed;
        strayMixed += velm::test::MixesOnlyNeighbours(pixel, render, column, row) ? 0 : 1;
      }
    }
  }
  std::printf(
      "%d x %d from %d x %d (blocks of %d): %zu pixels differ from the rule; %zu colours "
      "inside the blocks (the render has %zu), %zu not the block's own; %zu border pixels, "
      "%zu not between their neighbours\n",
      shown.width, shown.height, render.width, render.height, block, differing, inside.size(),
      palette.size(), strayInside, mixed, strayMixed);
  const bool good = differing == 0 && strayInside == 0 && strayMixed == 0 && inside == palette;
  return good ? 0 : 1;
}
