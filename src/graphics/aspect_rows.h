// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The 4:3 picture, pixels 1.2 times taller than wide, as the player, the video frames and
// every other view show it: of every five source rows the third is shown twice
// (0 1 2 2 3 4), so 400 rows become 480.

#include <cstdint>

namespace velm {

inline constexpr int32_t kAspectGroup = 5;       // source rows
inline constexpr int32_t kAspectDoubledRow = 2;  // the one of them shown twice

// Rows of the 4:3 picture for `rows` source rows: 6 for every 5.
constexpr int32_t AspectRowsOf(int32_t rows) {
  return rows <= 0 ? rows : rows + (rows + kAspectGroup - 1 - kAspectDoubledRow) / kAspectGroup;
}

// The source row that row `y` of the 4:3 picture shows.
constexpr int32_t AspectSourceRow(int32_t y) {
  const int32_t group = y / (kAspectGroup + 1);
  const int32_t within = y % (kAspectGroup + 1);
  return group * kAspectGroup + (within > kAspectDoubledRow ? within - 1 : within);
}

}  // namespace velm
