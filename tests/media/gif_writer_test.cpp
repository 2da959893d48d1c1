// SPDX-License-Identifier: GPL-3.0-or-later
// The GIF writer's files read back by libavformat and libavcodec: every pixel of every frame
// and its time.

#include "media/gif_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "media/video_reader.h"

namespace velm {
namespace {

namespace fs = std::filesystem;

// Paints short animations, encodes them with GifWriter, reads the file back through VideoReader
// and compares each decoded picture with the painted one. A GifCase pairs a size and frame count
// with a painter, and the painters depend only on their arguments, so the kept frames serve as the
// expected result. The writer's output is collected after each Show and once more after Finish,
// and only the joined bytes form the file.
struct Frame {
  int64_t hundredths;
  std::vector<uint32_t> pixels;
};

// A small generator of the same numbers each run.
uint32_t Next(uint32_t& state) {
  // Unsigned arithmetic wraps at 32 bits. The low bits of such a generator repeat soonest, so the
  // shift drops eight of them.
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

using Painter = void (*)(std::vector<uint32_t>& pixels, int32_t width, int frame);

// Colours of a 16-colour picture in blocks; each frame moves a block.
void PaintBlocks(std::vector<uint32_t>& pixels, int32_t width, int frame) {
  const int32_t height = static_cast<int32_t>(pixels.size()) / width;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      pixels[y * width + x] = 0x111111u * static_cast<uint32_t>(((x / 8) + (y / 8)) % 16);
    }
  }
  for (int32_t y = 5; y < std::min(height, 17); ++y) {
    for (int32_t x = 3 * frame; x < std::min(width, 3 * frame + 10); ++x) {
      // This colour is no multiple of 0x111111, so the block differs from the background wherever
      // it stands.
      pixels[y * width + x] = 0xFF2000;
    }
  }
}

// 256 colours in noise: the code table fills and starts again, codes reach 12 bits.
void PaintNoise(std::vector<uint32_t>& pixels, int32_t, int frame) {
  uint32_t state = static_cast<uint32_t>(frame) + 7;
  // The product is taken before the XOR: 0x12 gives 0x121212, then 0x12B212. Each of the 256
  // values keeps a colour of its own.
  for (uint32_t& p : pixels) p = (Next(state) & 0xFF) * 0x010101u ^ 0x00A000u;
}

// Two colours, changing in one corner only.
void PaintTwoColours(std::vector<uint32_t>& pixels, int32_t width, int frame) {
  std::fill(pixels.begin(), pixels.end(), 0xFFFFFFu);
  // The last column of the last row but one: at 33 x 9 the index is 263, row 7, column 32.
  if (frame % 2 == 1) pixels[pixels.size() - 1 - static_cast<std::size_t>(width)] = 0;
}

// One colour in every frame but a new one each time.
void PaintPlain(std::vector<uint32_t>& pixels, int32_t, int frame) {
  std::fill(pixels.begin(), pixels.end(), 0x102030u * static_cast<uint32_t>(frame + 1));
}

// The same picture again: its frame stores a pixel as it was.
void PaintUnchanging(std::vector<uint32_t>& pixels, int32_t width, int) {
  PaintBlocks(pixels, width, 0);
}

struct GifCase {
  const char* name;
  int32_t width;
  int32_t height;
  int frames;
  Painter paint;
};

// GoogleTest finds this by argument type and prints the name instead of the struct's raw bytes.
void PrintTo(const GifCase& c, std::ostream* os) { *os << c.name; }

class GifWriterTest : public ::testing::TestWithParam<GifCase> {};

TEST_P(GifWriterTest, DecodesToEveryPixelAtItsTime) {
  const GifCase& c = GetParam();
  std::vector<Frame> frames;
  int64_t at = 0;
  for (int i = 0; i < c.frames; ++i) {
    Frame frame{at, std::vector<uint32_t>(static_cast<std::size_t>(c.width) * c.height)};
    c.paint(frame.pixels, c.width, i);
    frames.push_back(std::move(frame));
    // Gaps run 2, 3, 4, 5, 6 and repeat, so frames start at 0, 2, 5, 9, 14, 20, 22; uneven gaps
    // expose a delay given to the wrong frame.
    at += 2 + i % 5;
  }
  GifWriter writer(c.width, c.height);
  std::vector<uint8_t> file;
  for (const Frame& frame : frames) {
    writer.Show(frame.pixels, frame.hundredths);
    file.insert(file.end(), writer.bytes().begin(), writer.bytes().end());
    // Without this, the next round would append the same bytes again.
    writer.bytes().clear();
  }
  writer.Finish(7);
  file.insert(file.end(), writer.bytes().begin(), writer.bytes().end());

  const fs::path path = fs::temp_directory_path() /
                        ("velm-gif-writer-" + std::to_string(::getpid()) + "-" + c.name + ".gif");
  // The temporary stream closes at the end of this statement, so the data is on file before the
  // reader opens it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  std::string error;
  auto reader = VideoReader::Open(path.string(), error);
  ASSERT_TRUE(reader) << error;
  ASSERT_TRUE(reader->facts().video);
  EXPECT_EQ(reader->facts().video->codec, "gif");
  EXPECT_EQ(reader->facts().video->width, c.width);
  EXPECT_EQ(reader->facts().video->height, c.height);
  std::vector<Frame> decoded;
  error = reader->Decode(
      [&](const DecodedPicture& p) {
        // Rounding matters: 0.29 * 100 falls just below 29 in floating point, and truncation would
        // give 28.
        decoded.push_back({std::llround(p.seconds * 100),
                           std::vector<uint32_t>(p.pixels.begin(), p.pixels.end())});
      },
      [](std::span<const int16_t>) {});
  fs::remove(path);
  ASSERT_EQ(error, "");
  // Must stop the test on a mismatch, since the loop indexes both vectors.
  ASSERT_EQ(decoded.size(), frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    EXPECT_EQ(decoded[i].hundredths, frames[i].hundredths);
    // Comparing inside EXPECT_TRUE keeps a failure from printing the pixel vectors.
    EXPECT_TRUE(decoded[i].pixels == frames[i].pixels);
  }
}

// The names become test name suffixes and part of the file path, so keep them unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(Pictures, GifWriterTest,
                         ::testing::Values(GifCase{"blocks", 160, 100, 12, PaintBlocks},
                                           GifCase{"noise", 203, 117, 4, PaintNoise},
                                           GifCase{"two", 33, 9, 5, PaintTwoColours},
                                           GifCase{"plain", 16, 16, 4, PaintPlain},
                                           GifCase{"unchanging", 64, 40, 3, PaintUnchanging}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velm
