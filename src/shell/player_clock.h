// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The player's steady millisecond clock, and the waits of full-screen play, which let window
// events through while they sleep. Tests put a virtual clock in its place.

#include <QElapsedTimer>
#include <cstdint>

namespace velm {

class PlayerClock {
 public:
  virtual ~PlayerClock() = default;
  // Milliseconds on a steady clock.
  virtual int64_t NowMs() = 0;
  // Handles the window events that arrive until NowMs() reaches `ms`, sleeping in between.
  virtual void WaitUntil(int64_t ms) = 0;
  // Sleeps until window events arrive, and handles them.
  virtual void WaitForEvents() = 0;
};

class SteadyPlayerClock final : public PlayerClock {
 public:
  SteadyPlayerClock();
  int64_t NowMs() override;
  void WaitUntil(int64_t ms) override;
  void WaitForEvents() override;

 private:
  QElapsedTimer clock_;
  int64_t origin_ = 0;
};

}  // namespace velm
