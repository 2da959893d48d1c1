// SPDX-License-Identifier: GPL-3.0-or-later
// velm render, run as a program on small scenarios whose results are worked out by hand.

#include <pty.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "scenario_fixtures.h"
#include "tools/render_outputs.h"
#include "velm_runner.h"

namespace velm::test {
namespace {

namespace fs = std::filesystem;

// Palette 0, the group image at column 1 (8 pixels in) and row 2, clip 0 started, a "line"
// value that beeps, two variables set, then a 50-tick wait (500 ms) and the end mark.
const std::string kDrawPlayWait = "pal0 d0,1,2 pcm0 line3 =@1,5 +@1,2 =@256,-7 tc50 \\";

class RenderTest : public ::testing::Test {
 protected:
  void Write(const QrxBuilder& builder) { scenario_.Write(builder); }
  VelmRun Render(std::vector<std::string> options) {
    options.insert(options.begin(), {"render", scenario_.string()});
    return RunVelm(options);
  }
  nlohmann::json State(std::vector<std::string> options) {
    options.insert(options.end(), {"--state", "-"});
    last_ = Render(options);
    return nlohmann::json::parse(last_.out, nullptr, false);
  }

  TempFile scenario_{"render"};
  TempDir out_;
  VelmRun last_;
};

TEST_F(RenderTest, StateAtTheEndOfAScript) {
  Write(ScenarioWithResources(kDrawPlayWait));
  const nlohmann::json state = State({});
  ASSERT_EQ(last_.status, 0) << last_.err;
  ASSERT_TRUE(state.is_object()) << last_.out;

  const std::string script = ComposeScript(kHundredTicks, {"pics.AK5", "snd.PKN"}, kDrawPlayWait);
  std::vector<int> vars(282, 0);
  vars[1] = 7;
  vars[256] = -7;
  const nlohmann::json expected = {
      // Call 1 at 10 ms starts the clock and the wait; 500 ms later, at 510, it is over.
      {"ended", true},
      {"ms", 510},
      {"steps", 51},
      {"cursor", script.rfind('\\')},  // on the end mark
      {"vars", vars},
      {"writePage", 0},
      {"displayPage", 0},
      {"currentPalette", 0},
      {"currentSound", 0},
      {"scroll", 0},
      {"idle", 0},
      {"timedWait", 0},
      {"blitMode", 0},
      {"displayOn", 1},
      {"maskRect", {0, 0, 640, 400}},
      {"callDepth", 0},
      {"loopDepth", 0},
      {"tickRate", 10000},
      {"imageCount", 1},
      {"paletteCount", 1},
      {"soundCount", 1},
      {"beeps", 1},  // "line3"
      {"deviceRate", 15600},
  };
  for (const auto& [field, value] : expected.items()) {
    ASSERT_TRUE(state.contains(field)) << field;
    EXPECT_EQ(state[field], value) << field;
  }
}

TEST_F(RenderTest, SnapshotsShowTheClientAreaAfterTheLastCallBeforeThem) {
  Write(ScenarioWithResources(kDrawPlayWait));
  const VelmRun run =
      Render({"--snapshot", "9:" + (out_ / "before.png"), "--snapshot",
              "10:" + (out_ / "first.png"), "--snapshot", "100000:" + (out_ / "end.png")});
  ASSERT_EQ(run.status, 0) << run.err;

  const Picture before = ReadPng(out_ / "before.png");
  ASSERT_EQ(before.width, 640);
  ASSERT_EQ(before.height, 400);
  EXPECT_EQ(before.RgbAt(8, 2), 0u);  // after Reset only: nothing is shown yet

  for (const char* name : {"first.png", "end.png"}) {
    SCOPED_TRACE(name);
    const Picture picture = ReadPng(out_ / name);
    ASSERT_EQ(picture.width, 640);
    ASSERT_EQ(picture.height, 400);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(picture.RgbAt(8 + i, 2), RampRgb(kGroupColours[i])) << i;
    // Undrawn pixels hold 0, entry 0 of the colour table: the black of the system colours.
    EXPECT_EQ(picture.RgbAt(7, 2), 0u);
    EXPECT_EQ(picture.RgbAt(8, 1), 0u);
    EXPECT_EQ(picture.RgbAt(8, 3), 0u);
  }
}

TEST_F(RenderTest, PageDumpHoldsTheDrawnGroup) {
  Write(ScenarioWithResources(kDrawPlayWait));
  const VelmRun run = Render({"--dump-pages", out_ / "pages"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<uint8_t> page0 = ReadBytes(out_.path() / "pages" / "page0.bin");
  const std::vector<uint8_t> page1 = ReadBytes(out_.path() / "pages" / "page1.bin");
  ASSERT_EQ(page0.size(), 262'400u);
  ASSERT_EQ(page1.size(), 262'400u);

  std::vector<uint8_t> expected(262'144, 0);
  const std::size_t at = 2 * 640 + 8;  // row 2, column 1
  for (int i = 0; i < 8; ++i) expected[at + i] = static_cast<uint8_t>(10 + kGroupColours[i]);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), page0.begin()));
  EXPECT_TRUE(
      std::all_of(page1.begin(), page1.begin() + 262'144, [](uint8_t b) { return b == 0; }));
}

TEST_F(RenderTest, WavHoldsTheClipFromTheMillisecondItStarted) {
  Write(ScenarioWithResources(kDrawPlayWait));
  const VelmRun run = Render({"--wav", out_ / "sound.wav"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Sound sound = ReadWav(out_ / "sound.wav");
  EXPECT_EQ(sound.rate, 15600);
  EXPECT_EQ(sound.channels, 1);
  EXPECT_EQ(sound.format, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);

  // 510 ms at 15.6 samples a millisecond; "pcm0" ran at 10 ms, sample 156.
  std::vector<uint8_t> expected(510 * 156 / 10, 128);
  const Bytes clip = PcmRamp();
  for (std::size_t i = 0; i < clip.size(); ++i) expected[156 + i] = clip[i] ^ 0x80;
  EXPECT_EQ(sound.samples, expected);
}

TEST_F(RenderTest, WavOfSeveralSecondsIsWholeInBothModes) {
  // The clip starts once the 1.5 s wait is over, at 1510 ms; the render ends at 2010.
  Write(ScenarioWithResources("tc150 pcm0 tc50 \\"));
  std::vector<uint8_t> expected(2010 * 156 / 10, 128);
  const Bytes clip = PcmRamp();
  for (std::size_t i = 0; i < clip.size(); ++i) expected[1510 * 156 / 10 + i] = clip[i] ^ 0x80;
  for (const std::vector<std::string>& mode : {std::vector<std::string>{}, {"--fullscreen"}}) {
    SCOPED_TRACE(::testing::PrintToString(mode));
    std::vector<std::string> options = mode;
    options.insert(options.end(), {"--wav", out_ / "long.wav"});
    const VelmRun run = Render(options);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadWav(out_ / "long.wav").samples, expected);
  }
}

TEST_F(RenderTest, FramesAreWrittenOnlyForCallsThatChangedThePicture) {
  Write(ScenarioWithResources("pal0 d0,1,2 tc5 d0,3,2 tc5 tc5 \\"));
  const VelmRun run = Render({"--frames", out_ / "frames"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(out_.path() / "frames")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  // The first draw at 10 ms; the second once the 5-tick wait is over, at 60 ms.
  EXPECT_EQ(names, (std::vector<std::string>{"00000010.png", "00000060.png"}));
  const Picture second = ReadPng(out_.path() / "frames" / "00000060.png");
  ASSERT_EQ(second.width, 640);
  EXPECT_EQ(second.RgbAt(24, 2), RampRgb(1));
  EXPECT_EQ(second.RgbAt(8, 2), RampRgb(1));
}

// A render without picture outputs skips drawing the picture; its state record must be
// that of a render that draws it, in the window and full screen.
TEST_F(RenderTest, StateIsTheSameWhetherAPictureOutputIsAskedForOrNot) {
  Write(ScenarioWithResources("pal0 d0,1,2 goff pd1 d0 gon line 200 pd0 pcm0 tc5 roll40 d0 \\"));
  for (const std::vector<std::string>& mode : {std::vector<std::string>{}, {"--fullscreen"}}) {
    SCOPED_TRACE(::testing::PrintToString(mode));
    const nlohmann::json plain = State(mode);
    ASSERT_EQ(last_.status, 0) << last_.err;
    auto with = [&](std::vector<std::string> more) {
      more.insert(more.begin(), mode.begin(), mode.end());
      return State(more);
    };
    EXPECT_EQ(with({"--frames", out_ / "frames"}), plain);
    EXPECT_EQ(with({"--snapshot", "30:" + (out_ / "s.png")}), plain);
    EXPECT_EQ(plain["blitMode"], 1);
  }
}

TEST_F(RenderTest, StepTimingWithAndWithoutMultitask) {
  Write(ScenarioWithResources("tc50 \\"));
  const struct {
    std::vector<std::string> options;
    int status;
    bool ended;
    int ms;
    int steps;
  } cases[] = {
      // One call per 10 ms tick: 10, 20, ..., 510.
      {{}, 0, true, 510, 51},
      // Back to back, 1 ms apart from 10 on: 10, 11, ..., 510.
      {{"--fullscreen"}, 0, true, 510, 501},
      // The limit comes first: the call at 200 is the last one that fits.
      {{"--seconds", "0.2"}, 3, false, 200, 20},
      {{"--fullscreen", "--seconds=0.2"}, 3, false, 200, 191},
      // No call fits before the limit.
      {{"--seconds", "0"}, 3, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    const nlohmann::json state = State(c.options);
    EXPECT_EQ(last_.status, c.status) << last_.err;
    ASSERT_TRUE(state.is_object()) << last_.out;
    EXPECT_EQ(state["ended"], c.ended);
    EXPECT_EQ(state["ms"], c.ms);
    EXPECT_EQ(state["steps"], c.steps);
  }
}

TEST_F(RenderTest, EscapeHeldEndsTheScript) {
  Write(ScenarioWithResources("pal0 pcm0. tc100 \\"));
  const nlohmann::json state = State({"--key", "escape:200-300", "--key", "space:0-1000"});
  ASSERT_EQ(last_.status, 0) << last_.err;
  EXPECT_EQ(state["ended"], true);
  EXPECT_EQ(state["ms"], 200);  // the first call while Escape is down
  EXPECT_EQ(state["steps"], 20);
  // The clock wait was left unfinished.
  EXPECT_EQ(state["timedWait"], 1);
}

TEST_F(RenderTest, KeysReachTheScriptAndSeedTheRandomNumbers) {
  // "kS" reads 1 while Space is down; "r32768" is the generator's next number.
  Write(ScenarioWithResources("=@1,kS tc5 =@2,kS =@3,r32768 \\"));
  const nlohmann::json first = State({"--key", "space:50-70"});
  ASSERT_EQ(last_.status, 0) << last_.err;
  EXPECT_EQ(first["vars"][1], 0);
  EXPECT_EQ(first["vars"][2], 1);  // the second read comes at 60 ms, while Space is down
  const nlohmann::json same = State({"--key", "space:50-70", "--seed", "1"});
  const nlohmann::json other = State({"--key", "space:50-70", "--seed", "2"});
  EXPECT_EQ(same["vars"][3], first["vars"][3]);
  EXPECT_NE(other["vars"][3], first["vars"][3]);
}

TEST_F(RenderTest, ClientAreaFollowsReduceAndScreen) {
  Write(ScenarioWithResources("pal0 d0,1,2 \\"));
  const struct {
    std::vector<std::string> options;
    int width;
    int height;
    int imageX;  // where the group's first pixel lands, or -1 to leave it unchecked
    int imageY;
  } cases[] = {
      {{}, 640, 400, 8, 2},
      {{"--reduce"}, 320, 200, -1, -1},
      {{"--fullscreen"}, 640, 400, 8, 2},
      // The picture is centred on a larger screen: (800 - 640) / 2, (600 - 400) / 2.
      {{"--fullscreen", "--screen", "800x600"}, 800, 600, 88, 102},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    std::vector<std::string> options = c.options;
    options.insert(options.end(), {"--snapshot", "1000:" + (out_ / "shot.png")});
    const VelmRun run = Render(options);
    ASSERT_EQ(run.status, 0) << run.err;
    const Picture shot = ReadPng(out_ / "shot.png");
    EXPECT_EQ(shot.width, c.width);
    EXPECT_EQ(shot.height, c.height);
    if (c.imageX >= 0) {
      EXPECT_EQ(shot.RgbAt(c.imageX, c.imageY), RampRgb(1));
    }
  }
}

TEST_F(RenderTest, OutputsThatCannotBeWrittenFailWithStatus1) {
  Write(ScenarioWithResources("\\"));
  std::ofstream(out_ / "plain-file") << "x";
  const std::string missingDir = out_ / "no-such-dir";
  const std::vector<std::string> cases[] = {
      {"--state", missingDir + "/state.json"},
      {"--wav", out_.path().string()},  // a directory
      {"--snapshot", "10:" + missingDir + "/shot.png"},
      {"--frames", (out_ / "plain-file") + "/frames"},
      {"--dump-pages", out_ / "plain-file"},
  };
  for (const auto& options : cases) {
    SCOPED_TRACE(::testing::PrintToString(options));
    const VelmRun run = Render(options);
    EXPECT_EQ(run.status, 1);
    ASSERT_FALSE(run.ErrLines().empty());
    EXPECT_NE(run.ErrLines()[0].find("velm render: cannot"), std::string::npos) << run.err;
  }
}

struct LimitCase {
  const char* name;
  std::string body;
  std::vector<std::string> options;
  int status;
  std::string err;  // all of standard error
};

TEST_F(RenderTest, WhichLimitEndedTheRender) {
  const LimitCase cases[] = {
      // A loop that never waits, with a virtual limit it would take weeks of real time to
      // reach: the wall-clock limit ends it.
      {"WallClockFirst",
       "#1 j1 \\",
       {"--seconds", "4000000", "--timeout", "1"},
       3,
       "stopped by --timeout after 1 s of real time"},
      {"VirtualFirst",
       "tc1000 \\",
       {"--seconds", "2.5", "--timeout", "3600"},
       3,
       "velm render: stopped at the virtual time limit of 2.500 s (--seconds)\n"},
      {"WithoutTimeoutTheVirtualLimitIsSilent", "tc1000 \\", {"--seconds", "1"}, 3, ""},
      {"EndedByItself", "tc10 \\", {"--timeout", "3600"}, 0, ""},
      {"ZeroIsRefused", "\\", {"--timeout", "0"}, 64, "--timeout must be at least 1 second"},
      {"NotANumber", "\\", {"--timeout", "soon"}, 64, "--timeout"},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    Write(ScenarioWithResources(c.body));
    const VelmRun run = Render(c.options);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.err.empty() || c.err.back() == '\n') {
      EXPECT_EQ(run.err, c.err);
    } else {
      EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
  }
}

TEST_F(RenderTest, NumbersOutsideTheTablesEndNormally) {
  Write(ScenarioWithResources(
      "pal9 pal0 mask-100,-100,9000,9000 gon pd7 d5 d0,-3,-9999 pw-1 d0 pcm99 pcm-1 "
      "line200 roll-99999 rate0 pwt0 gon tc2 \\"));
  const VelmRun run = Render({"--snapshot", "1000:" + (out_ / "shot.png"), "--wav", out_ / "a.wav",
                              "--dump-pages", out_ / "pages"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadPng(out_ / "shot.png").width, 640);
}

TEST_F(RenderTest, NothingOnStandardErrorWhenItIsNoTerminal) {
  Write(ScenarioWithResources("tc50 \\"));
  const VelmRun run = Render({});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "");
}

TEST_F(RenderTest, ProgressLineWhenStandardErrorIsATerminal) {
  Write(ScenarioWithResources("tc10000 \\"));
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const std::string file = scenario_.string();
    execl(VELM_BINARY, VELM_BINARY, "render", file.c_str(), "--seconds", "30", nullptr);
    _exit(127);
  }
  std::string seen;
  char buffer[256];
  for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) seen.append(buffer, n);
  close(terminal);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_NE(seen.find("velm render: "), std::string::npos) << seen;
  EXPECT_NE(seen.find("30.000 s"), std::string::npos) << seen;  // the last call's time
}

std::string ShotName(int i) { return "s" + std::to_string(i) + ".png"; }

// Snapshots of times the render never reached are taken at its end; past the wall-clock
// limit no more are taken: the render stops with exit 3, having written the first ones.
TEST_F(RenderTest, TheWallClockLimitHoldsBetweenSnapshots) {
  Write(ScenarioWithResources("#1 j1 \\"));  // never waits: virtual time creeps
  constexpr int kShots = 20'000;
  std::vector<std::string> options = {"--seconds", "4000000", "--timeout", "2"};
  for (int i = 0; i < kShots; ++i) {
    options.insert(options.end(), {"--snapshot", std::to_string(i) + ":" + (out_ / ShotName(i))});
  }
  const VelmRun run = Render(options);
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_NE(run.err.find("stopped by --timeout after 2 s of real time"), std::string::npos)
      << run.err;
  int written = 0;
  while (written < kShots && fs::exists(out_ / ShotName(written))) ++written;
  EXPECT_LT(written, kShots) << "every snapshot was taken after the limit had passed";
  int later = 0;
  for (int i = written; i < kShots; ++i) later += fs::exists(out_ / ShotName(i)) ? 1 : 0;
  EXPECT_EQ(later, 0) << "snapshots taken out of their order";
}

// The file that several snapshots name holds the last of them; that one alone is encoded.
TEST_F(RenderTest, APathNamedManyTimesHoldsItsLastSnapshot) {
  Write(ScenarioWithResources(kDrawPlayWait));  // draws at 10 ms
  std::vector<std::string> options;
  for (int ms = 0; ms < 20'000; ++ms) {
    options.insert(options.end(), {"--snapshot", std::to_string(ms) + ":" + (out_ / "one.png")});
  }
  options.insert(options.end(), {"--snapshot", "5:" + (out_ / "early.png")});
  const VelmRun run = Render(options);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadPng(out_ / "early.png").RgbAt(8, 2), 0u);  // before the picture is drawn
  EXPECT_EQ(ReadPng(out_ / "one.png").RgbAt(8, 2), RampRgb(kGroupColours[0]));
}

TEST(RenderOutputs, EachSnapshotPathIsWrittenOnce) {
  TempDir dir;
  RenderRequest request;
  request.file = dir / "scenario.QRX";
  for (uint32_t ms = 0; ms < 1000; ++ms) request.snapshots.push_back({ms, dir / "a.png"});
  request.snapshots.push_back({1000, dir / "b.png"});
  request.snapshots.push_back({1001, dir / "a.png"});
  RenderOutputs outputs(request, /*showProgress=*/false);
  const Surface surface(64, 40);
  ASSERT_TRUE(outputs.Start(surface)) << outputs.error();
  outputs.BeforeCall(500, surface);
  outputs.Finish(surface, 500);
  EXPECT_EQ(outputs.filesPending(), 2u);
  EXPECT_EQ(outputs.Commit(), "");
  EXPECT_EQ(ReadPng(dir / "a.png").width, 64);
  EXPECT_EQ(ReadPng(dir / "b.png").width, 64);
}

}  // namespace
}  // namespace velm::test
