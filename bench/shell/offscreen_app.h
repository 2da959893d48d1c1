// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one QApplication of a player benchmark: off-screen, without a sound device, with the
// player's resources, whatever the caller's environment holds. Made on the first call.

#include <QApplication>

#include "shell/player_app.h"

namespace velm::bench {

inline QApplication& OffscreenApp() {
  static int argc = 1;
  static char name[] = "velm_bench";
  static char* argv[] = {name, nullptr};
  static QApplication& app = []() -> QApplication& {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SDL_AUDIODRIVER", "dummy");
    static QApplication instance(argc, argv);
    InitPlayerResources();
    return instance;
  }();
  return app;
}

}  // namespace velm::bench
