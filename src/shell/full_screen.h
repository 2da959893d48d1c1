// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's two full-screen forms and the way back: full-screen play (Multitask off, the
// picture alone as the engine draws it), the full-screen view of windowed play (F11, Alt+Enter
// or the window manager's own), and following the window manager when it changes the state.

#include <QTimer>
#include <functional>

#include "shell/view_layout.h"
#include "shell/view_options.h"
#include "shell/window_mode.h"

class QMainWindow;

namespace velm {

class PictureView;
class PlayController;
class WindowPlacement;

class FullScreenController {
 public:
  // `changed` is told after every change of form; `mode` is the window's, kept here.
  FullScreenController(QMainWindow& window, PictureView& view, WindowPlacement& placement,
                       const PlayController& play, const ViewOptions& options, WindowMode& mode,
                       std::function<void()> changed);

  // Full-screen play begins (the menu goes, the window covers the screen).
  void EnterPlay();
  // Full-screen play has ended: back to the full-screen view it began from, or to the window.
  void LeavePlay();
  // View -> Full screen.
  void ToggleView();
  void EnterView(bool byWindowManager);
  void LeaveView(bool byWindowManager);
  // The view and the window for the present form and options.
  void ApplyViewMode();
  // Reduce changed: the window or the full-screen view takes the picture's new size (full-screen
  // play keeps its form until it ends).
  void PictureSizeChanged();
  // The window's state changed; once it has settled it is followed.
  void WindowStateChanged() { windowStateCheck_.start(); }

 private:
  ViewMode PlayMode() const;
  ViewMode ViewFullScreenMode() const;
  // No menu bar, any size: the first half of both full-screen forms.
  void Unframe();
  void CoverScreen();
  void FollowWindowManagerState();

  QMainWindow& window_;
  PictureView& view_;
  WindowPlacement& placement_;
  const PlayController& play_;
  const ViewOptions& options_;
  WindowMode& mode_;
  std::function<void()> changed_;
  bool requestedFullScreen_ = false;
  bool maximisedBefore_ = false;  // the window was maximised when the full-screen view began
  QTimer windowStateCheck_;
};

}  // namespace velm
