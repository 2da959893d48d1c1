// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/drive_loop.h"

#include "player/drive_policy.h"

namespace velm {

DriveLoop::DriveLoop(std::function<void()> tick) {
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setInterval(static_cast<int>(DrivePolicy::kTickMs));
  QObject::connect(&timer_, &QTimer::timeout, &timer_, std::move(tick));
}

void DriveLoop::BeginBlocking() {
  blocking_ = true;
  timer_.stop();
}

// The loop sleeps until the next call is due and lets window events in meanwhile: key state,
// repaints, a close request.
void DriveLoop::RunBlocking(PlayerClock& clock, const std::function<bool()>& takeCall,
                            const std::function<bool()>& paused, const std::function<int()>& step) {
  blocking_ = true;
  for (;;) {
    if (!takeCall()) {
      clock.WaitForEvents();
      continue;
    }
    const int64_t calledAt = clock.NowMs();
    if (step() == 0) break;
    if (!paused()) clock.WaitUntil(calledAt + DrivePolicy::kBackToBackMs);
  }
  blocking_ = false;
}

}  // namespace velm
