// SPDX-License-Identifier: GPL-3.0-or-later
// The tick schedule of a drive loop on a real clock: when ticks are due and when a backlog
// is dropped.

#include <gtest/gtest.h>

#include <vector>

#include "player/drive_policy.h"

namespace velm {
namespace {

// The ticks taken when the loop runs at `nowMs` after starting at `startMs`.
std::vector<double> TicksTakenAt(double startMs, double nowMs) {
  TickSchedule ticks;
  ticks.StartAt(startMs);
  ticks.DropBacklog(nowMs);
  std::vector<double> taken;
  while (ticks.Due(nowMs)) taken.push_back(ticks.Take());
  return taken;
}

TEST(TickScheduleTest, TheFirstTickComesOneTickAfterTheStart) {
  EXPECT_EQ(TicksTakenAt(100, 109.5), std::vector<double>{});
  EXPECT_EQ(TicksTakenAt(100, 110), std::vector<double>{110});
  EXPECT_EQ(TicksTakenAt(100, 135), (std::vector<double>{110, 120, 130}));
}

TEST(TickScheduleTest, ABacklogOfMoreThanAQuarterSecondIsDropped) {
  // 250 ms behind the first tick: every tick is still run, each at its own time.
  const std::vector<double> kept = TicksTakenAt(0, 260);
  ASSERT_EQ(kept.size(), 26u);
  EXPECT_EQ(kept.front(), 10);
  EXPECT_EQ(kept.back(), 260);
  // Further behind: one tick, now, and the next a tick later.
  EXPECT_EQ(TicksTakenAt(0, 260.5), std::vector<double>{260.5});
  TickSchedule ticks;
  ticks.StartAt(0);
  ticks.DropBacklog(1000);
  EXPECT_EQ(ticks.Take(), 1000);
  EXPECT_FALSE(ticks.Due(1009));
  EXPECT_TRUE(ticks.Due(1010));
}

TEST(DrivePolicyTest, CallsComeATickApartInAWindowAndAMillisecondApartOnTheScreen) {
  EXPECT_EQ(DrivePolicy::GapMs(false), DrivePolicy::kTickMs);
  EXPECT_EQ(DrivePolicy::GapMs(true), DrivePolicy::kBackToBackMs);
  EXPECT_EQ(DrivePolicy::kTickMs, 10u);
  EXPECT_EQ(DrivePolicy::kBackToBackMs, 1u);
}

}  // namespace
}  // namespace velm
