// SPDX-License-Identifier: GPL-3.0-or-later
// The sound commands on the virtual wave device: starting, looping, stopping and waiting
// for clips, and re-opening the device at another rate.

#include <gtest/gtest.h>

#include "engine/script_harness.h"
#include "support/no_position_device.h"

namespace velm::test {
namespace {

// Runs short scripts that start, loop, stop and await clips, and checks how many steps they take
// and what they leave in the variables. SoundHarness puts two clips of different length in the
// sound table, and the table of cases plays them through ExpectCase, one fresh harness per row.
// Time passes only when a test advances the virtual clock, so step counts translate exactly into
// playing time. The tests after the table look between steps, at the cursor, the clips and the
// device, or use a device whose position query fails.
constexpr uint32_t kShortClip = 1560;  // 100 ms at 15600 bytes a second
constexpr uint32_t kLongClip = 3120;   // 200 ms

// The order of adding gives the clip numbers used in the scripts: pcm0 is the 100 ms clip, pcm1
// the 200 ms one. Both stay in the table when a test calls Load afterwards.
struct SoundHarness : ScriptHarness {
  SoundHarness() {
    AddClip(kShortClip);
    AddClip(kLongClip);
  }
  // Dereferences the table entry unchecked, so n must be 0 or 1 here.
  const CSoundClip& Clip(int n) const {
    return *engine->state().sounds[static_cast<std::size_t>(n)];
  }
};

class SoundCommands : public testing::TestWithParam<StepCase> {};

TEST_P(SoundCommands, Run) {
  SoundHarness h;
  ExpectCase(h, GetParam());
}

// Step k runs at (k - 1) * 10 ms: a clip of 100 ms has played out at step 11.
const StepCase kSoundCases[] = {
    {"PlayThenWait", "pcm0 pwt0 =@1,1", {{1, 1}}, 11},
    {"LoopingClipWaitsForOnePass", "pcm0. pwt0 =@1,1", {{1, 1}}, 11},
    {"WaitWithoutAClipGoesOn", "pwt0 =@1,1", {{1, 1}}, 1},
    {"SoundValueWhilePlaying", "pcm0. =@1,p", {{1, 1}}, 1},
    {"StopEndsTheSound", "pcm0. pst0 =@1,p pwt0 =@2,1", {{1, 0}, {2, 1}}, 1},
    {"StopWithoutValueSwallowsTheNext", "pcm0 pst\r\n=@1,5", {{1, 0}}, 1},
    {"SecondClipCutsTheFirst", "pcm0 pcm1 pwt0 =@1,1", {{1, 1}}, 21},
    {"ClipFromAVariable", "=@3,1 pcm@3 pwt0 =@1,1", {{1, 1}}, 21},
    {"WaitAfterRateGoesOnAtOnce", "pcm1 rate15600 pwt0 =@1,p =@2,1", {{1, 0}, {2, 1}}, 1},
    {"HalfRatePlaysTwiceAsLong", "rate7800 pcm0 pwt0 =@1,1", {{1, 1}}, 21},
    {"RateRestored", "rate7800 rate 15600 pcm0 pwt0 =@1,1", {{1, 1}}, 11},
    {"RefusedRateNeverWaits", "rate0 pcm1 pwt0 =@1,p =@2,1", {{1, 0}, {2, 1}}, 1},
    {"NegativeRateNeverWaits", "rate-7800 pcm1. pwt0 =@1,p =@2,1", {{1, 0}, {2, 1}}, 1},
    {"DeviceOpensAgainAfterARefusedRate", "rate0 rate15600 pcm0 pwt0 =@1,1", {{1, 1}}, 11},
    {"ClipOutsideTheTableStopsTheSound", "pcm1. pcm9 =@1,p pwt0 =@2,1", {{1, 0}, {2, 1}}, 1},
    {"NegativeClipNumber", "pcm1 pcm-1 pwt0 =@2,1", {{2, 1}}, 1},
    {"EscapeDuringAWait",
     "pcm1 pwt0 =@1,1",
     {{1, 0}},
     6,
     0,
     {{Key::Escape, kStartMs + 50, kStartMs + 60}}},
};
INSTANTIATE_TEST_SUITE_P(Sound, SoundCommands, testing::ValuesIn(kSoundCases), CaseName);

// A wait that is not over returns 1 and leaves the cursor on its own command, so the next step
// reads it again. "pcm0 " fills offsets 0 to 4, which puts the p of "pwt0" at 5.
TEST(SoundWait, RetriesFromThePOfPwt) {
  SoundHarness h;
  h.Load("pcm0 pwt0 =@1,1");
  EXPECT_EQ(h.Step(), 1);
  EXPECT_EQ(h.fields().cursor, 5u);
  EXPECT_EQ(h.fields().currentSound, 0);
}

TEST(SoundWait, EndsOnceTheDeviceNoLongerPlaysTheClip) {
  // Whatever resets the device besides "pst" (the Stop command, Escape, "rate") ends the
  // wait at the next step, though currentSound still names the clip.
  struct Case {
    const char* name;
    void (*interrupt)(SoundHarness&);
  };
  const Case cases[] = {
      {"StopSound", [](SoundHarness& h) { h.engine->StopSound(); }},
      {"Escape",
       [](SoundHarness& h) {
         // The step with the key down returns 0. The key is released afterwards so that the next
         // step meets the script and not Escape again.
         h.host.Press(Key::Escape);
         EXPECT_EQ(h.Step(), 0);
         h.host.Release(Key::Escape);
       }},
  };
  for (const Case& c : cases) {
    SoundHarness h;
    h.Load("pcm1. pwt0 =@1,1");
    EXPECT_EQ(h.Step(), 1) << c.name;
    // Only 10 ms of a 200 ms clip have passed, so the clip cannot have ended by itself.
    h.Advance(kStepMs);
    c.interrupt(h);
    EXPECT_EQ(h.fields().currentSound, 1) << c.name;
    EXPECT_FALSE(h.Clip(1).IsPlaying()) << c.name;
    EXPECT_EQ(h.Step(), 0) << c.name;
    // Step also returns 0 for Escape, so the variable is what proves that the script went past the
    // wait.
    EXPECT_EQ(h.Var(1), 1) << c.name;
  }
}

TEST(SoundRate, ReopensTheDeviceWithEveryClipPreparedOnIt) {
  SoundHarness h;
  // Nothing here waits, so one step runs the whole text. Clip 0 is never started, yet must be
  // prepared on the re-opened device like clip 1.
  h.Load("pcm1. rate7800");
  EXPECT_EQ(h.RunToEnd(), 1);
  EXPECT_EQ(h.device->rate(), 7800u);
  EXPECT_EQ(h.fields().currentSound, 1);  // "rate" leaves it
  for (int n = 0; n < 2; ++n) {
    EXPECT_EQ(h.Clip(n).device, h.device);
    EXPECT_TRUE(h.Clip(n).header->flags & WHDR_PREPARED) << n;
    EXPECT_FALSE(h.Clip(n).IsPlaying()) << n;
  }
}

// One step for the whole text means that neither "pwt0" waited, and the variable set at the end
// shows that no command before it stopped the script.
TEST(SoundRate, RefusedRateLeavesTheDeviceClosedAndEveryCallHarmless) {
  SoundHarness h;
  h.Load("rate0 pcm0 pcm1. pst0 pcm1 pwt0 rate-1 pwt0 =@1,1");
  EXPECT_EQ(h.RunToEnd(), 1);
  EXPECT_FALSE(h.device->IsOpen());
  EXPECT_EQ(h.Var(1), 1);
}

// Builds the engine by hand, since the device must be a NoPositionDevice.
TEST(SoundWait, FailedPositionQueryCountsAsNotPlaying) {
  VirtualHost host;
  VirtualWindow window;
  auto device = std::make_unique<NoPositionDevice>();
  // Taken before the move below, which leaves `device` null; the clip still needs the address.
  WaveDevice* wave = device.get();
  CScenarioEngine engine(window, 0, host, std::move(device));
  const std::vector<uint8_t> samples(kLongClip, 0x40);
  EngineFields& fields = TestFields(engine);
  fields.sounds[0] = std::make_unique<CSoundClip>(samples, uint8_t{0}, wave);
  fields.soundCount = 1;
  const std::string_view text = "pcm0. pwt0 =@1,p =@2,1";
  fields.script.assign(text.begin(), text.end());
  fields.scriptLength = static_cast<uint16_t>(text.size());
  fields.tickRate = kTestTickRate;
  engine.Reset();
  host.now = kStartMs;
  EXPECT_EQ(engine.Step(), 0);
  EXPECT_EQ(engine.state().vars[1], 0);
  // Shows that the script got past the wait in that single step; the 0 in vars[1] could also be a
  // variable never written.
  EXPECT_EQ(engine.state().vars[2], 1);
}

}  // namespace
}  // namespace velm::test
