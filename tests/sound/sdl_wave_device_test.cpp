// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/sdl_wave_device.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "device_probes.h"
#include "sound/sound_clip.h"

namespace velm {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// Polls until `done` holds; false when it still does not after a generous while.
bool WaitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

Bytes Pattern(std::size_t n) {
  Bytes b(n);
  uint32_t x = 12345;
  for (auto& byte : b) {
    x = x * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(x >> 16);
  }
  return b;
}

// SDL's disk driver writes what it would play into a file, at the rate and format asked.
class SdlDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path = ::testing::TempDir() + "velm_sdl_disk_" + std::to_string(getpid()) + ".raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
  }
  void TearDown() override { std::remove(path.c_str()); }

  Bytes FileBytes() const {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }

  std::string path;
};

TEST_F(SdlDiskTest, ClipSamplesArriveInTheFileSdlWrites) {
  Bytes samples;
  {
    SdlWaveDevice device;
    ASSERT_EQ(device.Open(kFixedWaveFormat), MMSYSERR_NOERROR);
    ASSERT_FALSE(device.IsSilent());
    CSoundClip clip(Pattern(2000), 0, &device);
    samples.assign(clip.Samples().begin(), clip.Samples().end());
    clip.Play(0);
    EXPECT_TRUE(clip.IsPlaying());
    ASSERT_TRUE(WaitFor([&] { return !clip.IsPlaying(); }));
    ASSERT_TRUE(WaitFor([&] { return (clip.header->flags & WHDR_DONE) != 0; }));
    EXPECT_EQ(PositionOf(device), 2000u);

    // A trailer longer than SDL's buffer: once it is done, the clip's last buffer has
    // been written out.
    Bytes trailer(4096, 128);
    WaveHeader tail;
    tail.data = trailer.data();
    tail.bufferLength = static_cast<uint32_t>(trailer.size());
    ASSERT_EQ(device.PrepareHeader(tail), MMSYSERR_NOERROR);
    ASSERT_EQ(device.Write(tail), MMSYSERR_NOERROR);
    ASSERT_TRUE(WaitFor([&] { return (tail.flags & WHDR_DONE) != 0; }));
    EXPECT_EQ(PositionOf(device), 6096u);
  }
  const Bytes file = FileBytes();
  EXPECT_NE(std::search(file.begin(), file.end(), samples.begin(), samples.end()), file.end())
      << "file of " << file.size() << " bytes";
}

TEST_F(SdlDiskTest, LoopingPlayRepeatsAndResetStopsAtOnce) {
  SdlWaveDevice device;
  ASSERT_EQ(device.Open(kFixedWaveFormat), MMSYSERR_NOERROR);
  CSoundClip clip(Pattern(100), 0, &device);
  clip.Play(1);
  ASSERT_TRUE(WaitFor([&] { return PositionOf(device) > 300; }));
  EXPECT_TRUE(clip.header->flags & WHDR_INQUEUE);
  EXPECT_FALSE(clip.IsPlaying());  // one pass is over
  ASSERT_EQ(device.Reset(), MMSYSERR_NOERROR);
  EXPECT_EQ(clip.header->flags & (WHDR_INQUEUE | WHDR_DONE), WHDR_DONE);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(PositionOf(device), 0u);
}

TEST_F(SdlDiskTest, ReopenAtAnotherRatePlaysThere) {
  SdlWaveDevice device;
  ASSERT_EQ(device.Open(kFixedWaveFormat), MMSYSERR_NOERROR);
  CSoundClip clip(Pattern(780), 0, &device);
  clip.Play(1);
  EXPECT_EQ(clip.Unprepare(), MMSYSERR_NOERROR);
  ASSERT_EQ(device.Open(WaveFormat::AtRate(7800)), MMSYSERR_NOERROR);
  EXPECT_EQ(device.rate(), 7800u);
  EXPECT_FALSE(device.IsSilent());
  EXPECT_EQ(clip.Prepare(&device), MMSYSERR_NOERROR);
  clip.Play(0);
  ASSERT_TRUE(WaitFor([&] { return !clip.IsPlaying(); }));
  EXPECT_EQ(PositionOf(device), 780u);
}

// Sound data whose samples are never the silence level 128 (signed 0 or unsigned 128 in the
// data), so that what SDL wrote can be told apart from silence.
Bytes LoudPattern(std::size_t n) {
  Bytes b = Pattern(n);
  for (auto& byte : b) byte = byte == 128 || byte == 0 ? 129 : byte;
  return b;
}

// The bytes of `file` that are not silence, in order.
Bytes WithoutSilence(const Bytes& file) {
  Bytes loud;
  std::copy_if(file.begin(), file.end(), std::back_inserter(loud),
               [](uint8_t b) { return b != 128; });
  return loud;
}

TEST_F(SdlDiskTest, PauseHoldsThePositionAndPlaysOnFromTheSameSample) {
  Bytes samples;
  {
    SdlWaveDevice device;
    ASSERT_EQ(device.Open(kFixedWaveFormat), MMSYSERR_NOERROR);
    CSoundClip clip(LoudPattern(6000), 0, &device);
    samples.assign(clip.Samples().begin(), clip.Samples().end());
    clip.Play(0);
    ASSERT_TRUE(WaitFor([&] { return PositionOf(device) > 1000; }));
    ASSERT_EQ(device.Pause(), MMSYSERR_NOERROR);
    const uint32_t held = PositionOf(device);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(PositionOf(device), held);
    EXPECT_TRUE(clip.IsPlaying());
    ASSERT_EQ(device.Restart(), MMSYSERR_NOERROR);
    ASSERT_TRUE(WaitFor([&] { return !clip.IsPlaying(); }));
    EXPECT_EQ(PositionOf(device), 6000u);
  }
  // Silence in the middle, and every sample once, in order.
  EXPECT_EQ(WithoutSilence(FileBytes()), samples);
}

TEST_F(SdlDiskTest, OutputLevelChangesWhatIsHeardButNotWhatIsPlayed) {
  Bytes samples;
  {
    SdlWaveDevice device;
    ASSERT_EQ(device.Open(kFixedWaveFormat), MMSYSERR_NOERROR);
    device.SetOutputLevel(50);
    CSoundClip clip(LoudPattern(3000), 0, &device);
    samples.assign(clip.Samples().begin(), clip.Samples().end());
    const Bytes& before = samples;
    clip.Play(0);
    ASSERT_TRUE(WaitFor([&] { return !clip.IsPlaying(); }));
    EXPECT_EQ(PositionOf(device), 3000u);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), clip.Samples().begin()));
    device.SetOutputLevel(0);  // muted
    clip.Play(0);
    ASSERT_TRUE(WaitFor([&] { return !clip.IsPlaying(); }));
    EXPECT_EQ(PositionOf(device), 3000u);
  }
  Bytes halved;
  for (uint8_t b : samples) halved.push_back(static_cast<uint8_t>(128 + (b - 128) * 50 / 100));
  // The first pass is there at half its swing; the muted one is all silence.
  const Bytes file = FileBytes();
  EXPECT_NE(std::search(file.begin(), file.end(), halved.begin(), halved.end()), file.end());
  EXPECT_EQ(WithoutSilence(file), WithoutSilence(halved));
}

TEST_F(SdlDiskTest, PlayedTapGetsWhatIsPlayedBeforeTheLevelAndStopsWhenCleared) {
  std::mutex mutex;
  Bytes tapped;
  SdlWaveDevice device;
  ASSERT_EQ(device.Open(kFixedWaveFormat), MMSYSERR_NOERROR);
  device.SetOutputLevel(50);
  device.SetPlayedTap([&](std::span<const uint8_t> bytes) {
    std::lock_guard lock(mutex);
    tapped.insert(tapped.end(), bytes.begin(), bytes.end());
  });
  CSoundClip clip(LoudPattern(3000), 0, &device);
  const Bytes samples(clip.Samples().begin(), clip.Samples().end());
  clip.Play(0);
  ASSERT_TRUE(WaitFor([&] { return !clip.IsPlaying(); }));
  device.SetPlayedTap({});
  std::size_t after = 0;
  {
    std::lock_guard lock(mutex);
    // The clip whole and unscaled, among the silence around it.
    EXPECT_NE(std::search(tapped.begin(), tapped.end(), samples.begin(), samples.end()),
              tapped.end());
    EXPECT_EQ(WithoutSilence(tapped), WithoutSilence(samples));
    after = tapped.size();
  }
  std::this_thread::sleep_for(100ms);  // SDL goes on asking for silence
  std::lock_guard lock(mutex);
  EXPECT_EQ(tapped.size(), after);
}

// The position is that of the sample being heard: it grows at the device's rate, without the
// jumps of whole buffers, and reaches the clip's length no sooner than the clip lasts.
TEST(SdlWaveDeviceTest, PositionFollowsTheSampleBeingHeard) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  SdlWaveDevice device;
  ASSERT_EQ(device.Open(kFixedWaveFormat), MMSYSERR_NOERROR);
  ASSERT_FALSE(device.IsSilent());
  constexpr uint32_t kLength = 7800;  // 500 ms
  CSoundClip clip(LoudPattern(kLength), 0, &device);
  const auto start = std::chrono::steady_clock::now();
  clip.Play(0);
  // The device reads its clock somewhere within each query: bound the growth between two
  // queries by the time from just before the earlier one to just after the later one.
  auto beforeLast = start;
  uint32_t lastPosition = 0;
  int moves = 0;
  int queries = 0;
  while (clip.IsPlaying() && std::chrono::steady_clock::now() - start < 10s) {
    std::this_thread::sleep_for(2ms);
    const auto before = std::chrono::steady_clock::now();
    const uint32_t position = PositionOf(device);
    const auto after = std::chrono::steady_clock::now();
    ASSERT_GE(position, lastPosition);
    // Never faster than real time.
    const auto us =
        std::chrono::duration_cast<std::chrono::microseconds>(after - beforeLast).count();
    EXPECT_LE(position - lastPosition, us * kFixedRate / 1'000'000 + 1) << "within " << us << " us";
    if (position != lastPosition) ++moves;
    ++queries;
    beforeLast = before;
    lastPosition = position;
  }
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(PositionOf(device), kLength);
  EXPECT_GE(took, 499ms);
  // Small steps: the position moves between most queries, however far apart a busy machine
  // lets them be, where one that counted SDL's 15 whole buffers would mostly stand still.
  EXPECT_GT(moves * 2, queries) << moves << " moves in " << queries << " queries";
}

// Paused, each skipped slice moves the position on by exactly its bytes (fractions carried),
// and a clip is done after as many slices as it lasts; with sound output and without.
struct SkipCase {
  const char* driver;
  uint32_t rate;
  uint32_t length;  // bytes
  int slices;       // 10 ms slices until the clip is done
};

class SdlSkipTest : public ::testing::TestWithParam<SkipCase> {};

TEST_P(SdlSkipTest, SkippedSlicesWhilePausedEndAClipInItsLength) {
  const SkipCase& c = GetParam();
  setenv("SDL_AUDIODRIVER", c.driver, 1);
  SdlWaveDevice device;
  ASSERT_EQ(device.Open(WaveFormat::AtRate(c.rate)), MMSYSERR_NOERROR);
  EXPECT_EQ(device.SkipPaused(10), MMSYSERR_ERROR);  // only while paused
  ASSERT_EQ(device.Pause(), MMSYSERR_NOERROR);
  CSoundClip clip(Pattern(c.length), 0, &device);
  clip.Play(0);
  for (int slice = 1; slice < c.slices; ++slice) {
    ASSERT_EQ(device.SkipPaused(10), MMSYSERR_NOERROR);
    EXPECT_EQ(PositionOf(device), uint64_t{c.rate} * 10 * slice / 1000) << "slice " << slice;
    EXPECT_TRUE(clip.IsPlaying()) << "slice " << slice;
  }
  ASSERT_EQ(device.SkipPaused(10), MMSYSERR_NOERROR);
  EXPECT_FALSE(clip.IsPlaying());
  EXPECT_EQ(PositionOf(device), c.length);
  EXPECT_TRUE(device.paused());
}

INSTANTIATE_TEST_SUITE_P(Devices, SdlSkipTest,
                         ::testing::Values(SkipCase{"dummy", kFixedRate, 780, 5},
                                           SkipCase{"dummy", 11025, 11025, 100},
                                           SkipCase{"dummy", 11025, 1103, 11},
                                           SkipCase{"no-such-driver", kFixedRate, 780, 5},
                                           SkipCase{"no-such-driver", 11025, 11025, 100}));

TEST(SdlWaveDeviceTest, RefusesFormatsItCannotPlayAndThenFailsHarmlessly) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  SdlWaveDevice device;
  EXPECT_EQ(device.Open(WaveFormat::AtRate(0)), WAVERR_BADFORMAT);
  EXPECT_FALSE(device.IsOpen());
  CSoundClip clip(Pattern(10), 0, &device);
  EXPECT_NE(clip.Play(0), MMSYSERR_NOERROR);
  EXPECT_FALSE(clip.IsPlaying());
  uint32_t position = 0;
  EXPECT_NE(device.GetPosition(position), MMSYSERR_NOERROR);
  EXPECT_NE(device.Reset(), MMSYSERR_NOERROR);
  EXPECT_NE(device.Close(), MMSYSERR_NOERROR);
}

TEST(SdlWaveDeviceTest, WithoutAnOutputDeviceItPlaysSilentlyInRealTimeAndSaysSoOnce) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  ::testing::internal::CaptureStderr();
  SdlWaveDevice device;
  const int opened = device.Open(kFixedWaveFormat);
  SdlWaveDevice second;
  second.Open(kFixedWaveFormat);
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(opened, MMSYSERR_NOERROR);
  EXPECT_TRUE(device.IsSilent());
  EXPECT_TRUE(second.IsSilent());
  std::size_t times = 0;
  for (auto at = said.find("sound is off"); at != std::string::npos;
       at = said.find("sound is off", at + 1)) {
    ++times;
  }
  // Once per process: a repeated run of this test in the same process hears nothing more.
  static int run = 0;
  EXPECT_EQ(times, ++run == 1 ? 1u : 0u) << said;

  CSoundClip clip(Pattern(1560), 0, &device);  // 100 ms
  const auto start = std::chrono::steady_clock::now();
  clip.Play(0);
  ASSERT_TRUE(WaitFor([&] { return PositionOf(device) > 0; }));
  // Never ahead of the real clock (give it 2 ms for the rounding of both clocks).
  const uint32_t soFar = PositionOf(device);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_LE(soFar, (std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() + 2) *
                       kFixedRate / 1000);
  ASSERT_TRUE(WaitFor([&] { return !clip.IsPlaying(); }));
  EXPECT_EQ(PositionOf(device), 1560u);
  EXPECT_TRUE(clip.header->flags & WHDR_DONE);

  clip.Play(1);
  ASSERT_EQ(device.Reset(), MMSYSERR_NOERROR);
  EXPECT_EQ(PositionOf(device), 0u);
  EXPECT_FALSE(clip.IsPlaying());
  ASSERT_EQ(device.Open(WaveFormat::AtRate(7800)), MMSYSERR_NOERROR);
  EXPECT_EQ(device.rate(), 7800u);
}

}  // namespace
}  // namespace velm
