// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/engine_harness.h"
#include "support/qrx_builder.h"

namespace velm {
namespace {

using test::ComposeScript;
using test::EngineHarness;
using test::QrxBuilder;
using test::TempFile;

// Checks the engine's state from construction through Load and Reset to destruction, mostly by
// setting and reading its inner fields through TestFields. WriteScenario supplies a small file
// with palettes and clips, and the wave device is swapped for one that logs its calls, one that
// fails, or none. Whether a clip plays is often asked through the script value "p", which
// ReadValueOf evaluates in place of the loaded script.
std::array<uint8_t, 48> Payload(uint8_t seed) {
  std::array<uint8_t, 48> p{};
  p.fill(seed);
  return p;
}

// A scenario with two palettes and two clips.
void WriteScenario(const TempFile& file) {
  QrxBuilder b(ComposeScript(" 0 0 60 0", {"a.AK5", "b.PKN"}, "BODY\\"));
  b.AddAK5().Palette(Payload(1)).Palette(Payload(2));
  b.AddPKN().Sound(0, std::vector<uint8_t>(1560, 0x40)).Sound(0, std::vector<uint8_t>(780, 0x40));
  file.Write(b);
}

// Forwards to a virtual device and writes down the calls that matter for the order of
// destruction.
class LoggingDevice : public WaveDevice {
 public:
  explicit LoggingDevice(std::shared_ptr<std::vector<std::string>> log) : log_(std::move(log)) {}
  int Open(const WaveFormat& f) override {
    log_->push_back("open");
    return inner_.Open(f);
  }
  int Close() override {
    log_->push_back("close");
    return inner_.Close();
  }
  bool IsOpen() const override { return inner_.IsOpen(); }
  uint32_t rate() const override { return inner_.rate(); }
  int PrepareHeader(WaveHeader& h) override { return inner_.PrepareHeader(h); }
  int UnprepareHeader(WaveHeader& h) override {
    log_->push_back("unprepare");
    return inner_.UnprepareHeader(h);
  }
  int Write(WaveHeader& h) override { return inner_.Write(h); }
  int Reset() override { return inner_.Reset(); }
  int GetPosition(uint32_t& bytes) override { return inner_.GetPosition(bytes); }

 private:
  // Shared with the test, which still reads the log after the engine has destroyed this device.
  std::shared_ptr<std::vector<std::string>> log_;
  VirtualWaveDevice inner_;
};

// A device that cannot be opened: every call fails.
class FailingDevice : public WaveDevice {
 public:
  int Open(const WaveFormat&) override { return MMSYSERR_ERROR; }
  int Close() override { return MMSYSERR_INVALHANDLE; }
  bool IsOpen() const override { return false; }
  uint32_t rate() const override { return 0; }
  int PrepareHeader(WaveHeader&) override { return MMSYSERR_INVALHANDLE; }
  int UnprepareHeader(WaveHeader&) override { return MMSYSERR_INVALHANDLE; }
  int Write(WaveHeader&) override { return MMSYSERR_INVALHANDLE; }
  int Reset() override { return MMSYSERR_INVALHANDLE; }
  int GetPosition(uint32_t&) override { return MMSYSERR_INVALHANDLE; }
};

// Overwrites the engine's script and rewinds the cursor, so the loaded script is gone afterwards;
// tests call it once they no longer need that text. The length field has 16 bits, so the text must
// stay below 65536 bytes.
int32_t ReadValueOf(CScenarioEngine& e, std::string_view text) {
  TestFields(e).script.assign(text.begin(), text.end());
  TestFields(e).scriptLength = static_cast<uint16_t>(text.size());
  TestFields(e).cursor = 0;
  return e.ReadValue();
}

TEST(EngineStateTest, ConstructionState) {
  VirtualHost host;
  VirtualWindow window;
  auto wave = std::make_unique<VirtualWaveDevice>();
  // Taken before the move, since the engine then owns the device; the pointer is good for as long
  // as the engine keeps it.
  VirtualWaveDevice* device = wave.get();
  CScenarioEngine e(window, 1, host, std::move(wave));
  EXPECT_EQ(TestFields(e).reduced, 1);
  EXPECT_EQ(&e.window(), &window);
  EXPECT_TRUE(device->IsOpen());
  EXPECT_EQ(device->rate(), kFixedRate);
  for (std::size_t i = 0; i < 2; ++i) {
    ASSERT_NE(TestFields(e).pageBitmap[i], nullptr);
    // pageBits is a second way into the bitmap's own memory, not a copy, so the two must change
    // together.
    EXPECT_EQ(TestFields(e).pageBits[i], TestFields(e).pageBitmap[i]->bits().data());
    EXPECT_EQ(e.PageAt(static_cast<int32_t>(i)), TestFields(e).pageBitmap[i].get());
  }
  EXPECT_NE(TestFields(e).pageBits[0], TestFields(e).pageBits[1]);
  EXPECT_EQ(TestFields(e).idle, 1);
  EXPECT_EQ(TestFields(e).currentSound, -1);
  EXPECT_EQ(TestFields(e).imageCount + TestFields(e).paletteCount + TestFields(e).soundCount, 0);
  EXPECT_FALSE(e.HasScript());
  EXPECT_TRUE(std::all_of(TestFields(e).vars.begin(), TestFields(e).vars.end(),
                          [](int16_t v) { return v == 0; }));
  // No clip is selected yet (currentSound is -1), and the value must still read as 0.
  EXPECT_EQ(ReadValueOf(e, "p"), 0);
  EXPECT_EQ(e.CurrentPaletteHandle(), nullptr);
}

class EngineStateFixture : public ::testing::Test {
 protected:
  CScenarioEngine& e() { return *h.engine; }
  void LoadScenario() {
    WriteScenario(file);
    // A failed ASSERT leaves this helper alone: the failure is recorded, but the calling test goes
    // on.
    ASSERT_EQ(e().Load(file.string()), 1);
  }
  EngineHarness h;
  TempFile file{"state"};
};

// Sets the fields to values that differ from those of a fresh play, so a field that Reset passes
// over shows up. The palette and sound selections are set too, because they must come through
// unchanged.
TEST_F(EngineStateFixture, ResetPreparesAPlay) {
  LoadScenario();
  TestFields(e()).maskRect = {1, 2, 3, 4};
  TestFields(e()).cursor = 3;
  TestFields(e()).displayPage = TestFields(e()).writePage = 1;
  TestFields(e()).callDepth = 5;
  TestFields(e()).loopDepth = 6;
  TestFields(e()).timeBase = 777;
  TestFields(e()).scroll = 40;
  TestFields(e()).idle = 0;
  TestFields(e()).timedWait = 1;
  TestFields(e()).blitMode = 1;
  TestFields(e()).displayOn = 0;
  TestFields(e()).currentPalette = 1;
  TestFields(e()).currentSound = 1;
  // Each variable gets a distinct value other than zero: number 3 holds 4 and number 281 holds
  // 282. Both a missed clearing and a register that was cleared or shifted become visible.
  for (int i = 0; i < kVariableCount; ++i)
    TestFields(e()).vars[static_cast<std::size_t>(i)] = static_cast<int16_t>(i + 1);
  for (uint8_t* bits : TestFields(e()).pageBits) {
    // Fills the whole page, beyond the kRingBytes that Reset clears, so the checks below can tell
    // where the clearing stops.
    std::fill_n(bits, kPageBytes, uint8_t{7});
  }
  // Earlier steps may have invalidated the window already, so the test compares against this
  // count.
  const int invalidationsBefore = h.window.invalidations;

  e().Reset();

  EXPECT_EQ(TestFields(e()).maskRect, (std::array<int32_t, 4>{0, 0, 640, 400}));
  // A play begins at the body, past the script's header, not at byte 0.
  EXPECT_EQ(TestFields(e()).cursor, TestFields(e()).body);
  EXPECT_EQ(TestFields(e()).displayPage, 0);
  EXPECT_EQ(TestFields(e()).writePage, 0);
  EXPECT_EQ(TestFields(e()).callDepth, 0);
  EXPECT_EQ(TestFields(e()).loopDepth, 0);
  EXPECT_EQ(TestFields(e()).timeBase, 0u);
  EXPECT_EQ(TestFields(e()).scroll, 0);
  EXPECT_EQ(TestFields(e()).idle, 1);
  EXPECT_EQ(TestFields(e()).timedWait, 0);
  EXPECT_EQ(TestFields(e()).blitMode, 0);
  EXPECT_EQ(TestFields(e()).displayOn, 1);
  EXPECT_EQ(TestFields(e()).currentPalette, 1);  // left alone
  EXPECT_EQ(TestFields(e()).currentSound, 1);
  EXPECT_EQ(TestFields(e()).paletteCount, 2);
  for (int i = 0; i < kFirstRegister; ++i)
    EXPECT_EQ(TestFields(e()).vars[static_cast<std::size_t>(i)], 0) << i;
  // Registers keep what they held: number 281 still reads 282.
  for (int i = kFirstRegister; i < kVariableCount; ++i)
    EXPECT_EQ(TestFields(e()).vars[static_cast<std::size_t>(i)], i + 1) << i;
  for (uint8_t* bits : TestFields(e()).pageBits) {
    EXPECT_TRUE(std::all_of(bits, bits + kRingBytes, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(
        std::all_of(bits + kRingBytes, bits + kPageBytes, [](uint8_t b) { return b == 7; }));
  }
  // Exactly one repaint is asked for, and without erasing the background first.
  EXPECT_EQ(h.window.invalidations, invalidationsBefore + 1);
  EXPECT_FALSE(h.window.erasePending);
}

// Number 3 is an ordinary variable and falls to 0 at Reset, while 256 and 281 are registers. The
// second round loads the file again before its Reset, so that both ways of losing a register are
// covered.
TEST_F(EngineStateFixture, RegistersOutliveResetsAndLoads) {
  LoadScenario();
  e().Reset();
  TestFields(e()).vars[3] = 9;
  TestFields(e()).vars[256] = -4;
  TestFields(e()).vars[281] = 12;
  e().Reset();
  EXPECT_EQ(TestFields(e()).vars[3], 0);
  EXPECT_EQ(TestFields(e()).vars[256], -4);
  LoadScenario();
  e().Reset();
  EXPECT_EQ(TestFields(e()).vars[256], -4);
  EXPECT_EQ(TestFields(e()).vars[281], 12);
}

TEST_F(EngineStateFixture, ResetLeavesTheClipPlayingAndStopSoundStopsIt) {
  LoadScenario();
  TestFields(e()).currentSound = 0;
  TestFields(e()).sounds[0]->Play(0);
  // Ten milliseconds in, the clip still has sound left, so the 1 read after Reset shows that Reset
  // did not cut it off.
  h.device->SetTime(10);
  e().Reset();
  EXPECT_EQ(ReadValueOf(e(), "p"), 1);
  e().StopSound();
  EXPECT_EQ(ReadValueOf(e(), "p"), 0);
  // Stopping ends the sound but keeps the selection.
  EXPECT_EQ(TestFields(e()).currentSound, 0);
}

// Two conditions decide the result: idle must be 0, and the index must name one of the two loaded
// palettes. The first case has a good index but is idle, so it gives null; index 2 is one past the
// end.
TEST_F(EngineStateFixture, CurrentPaletteHandle) {
  LoadScenario();
  struct Case {
    int32_t idle;
    int16_t current;
    PaletteHandle expected;
  };
  const std::vector<Case> cases = {
      {1, 0, nullptr},
      {0, 0, TestFields(e()).palettes[0]->palette},
      {0, 1, TestFields(e()).palettes[1]->palette},
      {0, 2, nullptr},  // names no loaded colour set
      {0, -1, nullptr},
      {0, 255, nullptr},
  };
  // If this handle were null, the case {0, 0} would pass by comparing null with null.
  ASSERT_NE(TestFields(e()).palettes[0]->palette, nullptr);
  for (const Case& c : cases) {
    TestFields(e()).idle = c.idle;
    TestFields(e()).currentPalette = c.current;
    EXPECT_EQ(e().CurrentPaletteHandle(), c.expected) << c.idle << " " << c.current;
  }
}

// Valid numbers run from 0 to 281. The end variables hold 1 and 2 so that a wrapped index is
// noticed: 65536 cut to 16 bits would be 0 and read 1 instead of 0.
TEST_F(EngineStateFixture, VariableAccessOutsideTheRangeDoesNothing) {
  TestFields(e()).vars[0] = 1;
  TestFields(e()).vars[281] = 2;
  EXPECT_EQ(e().ReadVar(0), 1);
  EXPECT_EQ(e().ReadVar(281), 2);
  for (int32_t outside : {-1, 282, 65536, INT32_MIN, INT32_MAX}) {
    EXPECT_EQ(e().VarRef(outside), nullptr) << outside;
    EXPECT_EQ(e().ReadVar(outside), 0) << outside;
  }
  // Checked first, because the next statement writes through the pointer.
  ASSERT_NE(e().VarRef(281), nullptr);
  *e().VarRef(281) = 5;
  EXPECT_EQ(TestFields(e()).vars[281], 5);
}

TEST(EngineStateTest, DestructionWithdrawsTheClipsBeforeTheDeviceCloses) {
  auto log = std::make_shared<std::vector<std::string>>();
  TempFile file("order");
  WriteScenario(file);
  {
    // Host and window are declared before the engine, so they are destroyed after it and its
    // references stay valid throughout its destructor.
    VirtualHost host;
    VirtualWindow window;
    CScenarioEngine e(window, 0, host, std::make_unique<LoggingDevice>(log));
    ASSERT_EQ(e.Load(file.string()), 1);
    // One clip is playing when the scope ends, so destruction has to withdraw a header that is in
    // use as well as an idle one.
    TestFields(e).sounds[1]->Play(1);
    // Drops the calls made by construction, Load and Play; what follows in the log comes from
    // destruction.
    log->clear();
  }
  ASSERT_FALSE(log->empty());
  // One for each of the scenario's two clips. With "close" last in the log, both must have come
  // before it.
  EXPECT_EQ(std::count(log->begin(), log->end(), "unprepare"), 2);
  EXPECT_EQ(log->back(), "close");
  EXPECT_EQ(std::count(log->begin(), log->end(), "close"), 1);
}

// The device stays open at the fixed rate from one load to the next (closing a real one
// waits for its playback thread); the load still stops what played.
TEST(EngineStateTest, LoadsKeepTheDeviceOpenAtTheFixedRate) {
  auto log = std::make_shared<std::vector<std::string>>();
  TempFile file("keepopen");
  WriteScenario(file);
  VirtualHost host;
  VirtualWindow window;
  auto device = std::make_unique<LoggingDevice>(log);
  LoggingDevice* wave = device.get();
  CScenarioEngine e(window, 0, host, std::move(device));
  ASSERT_EQ(e.Load(file.string()), 1);
  TestFields(e).sounds[1]->Play(1);
  ASSERT_TRUE(TestFields(e).sounds[1]->IsPlaying());
  ASSERT_EQ(e.Load(file.string()), 1);
  EXPECT_FALSE(TestFields(e).sounds[1]->IsPlaying());
  // Starts at 1 so that the 0 expected below has to come from GetPosition.
  uint32_t position = 1;
  ASSERT_EQ(wave->GetPosition(position), MMSYSERR_NOERROR);
  EXPECT_EQ(position, 0u);
  EXPECT_EQ(wave->rate(), kFixedRate);
  // The log is not cleared in this test, so these counts cover construction and both loads.
  EXPECT_EQ(std::count(log->begin(), log->end(), "close"), 0);
  EXPECT_EQ(std::count(log->begin(), log->end(), "open"), 1);  // by the engine's construction
}

TEST(EngineStateTest, DeviceThatCannotBeOpenedOrIsMissing) {
  TempFile file("nodevice");
  WriteScenario(file);
  std::vector<std::unique_ptr<WaveDevice>> devices;
  devices.push_back(std::make_unique<FailingDevice>());
  // An engine without a device must behave like one whose device fails to open.
  devices.push_back(nullptr);
  for (auto& device : devices) {
    VirtualHost host;
    VirtualWindow window;
    CScenarioEngine e(window, 0, host, std::move(device));
    ASSERT_EQ(e.Load(file.string()), 1);
    // The clips are still loaded and counted; being unable to play them does not make the load
    // fail.
    EXPECT_EQ(TestFields(e).soundCount, 2);
    e.Reset();
    TestFields(e).currentSound = 0;
    TestFields(e).sounds[0]->Play(0);
    // Play had nothing to play on, so the selected clip reads as not playing.
    EXPECT_EQ(ReadValueOf(e, "p"), 0);
    e.StopSound();
  }
}

TEST_F(EngineStateFixture, MissingPageIsPassedOver) {
  // What the engine holds when CreatePage gave none for page 1.
  TestFields(e()).pageBitmap[1].reset();
  // Cleared together with the bitmap, whose memory it pointed into; left alone it would dangle,
  // and Reset would take the page as present.
  TestFields(e()).pageBits[1] = nullptr;
  LoadScenario();
  // Page 0 gets a value other than zero, so the last check proves that Reset still clears it when
  // its neighbour is missing.
  std::fill_n(TestFields(e()).pageBits[0], kRingBytes, uint8_t{3});
  e().Reset();
  EXPECT_EQ(e().PageAt(1), nullptr);
  // Numbers outside the two pages give null just as the missing page does.
  EXPECT_EQ(e().PageAt(2), nullptr);
  EXPECT_EQ(e().PageAt(-1), nullptr);
  EXPECT_TRUE(std::all_of(TestFields(e()).pageBits[0], TestFields(e()).pageBits[0] + kRingBytes,
                          [](uint8_t b) { return b == 0; }));
}

}  // namespace
}  // namespace velm
