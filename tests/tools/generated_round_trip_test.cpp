// SPDX-License-Identifier: GPL-3.0-or-later
// Every generated scenario that loads comes back byte for byte through extract --manifest
// and pack, run in this process.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <fstream>
#include <string>
#include <vector>

#include "authoring/pack_assets.h"
#include "authoring/png_files.h"

#include "player/headless_session.h"
#include "support/scenario_generator.h"
#include "tools/commands.h"
#include "tools/pack_command.h"
#include "velm_runner.h"

namespace velm::test {
namespace {

int RunInProcess(int (*command)(std::span<char* const>), std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  return command(argv);
}

bool Loads(const Bytes& bytes) {
  HeadlessSession session({});
  return session.LoadBytes(bytes) == 1;
}

// Extracts `file` with its manifest into DIR/x and packs it again into DIR/re.QRX.
bool RoundTripInProcess(const TempDir& dir, const std::string& file) {
  return RunInProcess(RunExtractCommand, {file, "--out", dir / "x", "--manifest", "-q"}) == 0 &&
         RunInProcess(RunPackCommand, {dir / "x/scenario.manifest", "-o", dir / "re.QRX", "-q"}) ==
             0;
}

TEST(GeneratedRoundTrip, FiveHundredScenariosComeBackByteForByte) {
  std::vector<uint32_t> differing;
  int loaded = 0;
  for (uint32_t seed = 1; seed <= 500; ++seed) {
    const Bytes bytes = RandomScenario(seed).Build();
    if (!Loads(bytes)) continue;
    ++loaded;
    TempDir dir;
    const std::string file = dir / "in.QRX";
    RandomScenario(seed).WriteTo(file);
    if (!RoundTripInProcess(dir, file) || ReadBytes(dir / "re.QRX") != bytes) {
      differing.push_back(seed);
    }
  }
  EXPECT_EQ(differing, std::vector<uint32_t>{}) << differing.size() << " seeds fail";
  // The generator makes files the loader takes; a change that broke that would test nothing.
  EXPECT_EQ(loaded, 500);
}

// An asset saved again in another form that decodes to the same pixels or samples keeps
// its stored entry: a picture whose PNG palette colours changed (its indices are the colour
// numbers), a sound written as 16-bit samples.
TEST(GeneratedRoundTrip, AssetsSavedAgainAlikeKeepTheirEntries) {
  TempDir dir;
  ASSERT_EQ(
      RunInProcess(RunExtractCommand, {VELM_DEMO_FILE, "--out", dir / "x", "--manifest", "-q"}), 0);
  const PngPicture png = velm::ReadPng(dir / "x/image-0000.png");
  ASSERT_TRUE(png.indexed);
  std::vector<std::array<uint8_t, 4>> colormap;
  for (const Rgba& c : png.palette) {
    colormap.push_back({static_cast<uint8_t>(255 - c.r), c.g, c.b, c.a});
  }
  std::vector<uint8_t> bytes;
  ASSERT_EQ(EncodeIndexedPng(png.indices, png.width, png.height, colormap, bytes), "");
  std::ofstream(dir / "x/image-0000.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));

  const Sound sound = ReadWav(dir / "x/sound-000.wav");
  ASSERT_FALSE(sound.samples.empty());
  SF_INFO info{};
  info.samplerate = sound.rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* wav = sf_open((dir / "x/sound-000.wav").c_str(), SFM_WRITE, &info);
  ASSERT_NE(wav, nullptr);
  std::vector<short> wide;
  for (const uint8_t sample : sound.samples)
    wide.push_back(static_cast<short>((sample - 128) * 256));
  EXPECT_EQ(sf_write_short(wav, wide.data(), static_cast<sf_count_t>(wide.size())),
            static_cast<sf_count_t>(wide.size()));
  sf_close(wav);

  ASSERT_EQ(RunInProcess(RunPackCommand, {dir / "x/scenario.manifest", "-o", dir / "re.QRX", "-q"}),
            0);
  EXPECT_EQ(ReadBytes(dir / "re.QRX"), ReadBytes(VELM_DEMO_FILE));
}

// The ring's partial last row (row 409): a stream that draws there, runs from there across
// the ring's end into row 0, or repeats a group wide into the margin after the ring, is kept
// and drawn the same.
struct RingEdgeCase {
  const char* name;
  Bytes stream;
};
void PrintTo(const RingEdgeCase& c, std::ostream* os) { *os << c.name; }

class RingEdgeRoundTrip : public testing::TestWithParam<RingEdgeCase> {};

TEST_P(RingEdgeRoundTrip, DrawingInTheLastRowComesBack) {
  QrxBuilder builder(ComposeScript(" 0 0 60 0", {"pics.AK5"}, "pal0 d0 \\"));
  builder.AddAK5().Palette(std::array<Rgb, 16>{}).Image(1, GetParam().stream);
  TempDir dir;
  builder.WriteTo(dir / "in.QRX");
  ASSERT_TRUE(RoundTripInProcess(dir, dir / "in.QRX"));
  EXPECT_EQ(ReadBytes(dir / "re.QRX"), builder.Build());
}

INSTANTIATE_TEST_SUITE_P(
    Streams, RingEdgeRoundTrip,
    testing::Values(RingEdgeCase{"RowStart", StreamDrawingAt(261'760 / 8, 0x80)},
                    RingEdgeCase{"RowMiddle", StreamDrawingAt(261'760 / 8 + 20, 0x80)},
                    RingEdgeCase{"AcrossTheEnd", StreamDrawingAt(262'144 / 8 - 1, 0x80)},
                    // Skip to the ring's last group, then one wide repeat of the blank group.
                    RingEdgeCase{"WideIntoTheMargin", Bytes{0xFE, 0xFF, 0x2F, 0x04, 0x0F}}),
    [](const testing::TestParamInfo<RingEdgeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velm::test
