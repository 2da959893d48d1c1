// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/full_screen.h"

#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>

#include "shell/picture_view.h"
#include "shell/play_controller.h"
#include "shell/window_placement.h"

namespace velm {

namespace {

// Window-state changes that the window manager reports are looked at once they have settled:
// a quick switch to full screen and back reports both states afterwards.
constexpr int kWindowStateSettleMs = 150;

}  // namespace

FullScreenController::FullScreenController(QMainWindow& window, PictureView& view,
                                           WindowPlacement& placement, const PlayController& play,
                                           const ViewOptions& options, WindowMode& mode,
                                           std::function<void()> changed)
    : window_(window),
      view_(view),
      placement_(placement),
      play_(play),
      options_(options),
      mode_(mode),
      changed_(std::move(changed)) {
  windowStateCheck_.setSingleShot(true);
  windowStateCheck_.setInterval(kWindowStateSettleMs);
  QObject::connect(&windowStateCheck_, &QTimer::timeout, &windowStateCheck_,
                   [this] { FollowWindowManagerState(); });
}

ViewMode FullScreenController::PlayMode() const {
  // Off, and without the aspect: the surface as the engine drew it, the picture at 1x.
  if (!options_.fullScreenScale && !options_.aspect) return {};
  ViewMode mode;
  mode.pictureOnly = true;
  mode.reduced = play_.reduce() != 0;
  mode.scale = options_.fullScreenScale ? 0 : 1;
  mode.aspect = options_.aspect;
  mode.fill = options_.fullScreenScale && options_.fillScreen;
  return mode;
}

ViewMode FullScreenController::ViewFullScreenMode() const {
  return {placement_.PictureSize(), false, false, 0, options_.aspect, options_.fillScreen};
}

void FullScreenController::Unframe() {
  window_.menuBar()->hide();
  UnlockSize(window_);
  UnlockSize(view_);
}

// Without a window manager nobody acts on the full-screen state: the window covers the
// screen first.
void FullScreenController::CoverScreen() {
  if (const QScreen* target = window_.screen()) window_.setGeometry(target->geometry());
}

void FullScreenController::EnterPlay() {
  mode_.playFullScreen = true;
  placement_.StopCentring();
  Unframe();
  CoverScreen();
  view_.SetViewMode(PlayMode());
  requestedFullScreen_ = true;
  window_.showFullScreen();
  view_.Invalidate(true);
  changed_();
}

void FullScreenController::LeavePlay() {
  mode_.playFullScreen = false;
  if (mode_.viewFullScreen) {
    // Back to the full-screen view that play started from.
    view_.SetViewMode(ViewFullScreenMode());
    view_.Invalidate(true);
    changed_();
    return;
  }
  requestedFullScreen_ = false;
  window_.showNormal();
  placement_.ApplyWindowedGeometry();
  placement_.CentreWindow();
  view_.Invalidate(true);
  changed_();
}

void FullScreenController::ToggleView() {
  if (mode_.playFullScreen) {
    changed_();
    return;
  }
  if (mode_.viewFullScreen) {
    LeaveView(false);
  } else {
    EnterView(false);
  }
}

void FullScreenController::EnterView(bool byWindowManager) {
  if (!byWindowManager) placement_.RememberWindowedPosition();
  maximisedBefore_ = window_.windowState().testFlag(Qt::WindowMaximized);
  mode_.viewFullScreen = true;
  requestedFullScreen_ = true;
  Unframe();
  view_.SetViewMode(ViewFullScreenMode());
  // Placing the window clears the toolkit's full-screen state, so it is asked for again also
  // when the window manager set it. A maximised window is left where the window manager keeps
  // it, so that it keeps the size to go back to when it is no longer maximised.
  if (!maximisedBefore_) CoverScreen();
  window_.showFullScreen();
  changed_();
}

void FullScreenController::LeaveView(bool byWindowManager) {
  mode_.viewFullScreen = false;
  requestedFullScreen_ = false;
  placement_.ApplyWindowedGeometry();
  // A window of any size that was maximised is maximised again.
  if (maximisedBefore_ && options_.fitWindow) {
    window_.showMaximized();
    changed_();
    return;
  }
  if (!byWindowManager) window_.showNormal();
  placement_.ApplyWindowedGeometry();
  placement_.ReturnToWindowedPosition();
  changed_();
}

void FullScreenController::ApplyViewMode() {
  if (mode_.playFullScreen) {
    view_.SetViewMode(PlayMode());
  } else if (mode_.viewFullScreen) {
    view_.SetViewMode(ViewFullScreenMode());
  } else {
    placement_.ApplyWindowedGeometry();
    placement_.CentreWindow();
  }
  changed_();
}

void FullScreenController::PictureSizeChanged() {
  if (mode_.playFullScreen) return;
  if (mode_.viewFullScreen) {
    view_.SetViewMode(ViewFullScreenMode());
  } else {
    placement_.ApplyWindowedGeometry();
    placement_.CentreWindow();
  }
  view_.Invalidate(true);
}

// The window manager put the window into full screen or took it out on its own (its key,
// a pager, wmctrl): the full-screen view follows.
void FullScreenController::FollowWindowManagerState() {
  if (mode_.playFullScreen || play_.blockingPlay()) return;
  const bool full = window_.windowState().testFlag(Qt::WindowFullScreen);
  if (full == requestedFullScreen_) return;
  if (full) {
    EnterView(true);
  } else if (mode_.viewFullScreen) {
    LeaveView(true);
  }
  requestedFullScreen_ = full;
}

}  // namespace velm
