// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The View menu's options (kept in the section "VIEW" of the settings file).

namespace velm {

struct ViewOptions {
  static constexpr int kMinScale = 1;
  static constexpr int kMaxScale = 4;  // the View menu's own scale items, and --scale
  // Larger goes on up to the largest scale that fits the screen, at most this.
  static constexpr int kLargestScale = 16;

  int scale = 1;                // the window's whole-number scale
  bool fullScreenScale = true;  // full-screen play magnified to the screen
  bool aspect = false;          // pixels 1.2 times taller than wide
  bool fitWindow = false;       // Scale to fit: a window of any size, the picture filling it
  bool fillScreen = false;      // full screen filled (sharp bilinear), not whole pixels
};

}  // namespace velm
