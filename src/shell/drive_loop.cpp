// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/drive_loop.h"

namespace velm {

DriveLoop::DriveLoop(std::function<void()> tick) {
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setInterval(kTickMs);
  QObject::connect(&timer_, &QTimer::timeout, &timer_, std::move(tick));
}

void DriveLoop::BeginBlocking() {
  blocking_ = true;
  timer_.stop();
}

// Nothing that a step looks at (the clock, a sound's position, the keys) can change within a
// millisecond, so the loop sleeps until the next one and lets window events in meanwhile: key
// state, repaints, a close request.
void DriveLoop::RunBlocking(PlayerClock& clock, const std::function<bool()>& paused,
                            const std::function<int()>& step) {
  blocking_ = true;
  for (;;) {
    if (paused() && framesToRun_ == 0) {
      clock.WaitForEvents();
      continue;
    }
    if (framesToRun_ > 0) --framesToRun_;
    const int64_t calledAt = clock.NowMs();
    if (step() == 0) break;
    if (!paused()) clock.WaitUntil(calledAt + 1);
  }
  blocking_ = false;
  framesToRun_ = 0;
}

}  // namespace velm
