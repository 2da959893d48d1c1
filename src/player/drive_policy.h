// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rhythm in which every front end calls the engine's Step: with Multitask on, once per
// tick of a 10 ms timer, the first call one tick after Reset; with it off (full-screen play),
// back to back, each call 1 ms after the one before began. The browser, which has the thread
// only for part of each animation frame, runs the back-to-back calls in slices and catches up
// on the ticks that came while it waited, dropping a long backlog.

#include <cstdint>

namespace velm {

struct DrivePolicy {
  // Multitask on: one call per timer tick. Next frame runs this much script time too.
  static constexpr uint32_t kTickMs = 10;
  // The first call of a play comes one tick after its Reset.
  static constexpr uint32_t kFirstCallMs = kTickMs;
  // Multitask off: the next call 1 ms after the previous one began. Nothing that a call
  // looks at (the clock, a sound's position, the keys) changes within a millisecond.
  static constexpr uint32_t kBackToBackMs = 1;
  // The browser: calls back to back run for at most this long before the page gets the
  // thread back for its events and the next frame.
  static constexpr double kSliceMs = 10;
  // The browser: ticks missed by more than this (a hidden tab gets no frames) are dropped
  // rather than run all at once when the page runs again.
  static constexpr double kMostTicksBehindMs = 250;

  // The time from one call to the next on a clock that only the calls move.
  static constexpr uint32_t GapMs(bool fullScreen) { return fullScreen ? kBackToBackMs : kTickMs; }
};

// The 10 ms ticks of a drive loop on a real clock that the front end reads in between (the
// browser's animation frames): which ticks are due, each at the moment it was due.
class TickSchedule {
 public:
  // The first tick comes one tick from `nowMs`.
  void StartAt(double nowMs) { nextMs_ = nowMs + DrivePolicy::kTickMs; }
  // Drops the ticks missed by more than DrivePolicy::kMostTicksBehindMs: the next is due now.
  void DropBacklog(double nowMs) {
    if (nowMs - nextMs_ > DrivePolicy::kMostTicksBehindMs) nextMs_ = nowMs;
  }
  bool Due(double nowMs) const { return nextMs_ <= nowMs; }
  // The moment the due tick was due; the schedule moves on to the one after it.
  double Take() {
    const double due = nextMs_;
    nextMs_ += DrivePolicy::kTickMs;
    return due;
  }

 private:
  double nextMs_ = 0;
};

}  // namespace velm
