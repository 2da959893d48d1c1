// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The browser's host: the page's real-time clock, the keys the page has seen go down and
// up, the beep and the message box of the page.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/host.h"
#include "engine/key_state.h"

namespace velm {

class WebHost final : public IHost {
 public:
  // Seeds the generator with the clock, as the desktop player does at start.
  WebHost();

  uint32_t TimeGetTime() override;
  // As on the desktop, a tap between two steps counts once.
  bool IsKeyDown(Key key) override { return keys_.IsDown(key); }
  void MessageBeep() override;
  // Shown by the page; the scenario does not wait for it (the only ones come from Load).
  void MessageBox(std::string_view text, std::string_view caption) override;
  int32_t Rand() override { return random_.Next(); }

  // While the drive loop catches up on the 10 ms ticks that came during one frame, the clock
  // reads the moment each tick was due, so that the script sees the ticks apart as a timer
  // would deliver them; a negative value goes back to the real clock.
  void SetTickTime(double ms) { tickTimeMs_ = ms; }

  // `autoRepeat`: a press that a held key repeats, which is no new tap.
  void SetKey(Key key, bool down, bool autoRepeat) {
    if (down) {
      keys_.Press(key, autoRepeat);
    } else {
      keys_.Release(key);
    }
  }
  void ReleaseAllKeys() { keys_.Clear(); }
  // A play starts: taps made before it do not count in it.
  void ForgetTaps() { keys_.ForgetTaps(); }

 private:
  RandomGenerator random_;
  KeyState keys_;
  double tickTimeMs_ = -1;
};

// Milliseconds of the page's monotonic clock, as a double (performance.now()).
double PageNowMs();

}  // namespace velm
