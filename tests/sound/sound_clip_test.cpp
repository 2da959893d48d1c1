// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/sound_clip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#include "device_probes.h"
#include "sound/virtual_wave_device.h"

namespace velm {
namespace {

using Bytes = std::vector<uint8_t>;

// Checks how a clip turns sound data into unsigned 8-bit samples and how it plays them through a
// wave device. The decoding tests compare samples, or the predictor and step index that single
// codes leave behind, with listed values and with a literal reference step. The playing tests use
// a virtual device whose clock moves by SetTime, so the position at a given millisecond is exact.
// A device has to be open before a clip is built on it, since construction prepares the clip's
// header, and it has to outlive the clip, whose destructor stops it.
constexpr uint8_t kAdpcm = 1;
constexpr uint8_t kPcm = 0;

// A null device is enough, because decoding happens during construction. The samples are copied
// out, as they go away with the clip when the function returns.
Bytes Decoded(const Bytes& data, uint8_t type) {
  CSoundClip clip(data, type, nullptr);
  return Bytes(clip.Samples().begin(), clip.Samples().end());
}

// --- decoding ---

TEST(SoundClipDecode, StepTableIsTheListedTable) {
  // Entry i is 16 * 1.1^i rounded down: 17.6 gives 17, 19.36 gives 19, and entry 48 is 1552.
  const std::array<int16_t, 49> listed = {
      16,  17,  19,  21,  23,  25,  28,  31,  34,  37,  41,   45,   50,   55,   60,  66,  73,
      80,  88,  97,  107, 118, 130, 143, 157, 173, 190, 209,  230,  253,  279,  307, 337, 371,
      408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552};
  EXPECT_EQ(CSoundClip::ComputeStepTable(), listed);
  // A clip without data still has its table filled in; the tests that call DecodeNibble directly
  // on such a clip rely on that.
  EXPECT_EQ(CSoundClip(Bytes{}, kAdpcm, nullptr).stepTable, listed);
}

// Decoding starts at 2047, the middle of the 12-bit range, with step 16. A code 7 adds s/8 + s/4 +
// s/2 + s and moves the step index up by 8, so steps 16, 34, 73 and 157 add 30, 63, 136 and 293.
// The predictor goes 2077, 2140, 2276, 2569, and dividing by 16 gives the samples 129, 133, 142
// and 160.
TEST(SoundClipDecode, WorkedExamples) {
  struct Case {
    Bytes data;
    Bytes samples;
  };
  // In the last row the two F codes subtract 631 at step 337 and 1357 at step 724: 2569 falls to
  // 1938 and then 581, which are the samples 121 and 36.
  const Case cases[] = {
      {{0x77}, {129, 133}},
      {{0x88}, {127, 127}},
      {{0x77, 0x77, 0xFF}, {129, 133, 142, 160, 121, 36}},
  };
  for (const auto& c : cases) {
    // Types 1 and 3 share the ADPCM decoder and must give identical samples.
    for (uint8_t type : {1, 3}) {
      EXPECT_EQ(Decoded(c.data, type), c.samples) << "type " << int(type);
    }
  }
}

TEST(SoundClipDecode, EveryOtherTypeIsSignedPcm) {
  // Signed to unsigned is a flip of the top bit, which adds 128 modulo 256: 0x7F becomes 255 and
  // 0x80 becomes 0.
  const Bytes data = {0x00, 0x7F, 0x80, 0xFF};
  const Bytes expected = {128, 255, 0, 127};
  for (uint8_t type : {0, 2, 4, 255}) EXPECT_EQ(Decoded(data, type), expected) << int(type);
}

TEST(SoundClipDecode, PcmConversionCoversEveryByteAndOddLengths) {
  for (std::size_t n : {0, 1, 7, 8, 9, 255, 256, 257}) {
    Bytes data(n);
    // 37 is odd, so 256 consecutive indices give 256 different bytes; the lengths 256 and 257
    // therefore cover each possible value.
    for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(i * 37 + 5);
    const Bytes out = Decoded(data, kPcm);
    ASSERT_EQ(out.size(), n);
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(out[i], data[i] ^ 0x80) << n << " @" << i;
  }
}

TEST(SoundClipDecode, LengthIsTwoSamplesPerAdpcmByteAndOnePerPcmByte) {
  const Bytes data(1001, 0x35);
  EXPECT_EQ(CSoundClip(data, 1, nullptr).length, 2002u);
  EXPECT_EQ(CSoundClip(data, 3, nullptr).length, 2002u);
  EXPECT_EQ(CSoundClip(data, 2, nullptr).length, 1001u);
  EXPECT_EQ(CSoundClip(data, 1, nullptr).Samples().size(), 2002u);
}

TEST(SoundClipDecode, LargePositiveCodesClampAt4095AndHoldTheStepIndexAt48) {
  // 200 bytes are 400 codes, far more than the climb to the top needs. The last sample is 4095 /
  // 16 = 255.
  const Bytes out = Decoded(Bytes(200, 0x77), kAdpcm);
  EXPECT_EQ(out.back(), 255);
  EXPECT_TRUE(std::is_sorted(out.begin(), out.end()));  // climbs without wrapping
  // Samples show just the upper bits of the predictor, so the exact limits are read from the
  // decoder's state after the same 400 codes.
  CSoundClip clip(Bytes{}, kAdpcm, nullptr);
  for (int i = 0; i < 400; ++i) clip.DecodeNibble(7);
  EXPECT_EQ(clip.predictor, 4095);
  EXPECT_EQ(clip.stepIndex, 48);
}

TEST(SoundClipDecode, LargeNegativeCodesClampAtZero) {
  const Bytes out = Decoded(Bytes(200, 0xFF), kAdpcm);
  EXPECT_EQ(out.back(), 0);
  // Sorted when read backwards means the samples never rise; a predictor wrapping below zero would
  // show up as a jump to a high sample.
  EXPECT_TRUE(std::is_sorted(out.rbegin(), out.rend()));
  CSoundClip clip(Bytes{}, kAdpcm, nullptr);
  for (int i = 0; i < 400; ++i) clip.DecodeNibble(15);
  EXPECT_EQ(clip.predictor, 0);
  EXPECT_EQ(clip.stepIndex, 48);
}

TEST(SoundClipDecode, StepIndexStaysAtZeroUnderSmallCodes) {
  CSoundClip clip(Bytes{}, kAdpcm, nullptr);
  // Codes 11 and 0 both have magnitude bits below 4, which lower the index. At index 0 they have
  // to leave it there instead of running off the front of the table.
  for (int i = 0; i < 10; ++i) clip.DecodeNibble(static_cast<uint8_t>(i % 2 ? 0 : 11));
  EXPECT_EQ(clip.stepIndex, 0);
}

TEST(SoundClipDecode, FirstCodeUsesStep16) {
  CSoundClip clip(Bytes{}, kAdpcm, nullptr);
  // The start value follows from the result: 2053 - (2 + 4) = 2047.
  clip.DecodeNibble(1);  // 16 / 8 + 16 / 4
  EXPECT_EQ(clip.predictor, 2053);
  EXPECT_EQ(clip.stepIndex, 0);
}

// The decoding step done literally, one addition per bit, clamps at the end.
void ReferenceNibble(const std::array<int16_t, 49>& steps, int& predictor, int& index, int code) {
  // The step is read before the index moves, so a code changes the step of the next code and not
  // its own.
  const int s = steps[index];
  const int sign = (code & 8) ? -1 : 1;
  // Each term is divided on its own and truncates towards zero. For step 19 and code 7 that is 2 +
  // 4 + 9 + 19 = 34, where 19 * 15 / 8 would give 35. Truncation also makes a negative code
  // subtract exactly what its positive twin adds, which a right shift of a negative number would
  // not.
  predictor += (sign * s) / 8;
  if (code & 1) predictor += (sign * s) / 4;
  if (code & 2) predictor += (sign * s) / 2;
  if (code & 4) predictor += sign * s;
  predictor = std::clamp(predictor, 0, 4095);
  index = std::clamp(index + CSoundClip::indexTable[code], 0, 48);
}

TEST(SoundClipDecode, DecodeNibbleMatchesTheLiteralStepInEveryState) {
  const auto steps = CSoundClip::ComputeStepTable();
  CSoundClip clip(Bytes{}, kAdpcm, nullptr);
  // 4096 predictors, 49 indices and 16 codes make about 3.2 million steps, so no state within the
  // valid ranges is left out.
  for (int predictor = 0; predictor <= 4095; ++predictor) {
    for (int index = 0; index <= 48; ++index) {
      for (int code = 0; code < 16; ++code) {
        int p = predictor;
        int i = index;
        ReferenceNibble(steps, p, i, code);
        // DecodeNibble changes both fields, so they are set again before each code.
        clip.predictor = static_cast<int16_t>(predictor);
        clip.stepIndex = static_cast<int16_t>(index);
        clip.DecodeNibble(static_cast<uint8_t>(code));
        // A plain comparison keeps the assertion macros out of the loop; FAIL leaves the test at
        // the first mismatch with the state that caused it.
        if (clip.predictor != p || clip.stepIndex != i) {
          FAIL() << "predictor " << predictor << " index " << index << " code " << code;
        }
      }
    }
  }
}

TEST(SoundClipDecode, DecodeNibbleUsesOnlyTheLowFourBitsAndSurvivesABadIndex) {
  CSoundClip a(Bytes{}, kAdpcm, nullptr);
  CSoundClip b(Bytes{}, kAdpcm, nullptr);
  a.DecodeNibble(0xF3);
  b.DecodeNibble(0x03);
  EXPECT_EQ(a.predictor, b.predictor);
  a.stepIndex = 900;  // out of the table: treated as 48
  a.DecodeNibble(7);
  EXPECT_EQ(a.stepIndex, 48);
}

TEST(SoundClipDecode, EachClipStartsFromTheStartState) {
  // If predictor or step index carried over between clips, the second decoding would start from
  // 581 instead of 2047 and differ.
  const Bytes data = {0x77, 0x77, 0xFF};
  EXPECT_EQ(Decoded(data, kAdpcm), Decoded(data, kAdpcm));
}

// --- memory ---

TEST(SoundClipMemory, SampleCountThatDoesNotFitIn32BitsIsRefused) {
  // The count is held in 32 bits and ADPCM doubles the size: 0x7FFFFFFF bytes give 0xFFFFFFFE
  // samples, while one byte more gives 0x100000000 and no count. PCM can use the full range up to
  // 0xFFFFFFFF.
  struct Case {
    std::size_t n;
    uint8_t type;
    std::optional<uint32_t> count;
  };
  const Case cases[] = {
      {0, kAdpcm, 0u},
      {0x7FFFFFFF, kAdpcm, 0xFFFFFFFEu},
      {0x80000000, kAdpcm, std::nullopt},
      {0xFFFFFFFF, kPcm, 0xFFFFFFFFu},
      {std::size_t{0x100000000}, kPcm, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(CSoundClip::SampleCount(c.n, c.type), c.count) << c.n;
}

// Stand in for the clip's sample allocation. A vector reports a lack of memory as bad_alloc and a
// size beyond its maximum as length_error, and a clip has to survive both.
std::vector<uint8_t> NoMemory(std::size_t) { throw std::bad_alloc(); }
std::vector<uint8_t> TooLong(std::size_t) { throw std::length_error("too long"); }

TEST(SoundClipMemory, ClipWithoutMemoryIsEmptyAndHarmless) {
  for (auto allocate : {&NoMemory, &TooLong}) {
    VirtualWaveDevice device;
    device.Open(kFixedWaveFormat);
    const Bytes data(64, 0x12);
    {
      CSoundClip clip(data, kAdpcm, &device, allocate);
      EXPECT_EQ(clip.length, 0u);
      EXPECT_TRUE(clip.Samples().empty());
      ASSERT_TRUE(clip.header);
      EXPECT_EQ(clip.header->bufferLength, 0u);
      // Playing succeeds even here: the header exists with a length of zero, and the device
      // accepts an empty buffer.
      EXPECT_EQ(clip.Play(1), MMSYSERR_NOERROR);
      EXPECT_FALSE(clip.IsPlaying());
      device.SetTime(10);
    }
    // Starts at a value other than the expected 0, so a query that wrote nothing would be noticed.
    uint32_t position = 1;
    EXPECT_EQ(device.GetPosition(position), MMSYSERR_NOERROR);
    EXPECT_EQ(position, 0u);
  }
}

// --- playing on a device ---

class SoundClipPlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The device is opened by a member initialiser, where assertions cannot be used, so its result
    // is checked here.
    ASSERT_TRUE(opened);
    device.StartRecording();
  }
  uint32_t Position() { return PositionOf(device); }
  std::vector<uint8_t> Output() { return OutputOf(device); }
  // Values wrap after 255. A PCM clip made from them holds the same bytes with the top bit
  // flipped, so a ramp from 0 plays as 128, 129 and so on.
  static Bytes Ramp(std::size_t n, uint8_t from = 0) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(from + i);
    return b;
  }

  // Declaration order matters: the device comes first, so it is built before the clips prepare
  // their headers on it and destroyed after they have let go.
  VirtualWaveDevice device;
  bool opened = device.Open(kFixedWaveFormat) == MMSYSERR_NOERROR;  // before the clips
  // 156 samples: 10 ms at the fixed rate.
  CSoundClip clip{Ramp(156), kPcm, &device};
  // Starts at 100 so that its samples differ from those of `clip` at the same index: 228 against
  // 128 at index 0.
  CSoundClip other{Ramp(78, 100), kPcm, &device};
};

TEST_F(SoundClipPlayTest, HeaderIsSetUpAndPreparedAtConstruction) {
  ASSERT_TRUE(clip.header);
  EXPECT_EQ(clip.header->data, clip.Samples().data());
  EXPECT_EQ(clip.header->bufferLength, 156u);
  // Both loop flags are set from the start and the loop count alone decides how often the clip
  // plays; a count of 1 is a single pass.
  EXPECT_EQ(clip.header->flags, WHDR_BEGINLOOP | WHDR_ENDLOOP | WHDR_PREPARED);
  EXPECT_EQ(clip.header->loops, 1u);
  EXPECT_FALSE(clip.IsPlaying());
}

TEST_F(SoundClipPlayTest, PlayOncePlaysUntilItsLength) {
  EXPECT_EQ(clip.Play(0), MMSYSERR_NOERROR);
  EXPECT_EQ(clip.header->loops, 1u);
  EXPECT_TRUE(clip.IsPlaying());
  // 9 ms are 140 of the 156 bytes; at 10 ms the position equals the length, and that already
  // counts as ended.
  device.SetTime(9);
  EXPECT_TRUE(clip.IsPlaying());
  device.SetTime(10);
  EXPECT_FALSE(clip.IsPlaying());
  EXPECT_EQ(Position(), 156u);
  device.SetTime(20);
  const auto out = Output();
  EXPECT_TRUE(std::equal(clip.Samples().begin(), clip.Samples().end(), out.begin()));
  EXPECT_EQ(out[156], 128);
}

TEST_F(SoundClipPlayTest, LoopingPlayRepeatsButCountsAsEndedAfterOnePass) {
  clip.Play(1);
  EXPECT_EQ(clip.header->loops, 65535u);
  // 25 ms are 390 bytes, two and a half passes. The header is still queued, yet the position is
  // past the length, so IsPlaying reports false.
  device.SetTime(25);
  EXPECT_EQ(Position(), 390u);
  EXPECT_TRUE(clip.header->flags & WHDR_INQUEUE);
  EXPECT_FALSE(clip.IsPlaying());
  const auto out = Output();
  for (std::size_t j = 0; j < out.size(); ++j) ASSERT_EQ(out[j], clip.Samples()[j % 156]) << j;
}

TEST_F(SoundClipPlayTest, PlainPlayAfterALoopingOnePlaysOnce) {
  clip.Play(1);
  device.SetTime(5);
  // Play resets the device first, which takes the looping header back and puts the position at 0.
  // With the old loop count the position at 100 ms would be far beyond 156.
  clip.Play(0);
  EXPECT_EQ(clip.header->loops, 1u);
  EXPECT_EQ(Position(), 0u);
  device.SetTime(100);
  EXPECT_EQ(Position(), 156u);
  EXPECT_TRUE(clip.header->flags & WHDR_DONE);
}

TEST_F(SoundClipPlayTest, StartingAClipCutsOffTheOneThatPlays) {
  clip.Play(1);
  device.SetTime(2);
  other.Play(0);
  EXPECT_FALSE(clip.IsPlaying());
  EXPECT_TRUE(clip.header->flags & WHDR_DONE);
  EXPECT_TRUE(other.IsPlaying());
  device.SetTime(10);
  const auto out = Output();
  // 32 samples of the first clip, then the second from its start.
  EXPECT_EQ(out[31], clip.Samples()[31]);
  EXPECT_EQ(out[32], other.Samples()[0]);
}

TEST_F(SoundClipPlayTest, ResetOrReopenedDeviceEndsPlaying) {
  clip.Play(0);
  device.SetTime(1);
  // A position below the length is not enough to count as playing; the header must still be queued
  // as well.
  device.Reset();  // position 0 again, below the length: still not playing
  EXPECT_EQ(Position(), 0u);
  EXPECT_FALSE(clip.IsPlaying());

  clip.Play(0);
  device.Open(WaveFormat::AtRate(7800));
  EXPECT_FALSE(clip.IsPlaying());
}

TEST_F(SoundClipPlayTest, UnprepareAndPrepareCarryTheClipToAReopenedDevice) {
  clip.Play(1);
  // The device refuses to unprepare a queued header, so the clip has to stop the looping playback
  // before it lets go.
  EXPECT_EQ(clip.Unprepare(), MMSYSERR_NOERROR);
  EXPECT_EQ(clip.header->flags & (WHDR_PREPARED | WHDR_INQUEUE), 0u);
  EXPECT_EQ(Position(), 0u);

  ASSERT_EQ(device.Open(WaveFormat::AtRate(7800)), MMSYSERR_NOERROR);
  EXPECT_EQ(clip.Prepare(&device), MMSYSERR_NOERROR);
  // The exact flags show that the done mark of the earlier playback is gone, and the loop count is
  // back to 1 after the looping play.
  EXPECT_EQ(clip.header->flags, WHDR_BEGINLOOP | WHDR_ENDLOOP | WHDR_PREPARED);
  EXPECT_EQ(clip.header->loops, 1u);
  clip.Play(0);
  device.SetTime(device.time() + 10);  // half speed: half the clip
  EXPECT_EQ(Position(), 78u);
  EXPECT_TRUE(clip.IsPlaying());
}

TEST_F(SoundClipPlayTest, PrepareOnAnotherDeviceReleasesTheOldOne) {
  VirtualWaveDevice second;
  second.Open(kFixedWaveFormat);
  clip.Play(1);
  EXPECT_EQ(clip.Prepare(&second), MMSYSERR_NOERROR);
  EXPECT_EQ(Position(), 0u);  // the old device let go of the header
  clip.Play(0);
  EXPECT_TRUE(clip.IsPlaying());
  second.SetTime(20);
  EXPECT_FALSE(clip.IsPlaying());
  // `clip` is a member of the fixture and outlives the local `second`, and its destructor calls
  // the device it was last prepared on.
  clip.Prepare(&device);  // `second` goes before the clip does
}

TEST_F(SoundClipPlayTest, DestroyingAPlayingClipStopsTheDeviceFirst) {
  auto doomed = std::make_unique<CSoundClip>(Ramp(1000), kPcm, &device);
  doomed->Play(1);
  device.SetTime(5);
  doomed.reset();
  EXPECT_EQ(Position(), 0u);
  device.SetTime(10);  // would read the freed samples if the device still held them
  // A loop still running would put sample 155 of the ramp here, which is 27 and not the silence
  // level.
  const auto out = Output();
  EXPECT_EQ(out.back(), 128);
}

TEST_F(SoundClipPlayTest, EmptyClipPlaysNothingAndNeverCountsAsPlaying) {
  for (uint8_t type : {kAdpcm, kPcm}) {
    CSoundClip empty(Bytes{}, type, &device);
    EXPECT_EQ(empty.length, 0u);
    EXPECT_EQ(empty.Play(1), MMSYSERR_NOERROR);
    EXPECT_FALSE(empty.IsPlaying());
    device.SetTime(device.time() + 5);
    EXPECT_EQ(Position(), 0u);
  }
  const auto out = Output();
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t s) { return s == 128; }));
}

TEST(SoundClipNoDevice, NullDeviceMakesEveryCallFailHarmlessly) {
  // Decoding does not depend on a device: 10 ADPCM bytes still give 20 samples.
  CSoundClip clip(Bytes(10, 0x42), kAdpcm, nullptr);
  EXPECT_EQ(clip.length, 20u);
  EXPECT_NE(clip.Play(1), MMSYSERR_NOERROR);
  EXPECT_FALSE(clip.IsPlaying());
  EXPECT_NE(clip.Unprepare(), MMSYSERR_NOERROR);
  EXPECT_NE(clip.Prepare(nullptr), MMSYSERR_NOERROR);
}

TEST(SoundClipNoDevice, DeviceThatFailedToOpenMakesEveryCallFailUntilItOpens) {
  VirtualWaveDevice device;
  EXPECT_NE(device.Open(WaveFormat::AtRate(0)), MMSYSERR_NOERROR);
  CSoundClip clip(Bytes(10, 0x42), kPcm, &device);
  // The clip keeps its header and samples without a device that accepts them, so a later Prepare
  // is all it takes to make it playable.
  EXPECT_EQ(clip.header->flags & WHDR_PREPARED, 0u);
  EXPECT_NE(clip.Play(0), MMSYSERR_NOERROR);
  EXPECT_FALSE(clip.IsPlaying());
  EXPECT_NE(clip.Unprepare(), MMSYSERR_NOERROR);

  ASSERT_EQ(device.Open(kFixedWaveFormat), MMSYSERR_NOERROR);
  EXPECT_EQ(clip.Prepare(&device), MMSYSERR_NOERROR);
  EXPECT_EQ(clip.Play(0), MMSYSERR_NOERROR);
  EXPECT_TRUE(clip.IsPlaying());
}

// A device whose position query fails while it plays.
class NoPositionDevice final : public WaveDevice {
 public:
  int Open(const WaveFormat& f) override { return inner.Open(f); }
  int Close() override { return inner.Close(); }
  bool IsOpen() const override { return inner.IsOpen(); }
  uint32_t rate() const override { return inner.rate(); }
  int PrepareHeader(WaveHeader& h) override { return inner.PrepareHeader(h); }
  int UnprepareHeader(WaveHeader& h) override { return inner.UnprepareHeader(h); }
  int Write(WaveHeader& h) override { return inner.Write(h); }
  int Reset() override { return inner.Reset(); }
  // Leaves the argument unwritten, so a caller has to go by the returned code.
  int GetPosition(uint32_t&) override { return MMSYSERR_ERROR; }
  VirtualWaveDevice inner;
};

TEST(SoundClipNoDevice, FailedPositionQueryCountsAsNotPlaying) {
  NoPositionDevice device;
  device.Open(kFixedWaveFormat);
  CSoundClip clip(Bytes(100, 1), kPcm, &device);
  clip.Play(0);
  // The header is queued, so the false result below comes from the failed query alone.
  EXPECT_TRUE(clip.header->flags & WHDR_INQUEUE);
  EXPECT_FALSE(clip.IsPlaying());
}

}  // namespace
}  // namespace velm
