// SPDX-License-Identifier: GPL-3.0-or-later
// WAV files written piece by piece: plain WAV while the sizes fit 32 bits, RF64 otherwise.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "authoring/media_files.h"
#include "velm_runner.h"

namespace velm::test {
namespace {

std::vector<uint8_t> Ramp(std::size_t n) {
  std::vector<uint8_t> samples(n);
  for (std::size_t i = 0; i < n; ++i) samples[i] = static_cast<uint8_t>(i * 7);
  return samples;
}

TEST(WavStream, ShortFilesAreWavWhateverMayCome) {
  // With room for more than 4 GiB the file is RF64 while written and WAV again at the end.
  for (const uint64_t most : {uint64_t{1000}, WavStream::kMostWavSamples + 1, UINT64_MAX}) {
    SCOPED_TRACE(most);
    TempDir dir;
    const std::string path = dir / "a.wav";
    WavStream wav;
    ASSERT_EQ(wav.Open(path, 15600, most), "");
    const std::vector<uint8_t> samples = Ramp(1000);
    ASSERT_EQ(wav.Append(samples), "");
    ASSERT_EQ(wav.Close(), "");
    const std::vector<uint8_t> bytes = ReadBytes(path);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    const Sound sound = ReadWav(path);
    EXPECT_EQ(sound.rate, 15600);
    EXPECT_EQ(sound.samples, samples);
  }
}

TEST(WavStream, AbandonedFileLeavesNothing) {
  TempDir dir;
  {
    WavStream wav;
    ASSERT_EQ(wav.Open(dir / "a.wav", 15600, 100), "");
    ASSERT_EQ(wav.Append(Ramp(10)), "");
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace velm::test
