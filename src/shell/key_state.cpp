#include "shell/key_state.h"

#include <Qt>

namespace velm {

void KeyState::Press(Key key) {
  held_[Index(key)] = true;
  unseenTap_[Index(key)] = true;
}

void KeyState::Release(Key key) { held_[Index(key)] = false; }

void KeyState::Clear() { held_.fill(false); }

bool KeyState::IsDown(Key key) {
  const std::size_t i = Index(key);
  const bool down = held_[i] || unseenTap_[i];
  unseenTap_[i] = false;
  return down;
}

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
