// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The drive rhythm in the window (DrivePolicy's): a timer tick for windowed play, and the loop
// of full-screen play, which calls back to back on the player's clock.

#include <QTimer>
#include <functional>

#include "shell/player_clock.h"

namespace velm {

class DriveLoop {
 public:
  explicit DriveLoop(std::function<void()> tick);

  void StartTicks() { timer_.start(); }
  void StopTicks() { timer_.stop(); }
  // Inside the full-screen loop: ticks are passed over and the loop must not be re-entered.
  bool blocking() const { return blocking_; }

  // Stops the ticks and marks the loop as running (before anything else is done for it).
  void BeginBlocking();
  // Calls `step` for as long as it returns 1, each call DrivePolicy::kBackToBackMs after the
  // one before began, letting window events in while it waits. A call is made only when
  // `takeCall` allows it (not paused, or a Next frame waits); the loop waits for events
  // otherwise.
  void RunBlocking(PlayerClock& clock, const std::function<bool()>& takeCall,
                   const std::function<bool()>& paused, const std::function<int()>& step);

 private:
  QTimer timer_;
  bool blocking_ = false;
};

}  // namespace velm
