// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/key_state.h"

namespace velm {

// Key events set a held flag and an unseen-tap flag for a key, and a poll reads both together.
void KeyState::Press(Key key, bool autoRepeat) {
  // Tested before held_ is set; a repeat that arrives after Clear still counts as a tap.
  if (!autoRepeat || !held_[Index(key)]) unseenTap_[Index(key)] = true;
  held_[Index(key)] = true;
}

void KeyState::Tap(Key key) {
  held_[Index(key)] = false;
  unseenTap_[Index(key)] = true;
}

void KeyState::ForgetTaps() { unseenTap_.fill(false); }

void KeyState::Release(Key key) { held_[Index(key)] = false; }

void KeyState::Clear() { held_.fill(false); }

bool KeyState::IsDown(Key key) {
  const std::size_t i = Index(key);
  const bool down = held_[i] || unseenTap_[i];
  unseenTap_[i] = false;
  return down;
}

}  // namespace velm
