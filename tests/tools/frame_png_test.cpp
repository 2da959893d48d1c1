// SPDX-License-Identifier: GPL-3.0-or-later
// Frame PNGs: the pixels they decode to, and the frames of a render written on several threads.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "authoring/media_files.h"
#include "authoring/pack_assets.h"
#include "player/headless_session.h"
#include "tools/render_outputs.h"
#include "velm_runner.h"

namespace velm {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every decoded pixel as 0x00RRGGBB.
std::vector<uint32_t> Decoded(const fs::path& path) {
  const PngPicture png = ReadPng(path);
  std::vector<uint32_t> pixels(static_cast<std::size_t>(png.width) * png.height);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const Rgba c = png.ColourAt(i);
    pixels[i] = uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
  }
  return pixels;
}

// Pictures of n colours (stripes of varying width, so that runs of every length occur);
// the PNG decodes to them exactly, at the fewest bits a pixel that number the colours. An
// encoder that keeps its buffers from one picture to the next (of other sizes and colours)
// writes the same bytes as a new one.
TEST(FramePng, DecodesToThePixelsGivenAtTheSmallestDepth) {
  struct Case {
    int colours;
    int32_t width;
    int32_t height;
    int depth;       // bits a pixel
    int colourType;  // 3 palette, 2 RGB
  } const cases[] = {
      {1, 640, 400, 1, 3},   {2, 7, 3, 1, 3},      {3, 9, 2, 2, 3},   {4, 13, 5, 2, 3},
      {5, 5, 1, 4, 3},       {16, 640, 400, 4, 3}, {17, 31, 7, 8, 3}, {256, 640, 400, 8, 3},
      {257, 640, 400, 8, 2}, {3, 3, 1, 2, 3},      {16, 9, 4, 4, 3},  {6, 641, 3, 4, 3},
  };
  test::TempDir dir;
  FramePngEncoder reused;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.colours) + " colours, " + std::to_string(c.width) + "x" +
                 std::to_string(c.height));
    std::vector<uint32_t> pixels(static_cast<std::size_t>(c.width) * c.height);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      const auto k =
          static_cast<uint32_t>((i / (1 + i % 11)) % static_cast<std::size_t>(c.colours));
      pixels[i] = (k * 0x0F1F37u) & 0xFFFFFF;
    }
    // Every colour appears at least once.
    for (int k = 0; k < c.colours && k < static_cast<int>(pixels.size()); ++k) {
      pixels[pixels.size() - 1 - static_cast<std::size_t>(k)] =
          (static_cast<uint32_t>(k) * 0x0F1F37u) & 0xFFFFFF;
    }
    std::vector<uint8_t> png;
    ASSERT_EQ(EncodeFramePng(pixels, c.width, c.height, png), "");
    std::vector<uint8_t> again;
    ASSERT_EQ(reused.Encode(pixels, c.width, c.height, again), "");
    EXPECT_EQ(again, png);
    ASSERT_GT(png.size(), 26u);
    EXPECT_EQ(png[24], c.depth);
    EXPECT_EQ(png[25], c.colourType);
    const fs::path path = dir.path() / "frame.png";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    EXPECT_EQ(Decoded(path), pixels);
  }
  std::vector<uint8_t> png;
  EXPECT_NE(EncodeFramePng(std::vector<uint32_t>(10), 3, 3, png), "");
  EXPECT_NE(EncodeFramePng({}, 0, 0, png), "");
}

// Remembers the window's picture after every call that changed it, by the frame's name.
class PictureLog : public RenderObserver {
 public:
  explicit PictureLog(RenderOutputs& outputs) : outputs_(outputs) {}
  void AfterReset(const Surface& s) override {
    last_ = s.pixels();
    outputs_.AfterReset(s);
  }
  void BeforeCall(uint32_t ms, const Surface& s) override { outputs_.BeforeCall(ms, s); }
  void AfterCall(uint32_t ms, const Surface& s, bool touched) override {
    if (touched && s.pixels() != last_) {
      last_ = s.pixels();
      char name[16];
      std::snprintf(name, sizeof name, "%08u.png", ms);
      pictures[name] = last_;
    }
    outputs_.AfterCall(ms, s, touched);
  }
  bool KeepGoing() const override { return outputs_.KeepGoing(); }

  std::map<std::string, std::vector<uint32_t>> pictures;

 private:
  RenderOutputs& outputs_;
  std::vector<uint32_t> last_;
};

// The demo's frames, encoded on one thread and on four: the same files, byte for byte, each
// decoding to the picture the window showed after its call.
TEST(FramePng, FramesOnSeveralThreadsAreThoseOfOne) {
  test::TempDir dir;
  std::map<unsigned, std::map<std::string, std::vector<uint8_t>>> files;
  for (unsigned threads : {1u, 4u}) {
    RenderRequest request;
    request.session.limitMs = 20'000;
    request.framesDir = dir / ("frames" + std::to_string(threads));
    request.frameThreads = threads;
    fs::create_directories(request.framesDir);
    HeadlessSession session(request.session);
    ASSERT_EQ(session.Load(VELM_DEMO_FILE), 1);
    RenderOutputs outputs(request, false);
    PictureLog log(outputs);
    session.Run(&log);
    outputs.Finish(session.window().surface(), 0);
    ASSERT_EQ(outputs.Commit(), "");
    ASSERT_GT(log.pictures.size(), 100u);
    EXPECT_EQ(outputs.framesWritten(), static_cast<int>(log.pictures.size()));
    for (const auto& [name, pixels] : log.pictures) {
      const fs::path path = fs::path(request.framesDir) / name;
      ASSERT_TRUE(fs::exists(path)) << name;
      if (threads == 1) {
        ASSERT_EQ(Decoded(path), pixels) << name;
      }
      files[threads][name] = FileBytes(path);
    }
  }
  EXPECT_EQ(files[4], files[1]);
}

}  // namespace
}  // namespace velm
