// SPDX-License-Identifier: GPL-3.0-or-later
// velm extract --manifest, then velm pack: the bundled demo and small fixtures come back
// byte for byte, and play the same after one picture was packed anew or edited.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "authoring/media_files.h"
#include "authoring/pack_assets.h"
#include "scenario_fixtures.h"
#include "velm_runner.h"

namespace velm::test {
namespace {

std::string Slurp(const std::string& path) {
  const Bytes bytes = ReadBytes(path);
  return {bytes.begin(), bytes.end()};
}

// What the file plays and holds: info, the state at the end, two snapshots and the sound.
std::vector<std::string> Play(const std::string& file, const TempDir& dir, uint32_t seconds) {
  const std::string s = std::to_string(seconds);
  const VelmRun info = RunVelm({"info", file, "--json"});
  const VelmRun run =
      RunVelm({"render", file, "--seconds", s, "--state", "-", "--snapshot",
               "500:" + (dir / "a.png"), "--snapshot",
               std::to_string(seconds * 500) + ":" + (dir / "b.png"), "--wav", dir / "p.wav"});
  EXPECT_TRUE(run.status == 0 || run.status == 3) << run.err;
  return {info.out, run.out, Slurp(dir / "a.png"), Slurp(dir / "b.png"), Slurp(dir / "p.wav")};
}

// Extracts with --manifest into DIR/x and packs DIR/x/scenario.manifest into DIR/re.QRX.
void RoundTrip(const std::string& file, const TempDir& dir,
               const std::function<void(const std::string&)>& edit = {}) {
  const VelmRun extracted = RunVelm({"extract", file, "--out", dir / "x", "--manifest", "-q"});
  ASSERT_EQ(extracted.status, 0) << extracted.err;
  if (edit) edit(dir / "x");
  const VelmRun packed = RunVelm({"pack", dir / "x/scenario.manifest", "-o", dir / "re.QRX", "-q"});
  ASSERT_EQ(packed.status, 0) << packed.err;
}

TEST(VelmRoundTrip, TheDemoComesBackByteForByte) {
  TempDir dir;
  RoundTrip(VELM_DEMO_FILE, dir);
  EXPECT_EQ(ReadBytes(VELM_DEMO_FILE), ReadBytes(dir / "re.QRX"));
  // The script text exactly as stored: the bytes after the length field.
  const Bytes demo = ReadBytes(VELM_DEMO_FILE);
  const std::size_t length = demo[8] | (demo[9] << 8);
  EXPECT_EQ(ReadBytes(dir / "x/script.txt"), Bytes(demo.begin() + 10, demo.begin() + 10 + length));
}

// Fixtures framed in ways the writer would not choose itself: filled unread bytes, sections
// in the other order, entries interleaved, other entry types, size fields, trailing bytes.
TEST(VelmRoundTrip, FixturesComeBackByteForByte) {
  const Bytes trailing = {1, 2, 3};
  const std::string body = "pal0 d0 pcm0 w9 pal1 d1,16 pcm1 \\";
  QrxBuilder plain = ScenarioWithResources(body);
  QrxBuilder reordered(ComposeScript(kHundredTicks, {"s.PKN", "g.AK5"}, body));
  reordered.AddPKN().Sound(3, PcmRamp()).Sound(0, PcmRamp());
  reordered.AddAK5()
      .Image(2, kGroupImage)
      .Palette(GreyColours())
      .Image(1, kGroupImage)
      .Palette(RampColours());
  QrxBuilder oddSizes(ComposeScript(" 0 0 59 7 ", {"g.AK5", "s.PKN"}, body));
  oddSizes.AddAK5().Palette(RampColours()).Image(4, kGroupImage);
  oddSizes.AddPKN().Sound(1, Bytes{0x12, 0x34, 0xF0}).Size(5000);  // more than it holds
  oddSizes.Trailing(trailing);
  QrxBuilder greys(ComposeScript(kHundredTicks, {"g.AK5"}, "d0 \\"));
  greys.AddAK5().Image(1, kGroupImage);
  const struct {
    const char* name;
    QrxBuilder file;
  } cases[] = {
      {"plain", plain}, {"reordered", reordered}, {"odd sizes", oddSizes}, {"greys", greys}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.file.WriteTo(dir / "in.QRX");
    RoundTrip(dir / "in.QRX", dir);
    EXPECT_EQ(ReadBytes(dir / "in.QRX"), ReadBytes(dir / "re.QRX"));
    EXPECT_EQ(Play(dir / "in.QRX", dir, 1), Play(dir / "re.QRX", dir, 1));
  }
}

// A file cut short anywhere: check reads it, and what extract --manifest takes apart packs
// back to the same bytes.
TEST(VelmRoundTrip, FilesCutShortComeBackAsTheyWere) {
  const Bytes whole = ScenarioWithResources("pal0 d0,1,2 pcm0 tc5 \\").Build();
  for (std::size_t size = 0; size < whole.size(); size += 23) {
    SCOPED_TRACE(std::to_string(size) + " bytes");
    TempDir dir;
    const std::string file = dir / "cut.QRX";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(whole.data()), static_cast<std::streamsize>(size));
    const int checked = RunVelm({"check", file}).status;
    EXPECT_TRUE(checked == 0 || checked == 1 || checked == 2) << checked;
    const VelmRun extracted = RunVelm({"extract", file, "--out", dir / "x", "--manifest", "-q"});
    if (extracted.status == 2) continue;  // it does not load
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    const VelmRun packed =
        RunVelm({"pack", dir / "x/scenario.manifest", "-o", dir / "re.QRX", "-q"});
    ASSERT_EQ(packed.status, 0) << packed.err;
    EXPECT_EQ(ReadBytes(file), ReadBytes(dir / "re.QRX"));
  }
}

// A picture packed anew from its PNG (its entry line removed) plays exactly as the stored
// stream did; a picture edited in its PNG shows the edit.
TEST(VelmRoundTrip, APictureEncodedAnewOrEdited) {
  // The fixture's stream is written by hand, so the encoder's differs from it.
  TempDir anew;
  ScenarioWithResources("pal0 d0 w9 d0,16 \\").WriteTo(anew / "in.QRX");
  RoundTrip(anew / "in.QRX", anew, [](const std::string& x) {
    std::string manifest = Slurp(x + "/scenario.manifest");
    manifest = std::regex_replace(manifest, std::regex(" entry image-0000\\.entry"), "");
    std::ofstream(x + "/scenario.manifest", std::ios::binary) << manifest;
  });
  EXPECT_NE(ReadBytes(anew / "in.QRX"), ReadBytes(anew / "re.QRX"));
  EXPECT_EQ(Play(anew / "in.QRX", anew, 1), Play(anew / "re.QRX", anew, 1));

  TempDir dir;
  RoundTrip(VELM_DEMO_FILE, dir);

  TempDir edited;
  RoundTrip(VELM_DEMO_FILE, edited, [](const std::string& x) {
    PngPicture png = velm::ReadPng(x + "/image-0001.png");
    ASSERT_TRUE(png.indexed);
    // The first drawn pixel takes the next colour number.
    auto pixel =
        std::find_if(png.indices.begin(), png.indices.end(), [](uint8_t i) { return i < 16; });
    ASSERT_NE(pixel, png.indices.end());
    *pixel = static_cast<uint8_t>((*pixel + 1) % 16);
    std::vector<std::array<uint8_t, 4>> colormap;
    for (const Rgba& c : png.palette) colormap.push_back({c.r, c.g, c.b, c.a});
    std::vector<uint8_t> bytes;
    ASSERT_EQ(EncodeIndexedPng(png.indices, png.width, png.height, colormap, bytes), "");
    std::ofstream(x + "/image-0001.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  });
  const VelmRun again =
      RunVelm({"extract", edited / "re.QRX", "--out", edited / "y", "--manifest", "-q"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(velm::ReadPng(edited / "y/image-0001.png").indices,
            velm::ReadPng(edited / "x/image-0001.png").indices);
  EXPECT_NE(velm::ReadPng(edited / "y/image-0001.png").indices,
            velm::ReadPng(dir / "x/image-0001.png").indices);
  EXPECT_EQ(ReadBytes(edited / "y/image-0002.entry"), ReadBytes(dir / "x/image-0002.entry"));
}

}  // namespace
}  // namespace velm::test
