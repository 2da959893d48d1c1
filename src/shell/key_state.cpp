// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/key_state.h"

#include <Qt>

namespace velm {

// Maps Return and the keypad's Enter to one script key; an empty result makes KeyTracker::Track
// ignore the event.
std::optional<Key> ScriptKeyFor(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Space: return Key::Space;
    case Qt::Key_Return:
    case Qt::Key_Enter: return Key::Enter;
    case Qt::Key_Escape: return Key::Escape;
    default: return std::nullopt;
  }
}

}  // namespace velm
