// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The held state of the keys that scripts poll (Space, Enter, Escape), kept from a window's
// key events between interpreter steps; every front that sees key events uses it.

#include <array>
#include <cstddef>

#include "engine/host.h"

namespace velm {

class KeyState {
 public:
  void Press(Key key);
  void Release(Key key);
  // A focus loss: nothing is held any more (a tap not yet asked about still counts once).
  void Clear();
  // Whether the key is held now. A key that was pressed and released again before anyone
  // asked still counts as held for this one question, so that a short tap between two
  // steps is not lost.
  bool IsDown(Key key);

 private:
  static std::size_t Index(Key key) { return static_cast<std::size_t>(key); }
  std::array<bool, 3> held_{};
  std::array<bool, 3> unseenTap_{};
};

}  // namespace velm
