// SPDX-License-Identifier: GPL-3.0-or-later
// velm extract: sounds, images and palettes of a scenario file as files.

#include <sndfile.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "scenario_fixtures.h"
#include "velm_runner.h"

namespace velm::test {
namespace {

namespace fs = std::filesystem;

// Builds a scenario with two sounds, one image and two palettes, runs `velm extract` on it and
// reads the written files back. The parts are numbered from 0 in the order they were added, and
// the file names carry these numbers. Each test gets its own scenario and output folder, and one
// run writes all the kinds of files.
class ExtractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QrxBuilder builder(ComposeScript(kHundredTicks, {"g.AK5", "s.PKN"}, "\\"));
    builder.AddAK5().Palette(RampColours()).Palette(GreyColours()).Image(1, kGroupImage);
    // The first argument chooses the coding of the data: 3 is 4-bit ADPCM and 0 is signed PCM, as
    // the expected samples show.
    builder.AddPKN().Sound(3, Bytes{0x77, 0x77, 0xFF}).Sound(0, Bytes{0x00, 0x7F, 0x80, 0xFF});
    scenario_.Write(builder);
  }
  VelmRun Extract(std::vector<std::string> options) {
    options.insert(options.begin(), {"extract", scenario_.string(), "--out", dir()});
    return RunVelm(options);
  }
  // Neither `new` nor `dir` exists beforehand, so the command has to make both.
  std::string dir() const { return out_ / "new/dir"; }
  fs::path file(const char* name) const { return fs::path(dir()) / name; }

  TempFile scenario_{"extract"};
  TempDir out_;
};

TEST_F(ExtractTest, SoundsAreTheirDecodedSamples) {
  const VelmRun run = Extract({});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "velm extract: 2 sounds, 1 image, 2 palettes written to " + dir() + "\n");
  const struct {
    const char* name;
    // Each ADPCM byte holds two samples, so 3 bytes give 6: four rise by growing steps, then the
    // 0xFF brings two falls, 160 to 121 to 36. PCM samples move up by 128, modulo 256: 0x7F
    // becomes 255 and 0x80 becomes 0.
    std::vector<uint8_t> samples;
  } cases[] = {
      {"sound-000.wav", {129, 133, 142, 160, 121, 36}},  // 4-bit ADPCM
      {"sound-001.wav", {128, 255, 0, 127}},             // signed 8-bit PCM
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Sound sound = ReadWav(file(c.name));
    EXPECT_EQ(sound.rate, 15600);
    EXPECT_EQ(sound.channels, 1);
    EXPECT_EQ(sound.format, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
    EXPECT_EQ(sound.samples, c.samples);
  }
}

TEST_F(ExtractTest, ImagesInTheChosenPaletteWithUndrawnPixelsClear) {
  const struct {
    std::vector<std::string> options;
    uint32_t (*colour)(int);
  } cases[] = {
      {{}, RampRgb},
      {{"--palette", "1"}, [](int c) { return uint32_t(c * 16) * 0x010101u; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    const VelmRun run = Extract(c.options);
    ASSERT_EQ(run.status, 0) << run.err;
    const Picture image = ReadPng(file("image-0000.png"));
    ASSERT_EQ(image.width, 640);
    ASSERT_EQ(image.height, 400);
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(image.RgbAt(i, 0), c.colour(kGroupColours[i])) << i;
      // The last four pixels have colour 0 but were drawn, so they are opaque; only pixels the
      // image never touches are clear.
      EXPECT_EQ(image.AlphaAt(i, 0), 255) << i;
    }
    int clear = 0;
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) clear += image.AlphaAt(x, y) == 0;
    }
    // All 256,000 pixels but the 8 of the group: 255,992.
    EXPECT_EQ(clear, 640 * 400 - 8);
  }
}

TEST_F(ExtractTest, PalettesAsGimpPalettes) {
  const VelmRun run = Extract({});
  ASSERT_EQ(run.status, 0) << run.err;
  std::ifstream gpl(file("palette-000.gpl"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(gpl, line);) lines.push_back(line);
  // Four header lines, then one line for each of the 16 colours.
  ASSERT_EQ(lines.size(), 4u + 16u);
  EXPECT_EQ(lines[0], "GIMP Palette");
  EXPECT_EQ(lines[1], "Name: palette-000");
  EXPECT_EQ(lines[4], "  0 240   0\tcolour 0");
  // Colour 15 has red 15 * 16 = 240, green 0 and blue 7 * 16 = 112, since 15 / 2 rounds down.
  EXPECT_EQ(lines[19], "240   0 112\tcolour 15");
  EXPECT_TRUE(fs::exists(file("palette-001.gpl")));
  EXPECT_FALSE(fs::exists(file("palette-002.gpl")));
}

TEST(Extract, ImagesOfAFileWithoutPalettesComeInGreys) {
  QrxBuilder builder(ComposeScript(kHundredTicks, {"g.AK5"}, "\\"));
  builder.AddAK5().Image(1, kGroupImage);
  TempFile scenario("greys");
  scenario.Write(builder);
  TempDir out;
  const VelmRun run = RunVelm({"extract", scenario.string(), "--out", out.path().string()});
  ASSERT_EQ(run.status, 0) << run.err;
  // The missing palette is only reported; the run still succeeds.
  EXPECT_NE(run.err.find("no palette"), std::string::npos) << run.err;
  const Picture image = ReadPng(out.path() / "image-0000.png");
  ASSERT_EQ(image.width, 640);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(image.RgbAt(i, 0), uint32_t(kGroupColours[i] * 16) * 0x010101u);
  // Pixel 8 is the first one after the group.
  EXPECT_EQ(image.AlphaAt(8, 0), 0);
}

TEST_F(ExtractTest, UnwritableDirectoryFailsWithStatus1) {
  // A plain file stands where the folder should go, so it cannot be created.
  std::ofstream(out_ / "plain-file") << "x";
  const VelmRun run = RunVelm({"extract", scenario_.string(), "--out", out_ / "plain-file"});
  EXPECT_EQ(run.status, 1);
  ASSERT_FALSE(run.ErrLines().empty());
  EXPECT_NE(run.ErrLines()[0].find("velm extract: cannot"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace velm::test
