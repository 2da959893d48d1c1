// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// When a snapshot is taken. A snapshot at MS shows the client area after the last call at or
// before MS (after Reset when none came before it): it is taken right before the first call
// that comes after MS, and those that no call comes after are taken when the render has ended.
// Shared by `velm render --snapshot` and the browser player's deterministic mode.

#include <cstdint>

namespace velm {

constexpr bool SnapshotDueBefore(uint32_t snapshotMs, uint32_t callMs) {
  return snapshotMs < callMs;
}

}  // namespace velm
