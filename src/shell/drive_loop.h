// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The drive rhythm in the window: a timer tick for windowed play, and the loop of full-screen
// play, which calls once in every millisecond of the player's clock.

#include <QTimer>
#include <functional>

#include "shell/player_clock.h"

namespace velm {

class DriveLoop {
 public:
  // The drive timer's period, and the script time that Next frame runs.
  static constexpr int kTickMs = 10;

  explicit DriveLoop(std::function<void()> tick);

  void StartTicks() { timer_.start(); }
  void StopTicks() { timer_.stop(); }
  // Inside the full-screen loop: ticks are passed over and the loop must not be re-entered.
  bool blocking() const { return blocking_; }
  // Next frame while full-screen play is paused: the loop makes one more call.
  void RunOneMore() { ++framesToRun_; }

  // Stops the ticks and marks the loop as running (before anything else is done for it).
  void BeginBlocking();
  // Calls `step` once in every millisecond of `clock` for as long as it returns 1, letting
  // window events in while it waits; while `paused`, only the calls that Next frame asks for.
  void RunBlocking(PlayerClock& clock, const std::function<bool()>& paused,
                   const std::function<int()>& step);

 private:
  QTimer timer_;
  bool blocking_ = false;
  int framesToRun_ = 0;
};

}  // namespace velm
