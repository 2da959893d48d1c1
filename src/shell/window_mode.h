// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which of its three forms the main window has. The full-screen controller changes it; the
// window's placement and the command rules read it.

namespace velm {

struct WindowMode {
  bool playFullScreen = false;  // full-screen play (Multitask off): no menu, few commands
  bool viewFullScreen = false;  // the full-screen view of windowed play
  bool windowed() const { return !playFullScreen && !viewFullScreen; }
};

}  // namespace velm
