// SPDX-License-Identifier: GPL-3.0-or-later
// The play session: the order of its turns with the front end and the wave device, what it
// refuses, pause and Next frame, and the client area.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/virtual_host.h"
#include "player/play_session.h"
#include "support/qrx_builder.h"

namespace velm {
namespace {

using Log = std::vector<std::string>;

// A wave device that only writes down the calls the session makes on it.
class LoggingDevice final : public WaveDevice {
 public:
  explicit LoggingDevice(Log& log) : log_(log) {}
  int Open(const WaveFormat&) override { return MMSYSERR_NOERROR; }
  int Close() override { return MMSYSERR_NOERROR; }
  bool IsOpen() const override { return true; }
  uint32_t rate() const override { return 15'600; }
  int PrepareHeader(WaveHeader&) override { return MMSYSERR_NOERROR; }
  int UnprepareHeader(WaveHeader&) override { return MMSYSERR_NOERROR; }
  int Write(WaveHeader&) override { return MMSYSERR_NOERROR; }
  int Reset() override { return Note("device reset"); }
  int GetPosition(uint32_t& bytes) override {
    bytes = 0;
    return MMSYSERR_NOERROR;
  }
  int Pause() override { return Note("device pause"); }
  int Restart() override { return Note("device restart"); }
  int SkipPaused(uint32_t ms) override { return Note("device skips " + std::to_string(ms)); }
  void SetOutputLevel(int percent) override { Note("level " + std::to_string(percent)); }

 private:
  int Note(std::string what) {
    log_.push_back(std::move(what));
    return MMSYSERR_NOERROR;
  }
  Log& log_;
};

// A front end that writes down its turns, with the session's state at each.
class LoggingFrontEnd final : public PlaySession::FrontEnd {
 public:
  explicit LoggingFrontEnd(Log& log) : log_(log) {}
  void PlayStarting() override {
    log_.push_back(std::string("starting") + (session->fullScreenPlay() ? " full screen" : ""));
  }
  void PlayEnded() override {
    log_.push_back(std::string("ended") + (session->playing() ? " while playing" : ""));
  }
  void EngineBusy(bool busy) override {
    log_.push_back(busy ? "busy" : "idle");
    if (busy && onBusy) onBusy();
  }
  void PauseChanged(bool paused) override { log_.push_back(paused ? "paused" : "resumed"); }

  PlaySession* session = nullptr;
  std::function<void()> onBusy;  // runs inside the engine call, as a nested event loop would

 private:
  Log& log_;
};

// An endless loop of labels: every Step returns 1.
std::vector<uint8_t> EndlessScenario() {
  return test::QrxBuilder(test::ComposeScript(" 0 0 100 0", {}, "#1 j1\r\n\\")).Build();
}

struct SessionFixture : ::testing::Test {
  explicit SessionFixture(bool multitask = true)
      : session(window, host, std::make_unique<LoggingDevice>(log), false, multitask) {
    frontEnd.session = &session;
    session.SetFrontEnd(&frontEnd);
  }
  // Loaded and playing, with the log cleared.
  void StartPlay() {
    ASSERT_EQ(session.LoadBytes(EndlessScenario()), 1);
    ASSERT_TRUE(session.Play());
    log.clear();
  }

  Log log;
  VirtualHost host;
  VirtualWindow window;
  LoggingFrontEnd frontEnd{log};
  PlaySession session;
};

TEST_F(SessionFixture, PlayGivesTheFrontEndItsTurnBeforeTheReset) {
  ASSERT_EQ(session.LoadBytes(EndlessScenario()), 1);
  log.clear();
  ASSERT_TRUE(session.Play());
  EXPECT_EQ(log, (Log{"starting", "busy", "idle"}));
  EXPECT_TRUE(session.playing());
  // A second Play while the first runs does nothing, nor does one during an engine call.
  log.clear();
  EXPECT_FALSE(session.Play());
  EXPECT_EQ(log, Log{});
  bool playedInside = true;
  frontEnd.onBusy = [&] { playedInside = session.Play(); };
  EXPECT_EQ(session.Step(), 1);
  EXPECT_FALSE(playedInside);
}

TEST_F(SessionFixture, PlayDuringALoadIsRefused) {
  bool playedInside = true;
  frontEnd.onBusy = [&] { playedInside = session.Play(); };
  ASSERT_EQ(session.LoadBytes(EndlessScenario()), 1);
  EXPECT_FALSE(playedInside);
  EXPECT_FALSE(session.playing());
}

TEST_F(SessionFixture, ALoadEndsTheRunningPlayFirst) {
  StartPlay();
  EXPECT_EQ(session.LoadBytes({1, 2, 3}), 0);
  // The play has ended before the engine is entered to load.
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], "ended");
  EXPECT_EQ(log[1], "busy");
  EXPECT_EQ(log.back(), "idle");
  EXPECT_FALSE(session.playing());
  EXPECT_FALSE(session.loaded());
}

TEST_F(SessionFixture, StopEndsAPauseThenThePlayThenTheSound) {
  StartPlay();
  session.SetPause(true, false);
  log.clear();
  session.Stop();
  EXPECT_EQ(log, (Log{"resumed", "device restart", "ended", "device reset"}));
  EXPECT_FALSE(session.paused());
}

TEST_F(SessionFixture, FinishEndsThePlayOnceWithoutTheEngine) {
  StartPlay();
  session.SetPause(false, true);
  log.clear();
  session.Finish();
  session.Finish();
  EXPECT_EQ(log, (Log{"resumed", "device restart", "ended"}));
  // Another play can follow.
  EXPECT_TRUE(session.Play());
}

TEST_F(SessionFixture, PauseHoldsWhileEitherReasonDoesAndOnlyInAPlay) {
  session.SetPause(true, true);
  EXPECT_FALSE(session.paused());
  EXPECT_EQ(log, Log{});
  StartPlay();
  session.SetPause(true, false);
  session.SetPause(true, true);
  session.SetPause(false, true);
  EXPECT_TRUE(session.paused());
  EXPECT_FALSE(session.userPaused());
  EXPECT_TRUE(session.inactivePaused());
  session.EndPause();
  EXPECT_EQ(log, (Log{"paused", "device pause", "resumed", "device restart"}));
}

TEST_F(SessionFixture, NextFrameGrantsOneCallWhilePaused) {
  EXPECT_FALSE(session.NextFrame());
  StartPlay();
  EXPECT_FALSE(session.NextFrame());  // not paused: the loop runs anyway
  EXPECT_TRUE(session.TakeCall());
  session.SetPause(true, false);
  EXPECT_FALSE(session.TakeCall());
  EXPECT_TRUE(session.NextFrame());
  EXPECT_TRUE(session.NextFrame());
  EXPECT_TRUE(session.TakeCall());
  EXPECT_TRUE(session.TakeCall());
  EXPECT_FALSE(session.TakeCall());
  // Grants do not outlive the play.
  EXPECT_TRUE(session.NextFrame());
  session.Stop();
  ASSERT_TRUE(session.Play());
  session.SetPause(true, false);
  EXPECT_FALSE(session.TakeCall());
}

// Each granted frame moves the sound on by the tick's time, as the front end's clock moves;
// a refused one moves nothing.
TEST_F(SessionFixture, NextFrameMovesTheSoundOnByOneTick) {
  StartPlay();
  EXPECT_FALSE(session.NextFrame());
  session.SetPause(true, false);
  log.clear();
  EXPECT_TRUE(session.NextFrame());
  EXPECT_TRUE(session.NextFrame());
  EXPECT_EQ(log, (Log{"device skips 10", "device skips 10"}));
  session.Stop();
  log.clear();
  EXPECT_FALSE(session.NextFrame());
  EXPECT_EQ(log, Log{});
}

TEST_F(SessionFixture, ReduceReachesTheEngineAndTheClientArea) {
  const ClientSize screen{1024, 768};
  EXPECT_EQ(session.ClientArea(screen).width, 640);
  EXPECT_EQ(session.ClientArea(screen).height, 400);
  session.SetReduce(true);
  EXPECT_EQ(session.engine().state().reduced, 1);
  EXPECT_EQ(session.ClientArea(screen).width, 320);
  EXPECT_EQ(session.ClientArea(screen).height, 200);
  session.SetReduce(false);
  EXPECT_EQ(session.engine().state().reduced, 0);
}

TEST_F(SessionFixture, MultitaskOffPlaysOnTheScreen) {
  const ClientSize screen{1024, 768};
  session.SetMultitask(false);
  EXPECT_FALSE(session.fullScreenPlay());  // nothing plays yet
  StartPlay();
  EXPECT_TRUE(session.fullScreenPlay());
  EXPECT_EQ(session.ClientArea(screen).width, 1024);
  EXPECT_EQ(session.ClientArea(screen).height, 768);
  session.SetMultitask(true);
  EXPECT_FALSE(session.fullScreenPlay());
  EXPECT_EQ(session.ClientArea(screen).width, 640);
}

TEST_F(SessionFixture, TheOutputLevelGoesToTheDevice) {
  session.SetOutputLevel(30);
  EXPECT_EQ(log, Log{"level 30"});
}

TEST_F(SessionFixture, CloseLeavesOnlyTheState) {
  StartPlay();
  session.Close();
  EXPECT_TRUE(session.closed());
  EXPECT_FALSE(session.playing());
  EXPECT_FALSE(session.Play());
  session.Paint();
  session.SetReduce(true);
  session.SetOutputLevel(10);
  EXPECT_EQ(log, Log{});
}

struct FullScreenSession : SessionFixture {
  FullScreenSession() : SessionFixture(false) {}
};

TEST_F(FullScreenSession, TheFrontEndSeesAFullScreenPlayBeforeTheReset) {
  ASSERT_EQ(session.LoadBytes(EndlessScenario()), 1);
  log.clear();
  ASSERT_TRUE(session.Play());
  EXPECT_EQ(log, (Log{"starting full screen", "busy", "idle"}));
}

}  // namespace
}  // namespace velm
