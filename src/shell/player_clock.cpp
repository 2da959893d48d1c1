// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/player_clock.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <thread>

namespace velm {

namespace {
// Sleeps are cut into pieces this long, so that window events wait no longer.
constexpr int64_t kLongestSleepNs = 1'000'000;
}  // namespace

SteadyPlayerClock::SteadyPlayerClock() {
  clock_.start();
  // Count from the monotonic clock's own origin (normally boot) rather than from 0: the
  // engine takes a clock base of 0 for "not started".
  origin_ = clock_.msecsSinceReference();
}

int64_t SteadyPlayerClock::NowMs() { return origin_ + clock_.elapsed(); }

void SteadyPlayerClock::WaitUntil(int64_t ms) {
  for (;;) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    const int64_t leftNs = (ms - origin_) * 1'000'000 - clock_.nsecsElapsed();
    if (leftNs <= 0) return;
    std::this_thread::sleep_for(std::chrono::nanoseconds(std::min(leftNs, kLongestSleepNs)));
  }
}

void SteadyPlayerClock::WaitForEvents() {
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

}  // namespace velm
