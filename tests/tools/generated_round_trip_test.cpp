// SPDX-License-Identifier: GPL-3.0-or-later
// Every generated scenario that loads comes back byte for byte through extract --manifest
// and pack, run in this process.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/headless_session.h"
#include "support/scenario_generator.h"
#include "tools/commands.h"
#include "tools/pack_command.h"
#include "velm_runner.h"

namespace velm::test {
namespace {

int Run(int (*command)(std::span<char* const>), std::vector<std::string> args) {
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
  return Run(RunExtractCommand, {file, "--out", dir / "x", "--manifest", "-q"}) == 0 &&
         Run(RunPackCommand, {dir / "x/scenario.manifest", "-o", dir / "re.QRX", "-q"}) == 0;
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

// The ring's partial last row (row 409): a stream that draws there, or runs from there
// across the ring's end into row 0, is kept and drawn the same.
class RingEdgeRoundTrip : public testing::TestWithParam<uint32_t> {};

TEST_P(RingEdgeRoundTrip, DrawingInTheLastRowComesBack) {
  QrxBuilder builder(ComposeScript(" 0 0 60 0", {"pics.AK5"}, "pal0 d0 \\"));
  builder.AddAK5().Palette(std::array<Rgb, 16>{}).Image(1, StreamDrawingAt(GetParam(), 0x80));
  TempDir dir;
  builder.WriteTo(dir / "in.QRX");
  ASSERT_TRUE(RoundTripInProcess(dir, dir / "in.QRX"));
  EXPECT_EQ(ReadBytes(dir / "re.QRX"), builder.Build());
}

INSTANTIATE_TEST_SUITE_P(Offsets, RingEdgeRoundTrip,
                         testing::Values(261'760u / 8, 261'760u / 8 + 20, 262'144u / 8 - 1));

}  // namespace
}  // namespace velm::test
