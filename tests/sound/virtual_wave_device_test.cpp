// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/virtual_wave_device.h"

#include <gtest/gtest.h>

#include <limits>
#include <numeric>
#include <vector>

#include "device_probes.h"

namespace velm {
namespace {

// Checks the virtual wave device, which plays queued buffers against a clock that the tests move
// by hand with SetTime. A test prepares a header, writes it, moves the clock and then compares the
// position, the header's flags and, when recording was started, the output samples. At the fixed
// rate 15.6 bytes play per millisecond; positions are rounded down, while the number of recorded
// samples is rounded up. The last part runs Reopen beside a plain Close and Open on a second
// device and expects both to end in the same state.
constexpr uint32_t kLoopFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;

// A buffer of n bytes 0, 1, 2, ... (mod 256) with its header.
struct Buffer {
  // Without a loop count the loop flags stay clear and the buffer plays once. The header points
  // into `bytes`, so the vector must keep its storage while the device holds the header.
  explicit Buffer(std::size_t n, uint32_t loops = 0) : bytes(n) {
    std::iota(bytes.begin(), bytes.end(), uint8_t{0});
    header.data = bytes.data();
    header.bufferLength = static_cast<uint32_t>(n);
    header.loops = loops;
    header.flags = loops != 0 ? kLoopFlags : 0;
  }
  bool Queued() const { return (header.flags & WHDR_INQUEUE) != 0; }
  bool Done() const { return (header.flags & WHDR_DONE) != 0; }

  std::vector<uint8_t> bytes;
  WaveHeader header;
};

class VirtualWaveDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(device.Open(kFixedWaveFormat), MMSYSERR_NOERROR); }

  // Preparing comes first because the device refuses to write an unprepared header. A failed
  // assertion leaves this helper, not the test that called it.
  void Play(Buffer& b) {
    ASSERT_EQ(device.PrepareHeader(b.header), MMSYSERR_NOERROR);
    ASSERT_EQ(device.Write(b.header), MMSYSERR_NOERROR);
  }
  uint32_t Position() { return PositionOf(device); }
  std::vector<uint8_t> Output() { return OutputOf(device); }

  VirtualWaveDevice device;
};

struct PositionCase {
  uint64_t ms;
  uint32_t position;
  bool queued;
};

TEST_F(VirtualWaveDeviceTest, PlaysOnceAtItsRateThenReturnsTheHeader) {
  Buffer b(100);
  // 6 ms are 93.6 bytes, reported as 93. 7 ms would be 109, but the position stops at the 100
  // bytes written.
  Play(b);
  // 15.6 bytes a millisecond; 100 bytes have played by 6.41 ms.
  const PositionCase cases[] = {
      {0, 0, true}, {1, 15, true}, {6, 93, true}, {7, 100, false}, {1000, 100, false}};
  for (const auto& c : cases) {
    device.SetTime(c.ms);
    EXPECT_EQ(Position(), c.position) << c.ms << " ms";
    EXPECT_EQ(b.Queued(), c.queued) << c.ms << " ms";
    EXPECT_EQ(b.Done(), !c.queued) << c.ms << " ms";
  }
}

TEST_F(VirtualWaveDeviceTest, LoopingBufferRepeatsAndPositionGrowsThroughTheLoops) {
  Buffer b(100, 3);
  Play(b);
  // Three passes are 300 bytes. The position does not start again at a pass boundary: 7 ms are 109
  // bytes, nine into the second pass. At 20 ms 312 bytes would have played, so it is held at 300.
  const PositionCase cases[] = {
      {7, 109, true}, {13, 202, true}, {19, 296, true}, {20, 300, false}, {40, 300, false}};
  for (const auto& c : cases) {
    device.SetTime(c.ms);
    EXPECT_EQ(Position(), c.position) << c.ms << " ms";
    EXPECT_EQ(b.Queued(), c.queued) << c.ms << " ms";
  }
}

TEST_F(VirtualWaveDeviceTest, OneLoopFlagAloneOrLoopCountZeroPlaysOnce) {
  Buffer beginOnly(10, 5);
  // Replaces the flags the constructor set, leaving a loop count of 5 with just one of the two
  // flags; the count must then be ignored.
  beginOnly.header.flags = WHDR_BEGINLOOP;
  Buffer zeroLoops(10);
  zeroLoops.header.flags = kLoopFlags;
  for (Buffer* b : {&beginOnly, &zeroLoops}) {
    // Puts the position back to 0, so that both buffers can be expected to end at 10.
    ASSERT_EQ(device.Reset(), MMSYSERR_NOERROR);
    Play(*b);
    // The clock keeps its value across a reset, so the time is moved on from where it stands.
    device.SetTime(device.time() + 100);
    EXPECT_EQ(Position(), 10u);
    EXPECT_TRUE(b->Done());
  }
}

TEST_F(VirtualWaveDeviceTest, WriteStartsPlayingAtTheTimeItIsMade) {
  device.SetTime(10);
  Buffer b(100);
  Play(b);
  // Time that passed before the write does not count: 1 ms later the position is 15, not the 171
  // bytes of the full 11 ms.
  EXPECT_EQ(Position(), 0u);
  device.SetTime(11);
  EXPECT_EQ(Position(), 15u);
}

TEST_F(VirtualWaveDeviceTest, ResetInTheMiddleOfALoopStopsAtOnceAndReturnsTheHeader) {
  Buffer b(100, 65535);
  Play(b);
  device.SetTime(50);
  // 50 ms are 780 bytes, in the middle of the eighth pass.
  EXPECT_EQ(Position(), 780u);
  EXPECT_TRUE(b.Queued());
  ASSERT_EQ(device.Reset(), MMSYSERR_NOERROR);
  EXPECT_FALSE(b.Queued());
  EXPECT_TRUE(b.Done());
  EXPECT_EQ(Position(), 0u);
  // With the queue emptied by the reset, time passing adds nothing to the position.
  device.SetTime(100);
  EXPECT_EQ(Position(), 0u);
}

TEST_F(VirtualWaveDeviceTest, HeadersPlayInOrderAndPositionCountsAcrossRunsSinceTheReset) {
  Buffer first(10);
  Buffer second(20);
  Play(first);
  Play(second);
  device.SetTime(1);  // 15 bytes: the first has played out
  EXPECT_TRUE(first.Done());
  EXPECT_TRUE(second.Queued());
  device.SetTime(2);
  // 2 ms are 31 bytes, more than the 30 queued, so the position ends at 30.
  EXPECT_TRUE(second.Done());
  EXPECT_EQ(Position(), 30u);

  // A later write starts a new run at its own time; the position goes on from 30.
  device.SetTime(10);
  Buffer third(10);
  Play(third);
  // 1 ms would be 15 bytes but the third buffer has 10, which gives 30 + 10 = 40. The idle time
  // from 2 to 10 ms adds nothing.
  device.SetTime(11);
  EXPECT_EQ(Position(), 40u);
}

TEST_F(VirtualWaveDeviceTest, EmptyBufferIsReturnedAtOnce) {
  // A large loop count does not keep an empty buffer queued; it is done within the write, before
  // the clock moves.
  Buffer b(0, 65535);
  Play(b);
  EXPECT_TRUE(b.Done());
  EXPECT_FALSE(b.Queued());
  EXPECT_EQ(Position(), 0u);
}

TEST_F(VirtualWaveDeviceTest, PositionStopsAtTheLargestValueInsteadOfWrapping) {
  ASSERT_EQ(device.Open(WaveFormat::AtRate(kMaxRate)), MMSYSERR_NOERROR);
  Buffer b(1 << 20, 65535);  // 68.7e9 bytes in all
  Play(b);
  // 5e9 does not fit in 32 bits and would wrap to 705,032,704. The position is held at the maximum
  // while the buffer goes on playing, as most of it is still to come.
  device.SetTime(5'000'000);  // 5e9 bytes played
  EXPECT_EQ(Position(), std::numeric_limits<uint32_t>::max());
  EXPECT_TRUE(b.Queued());
}

TEST_F(VirtualWaveDeviceTest, ClockNeverGoesBack) {
  device.SetTime(10);
  // An earlier time is ignored rather than refused, so the clock stays at 10.
  device.SetTime(5);
  EXPECT_EQ(device.time(), 10u);
}

TEST_F(VirtualWaveDeviceTest, QueuedHeaderCannotBeWrittenAgainOrUnprepared) {
  Buffer b(100);
  Play(b);
  EXPECT_EQ(device.Write(b.header), WAVERR_STILLPLAYING);
  EXPECT_EQ(device.UnprepareHeader(b.header), WAVERR_STILLPLAYING);
  // A reset hands the header back but leaves it prepared. Unpreparing therefore works now, and
  // after it a write is refused because the prepared flag is gone.
  device.Reset();
  EXPECT_EQ(device.UnprepareHeader(b.header), MMSYSERR_NOERROR);
  EXPECT_EQ(b.header.flags & WHDR_PREPARED, 0u);
  EXPECT_EQ(device.Write(b.header), WAVERR_UNPREPARED);
}

TEST_F(VirtualWaveDeviceTest, HeaderWithoutDataCannotBePrepared) {
  WaveHeader h;
  // A length with no data to go with it has to be refused when the header is prepared, before the
  // device could read from it.
  h.bufferLength = 10;
  EXPECT_EQ(device.PrepareHeader(h), MMSYSERR_INVALPARAM);
}

TEST_F(VirtualWaveDeviceTest, ReopenAtAnotherRateReturnsHeadersAndPlaysAtTheNewRate) {
  Buffer b(100, 65535);
  Play(b);
  device.SetTime(10);
  // Opening an open device gives up what it was playing: the looping header comes back as done and
  // the position starts again at 0.
  ASSERT_EQ(device.Open(WaveFormat::AtRate(7800)), MMSYSERR_NOERROR);
  EXPECT_TRUE(b.Done());
  EXPECT_EQ(device.rate(), 7800u);
  EXPECT_EQ(Position(), 0u);
  Buffer c(100);
  Play(c);
  // The second buffer was written at 10 ms, so 10 ms at 7.8 bytes each make 78.
  device.SetTime(20);
  EXPECT_EQ(Position(), 78u);
}

TEST(VirtualWaveDeviceClosed, FailedOpenLeavesTheDeviceClosedAndEveryCallFails) {
  // Apart from the two rates out of range, each entry is the accepted format with a single field
  // changed, so the refusal can be put down to that field.
  const WaveFormat bad[] = {
      WaveFormat::AtRate(0),
      WaveFormat::AtRate(kMaxRate + 1),
      [] {
        auto f = kFixedWaveFormat;
        f.channels = 2;
        return f;
      }(),
      [] {
        auto f = kFixedWaveFormat;
        f.bitsPerSample = 16;
        return f;
      }(),
      [] {
        auto f = kFixedWaveFormat;
        f.formatTag = 3;
        return f;
      }(),
      [] {
        auto f = kFixedWaveFormat;
        f.avgBytesPerSec = 1;
        return f;
      }(),
  };
  for (const WaveFormat& format : bad) {
    VirtualWaveDevice device;
    // Opened successfully first, so the test also shows that a failed Open closes a device that
    // was working.
    ASSERT_EQ(device.Open(kFixedWaveFormat), MMSYSERR_NOERROR);
    EXPECT_NE(device.Open(format), MMSYSERR_NOERROR) << format.samplesPerSec;
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(device.rate(), 0u);

    Buffer b(10);
    uint32_t position = 99;
    EXPECT_NE(device.PrepareHeader(b.header), MMSYSERR_NOERROR);
    // Set by hand, since preparing has just failed. Without it the write could be refused merely
    // for an unprepared header.
    b.header.flags |= WHDR_PREPARED;
    EXPECT_NE(device.Write(b.header), MMSYSERR_NOERROR);
    EXPECT_FALSE(b.Queued());
    EXPECT_NE(device.UnprepareHeader(b.header), MMSYSERR_NOERROR);
    EXPECT_NE(device.Reset(), MMSYSERR_NOERROR);
    EXPECT_NE(device.GetPosition(position), MMSYSERR_NOERROR);
    EXPECT_NE(device.Close(), MMSYSERR_NOERROR);
    // The clock can still be moved on a closed device.
    device.SetTime(100);
  }
}

// --- recording what plays ---

std::vector<uint8_t> Silence(std::size_t n) { return std::vector<uint8_t>(n, 128); }

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST_F(VirtualWaveDeviceTest, RecordsEachByteOnceAtTheSameRateThenSilence) {
  device.StartRecording();
  Buffer b(100);
  Play(b);
  // The buffer fills the first 100 samples and silence, level 128, the other 56.
  device.SetTime(10);  // 156 output samples
  EXPECT_EQ(Output(), Concat({b.bytes, Silence(56)}));
}

TEST_F(VirtualWaveDeviceTest, RecordedBufferStartsAtItsWriteTime) {
  device.StartRecording();
  device.SetTime(1);  // samples 0..15 are before 1 ms
  Buffer b(20);
  Play(b);
  // Sample j belongs to the instant j / 15600 s. 62.4 samples fit into 4 ms, so indices 0 to 62
  // are due, 63 in all: 16 before the write, 20 from the buffer and 27 of silence.
  device.SetTime(4);  // 63 samples in all
  EXPECT_EQ(Output(), Concat({Silence(16), b.bytes, Silence(27)}));
}

// At another device rate each output sample takes the byte playing at its instant.
TEST_F(VirtualWaveDeviceTest, RecordingAtAnotherDeviceRateTakesTheBytePlayingAtEachInstant) {
  // Output sample j takes byte j * deviceRate / 15600, rounded down. At 7800 each byte is heard
  // twice, at 31200 every second byte is skipped, and at 10400 the index is j * 2 / 3: 0, 0, 1, 2,
  // 2, 3, 4, 4, 5.
  struct Case {
    uint32_t deviceRate;
    std::size_t bufferLength;
    uint64_t ms;
    std::vector<uint8_t> played;  // then silence up to ms
  };
  const Case cases[] = {
      {7800, 10, 5, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9}},
      {31200, 20, 1, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18}},
      {10400, 6, 1, {0, 0, 1, 2, 2, 3, 4, 4, 5}},
  };
  for (const Case& c : cases) {
    VirtualWaveDevice d;
    ASSERT_EQ(d.Open(WaveFormat::AtRate(c.deviceRate)), MMSYSERR_NOERROR);
    d.StartRecording(kFixedRate);
    Buffer b(c.bufferLength);
    d.PrepareHeader(b.header);
    d.Write(b.header);
    d.SetTime(c.ms);
    const auto out = OutputOf(d);
    // Adding 999 rounds up, as the sample at a fraction of the last millisecond is already due: 1
    // ms is 15.6 samples, which makes 16.
    const std::size_t total = (c.ms * kFixedRate + 999) / 1000;
    EXPECT_EQ(out, Concat({c.played, Silence(total - c.played.size())})) << c.deviceRate;
  }
}

TEST_F(VirtualWaveDeviceTest, RecordingKeepsWhatPlayedBeforeAResetAndRepeatsLoops) {
  device.StartRecording();
  Buffer b(10, 65535);
  Play(b);
  // 2 ms are 31.2 samples, so 32 are due, three full passes and two bytes. They have to be
  // rendered before the reset drops the buffer.
  device.SetTime(2);  // 32 samples of the loop
  device.Reset();
  device.SetTime(3);  // 47 in all
  const auto out = Output();
  ASSERT_EQ(out.size(), 47u);
  for (std::size_t j = 0; j < 32; ++j) EXPECT_EQ(out[j], b.bytes[j % 10]) << j;
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + 32, out.end()), Silence(15));
}

TEST_F(VirtualWaveDeviceTest, RecordingInStepsEqualsRecordingAtOnce) {
  // Collects the output after each time step. AppendOutput adds what is new since the previous
  // call, so the pieces must join without gaps or repeats.
  auto record = [](std::initializer_list<uint64_t> times) {
    VirtualWaveDevice d;
    d.Open(kFixedWaveFormat);
    d.StartRecording();
    // Three passes are 750 bytes and end at about 48.1 ms. The pass boundaries and the end of the
    // buffer fall inside steps of the stepped run, not on their edges.
    Buffer b(250, 3);
    d.PrepareHeader(b.header);
    d.Write(b.header);
    std::vector<uint8_t> out;
    for (uint64_t t : times) {
      d.SetTime(t);
      d.AppendOutput(out);
    }
    return out;
  };
  const auto once = record({60});
  // 60 ms at 15.6 samples each; the last 186 are silence.
  EXPECT_EQ(once.size(), 936u);
  EXPECT_EQ(record({1, 2, 3, 7, 19, 33, 59, 60}), once);
}

TEST_F(VirtualWaveDeviceTest, NotRecordingKeepsNothing) {
  Buffer b(100);
  Play(b);
  device.SetTime(100);
  EXPECT_TRUE(Output().empty());
}

// Counts the closes on the way to a virtual device.
class ClosesCounted final : public WaveDevice {
 public:
  int Open(const WaveFormat& f) override { return inner.Open(f); }
  // Counts calls made through the interface. If `inner` closes itself while being opened again,
  // that does not pass through here and is not counted.
  int Close() override {
    ++closes;
    return inner.Close();
  }
  bool IsOpen() const override { return inner.IsOpen(); }
  uint32_t rate() const override { return inner.rate(); }
  int PrepareHeader(WaveHeader& h) override { return inner.PrepareHeader(h); }
  int UnprepareHeader(WaveHeader& h) override { return inner.UnprepareHeader(h); }
  int Write(WaveHeader& h) override { return inner.Write(h); }
  int Reset() override { return inner.Reset(); }
  int GetPosition(uint32_t& bytes) override { return inner.GetPosition(bytes); }

  VirtualWaveDevice inner;
  int closes = 0;
};

// Reopen against Close then Open on a twin device: the same result, state, header flags and
// later playback; only a device open at the rate asked for is spared the close.
TEST(WaveDeviceReopen, HasTheEffectsOfCloseThenOpen) {
  struct Case {
    const char* name;
    uint32_t openRate;  // 0: closed before
    uint32_t rate;      // asked for; 0 is refused
    // A closed device is still sent a Close, whose failure does not matter; the refused rate
    // differs from the open one, so it costs a close too.
    int closes;
  } const cases[] = {
      {"OpenAtTheSameRate", kFixedRate, kFixedRate, 0},
      {"OpenAtAnotherRate", 7800, kFixedRate, 1},
      {"Closed", 0, kFixedRate, 1},
      {"RefusedRate", kFixedRate, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClosesCounted reopened;
    VirtualWaveDevice twin;
    // 1200 bytes in all, so at either starting rate the buffers are still playing when the devices
    // are reopened at 10 ms.
    Buffer a(400, 3), b(400, 3);
    for (auto [device, buffer] : {std::pair<WaveDevice*, Buffer*>{&reopened, &a}, {&twin, &b}}) {
      // With an open rate of 0 both devices stay closed and their headers are left untouched.
      if (c.openRate != 0) {
        ASSERT_EQ(device->Open(WaveFormat::AtRate(c.openRate)), MMSYSERR_NOERROR);
        ASSERT_EQ(device->PrepareHeader(buffer->header), MMSYSERR_NOERROR);
        ASSERT_EQ(device->Write(buffer->header), MMSYSERR_NOERROR);
      }
    }
    reopened.inner.SetTime(10);
    twin.SetTime(10);
    const WaveFormat format = WaveFormat::AtRate(c.rate);
    const int viaReopen = Reopen(reopened, format);
    twin.Close();
    // The refused rate must return the same error code on both sides, not merely fail on both.
    EXPECT_EQ(viaReopen, twin.Open(format));
    EXPECT_EQ(reopened.closes, c.closes);
    EXPECT_EQ(reopened.IsOpen(), twin.IsOpen());
    EXPECT_EQ(reopened.rate(), twin.rate());
    // This includes the row that is spared the close: its playing header has to come back just as
    // a real close would return it.
    EXPECT_EQ(a.header.flags.load(), b.header.flags.load());
    // A refused rate leaves both devices closed, with no playback to compare.
    if (!twin.IsOpen()) continue;
    EXPECT_EQ(PositionOf(reopened), PositionOf(twin));
    Buffer next(100), twinNext(100);
    reopened.PrepareHeader(next.header);
    reopened.Write(next.header);
    twin.PrepareHeader(twinNext.header);
    twin.Write(twinNext.header);
    // 5 ms after the new write both devices should have played 78 bytes at the fixed rate.
    reopened.inner.SetTime(15);
    twin.SetTime(15);
    EXPECT_EQ(PositionOf(reopened), PositionOf(twin));
    // Rules out that the positions agree just because neither device plays.
    EXPECT_GT(PositionOf(twin), 0u);
  }
}

}  // namespace
}  // namespace velm
