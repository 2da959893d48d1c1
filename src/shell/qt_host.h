// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The player's host: the steady millisecond clock (which stands still while the play is
// paused), the keys held in the main window, the desktop's beep, modal error boxes and the
// script's random generator.

#include <QPointer>
#include <QWidget>
#include <memory>

#include "engine/host.h"
#include "shell/key_state.h"
#include "shell/player_clock.h"

namespace velm {

class QtHost : public IHost {
 public:
  // `clock` outlives the host; without one the host keeps a steady clock of its own.
  explicit QtHost(PlayerClock* clock = nullptr);

  uint32_t TimeGetTime() override;
  bool IsKeyDown(Key key) override { return keys.IsDown(key); }
  void MessageBeep() override;
  void MessageBox(std::string_view text, std::string_view caption) override;
  int32_t Rand() override { return random_.Next(); }

  void Seed(uint32_t seed) { random_.Seed(seed); }
  // The window that owns the message boxes.
  void SetOwner(QWidget* owner) { owner_ = owner; }

  // While paused, TimeGetTime stands still; it goes on from there when resumed, so that the
  // script's waits lose nothing. AdvancePausedClock moves it on by `ms` meanwhile.
  void PauseClock();
  void ResumeClock();
  void AdvancePausedClock(int64_t ms);
  bool clockPaused() const { return paused_; }
  PlayerClock& clock() { return *clock_; }

  KeyState keys;

 private:
  std::unique_ptr<PlayerClock> ownClock_;
  PlayerClock* clock_;
  bool paused_ = false;
  int64_t pausedAt_ = 0;
  int64_t heldMs_ = 0;  // paused time, less what AdvancePausedClock moved on
  RandomGenerator random_;
  QPointer<QWidget> owner_;
};

}  // namespace velm
