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
  // A press; the presses that a held key repeats are no new taps.
  void Press(Key key, bool autoRepeat = false);
  void Release(Key key);
  // A press and release at once (a close request during full-screen play is an Escape).
  void Tap(Key key);
  // A focus loss: nothing is held any more (a tap not yet asked about still counts once).
  void Clear();
  // A play starts: taps made before it do not count in it (held keys still do).
  void ForgetTaps();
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
