// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/virtual_host.h"

namespace velm {

// Answers key queries from held and scheduled keys, and runs a window's pending paint.
bool VirtualHost::IsKeyDown(Key key) {
  if (held_[Index(key)]) return true;
  for (const KeyHold& hold : schedule) {
    if (hold.key == key && now >= hold.from && now < hold.to) return true;
  }
  return false;
}

void VirtualWindow::RunPendingPaint() {
  if (!paintPending) return;
  const bool erase = erasePending;
  // Cleared before onPaint runs, so an invalidation made inside it stays pending.
  paintPending = false;
  erasePending = false;
  ++paints;
  if (erase && pixelsSeen) surface_.Fill(0);
  if (onPaint) onPaint();
}

}  // namespace velm
