// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's View menu (scale, full-screen view, full-screen play scaling, aspect) and
// the screenshot command.
#include <QAction>
#include <QActionGroup>
#include <QDateTime>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMoveEvent>
#include <QScreen>
#include <QWindow>

#include "shell/command_line.h"
#include "shell/picture_view.h"
#include "shell/player_frame.h"
#include "shell/screenshot.h"
#include "shell/status_line.h"

namespace velm {

namespace {

constexpr int kStatusMs = 4000;
// Window-state changes that the window manager reports are looked at once they have settled:
// a quick switch to full screen and back reports both states afterwards.
constexpr int kWindowStateSettleMs = 150;

}  // namespace

void CPlayerFrame::CreateViewMenu() {
  screenshotAction_ = new QAction(QStringLiteral("Sa&ve screenshot"), this);
  screenshotAction_->setShortcut(QKeySequence(Qt::Key_F12));
  connect(screenshotAction_, &QAction::triggered, this, &CPlayerFrame::OnSaveScreenshot);
  // After Stop, before the separator and Exit.
  QAction* separator = nullptr;
  for (QAction* action : fileMenu_->actions()) {
    if (action->isSeparator()) {
      separator = action;
      break;
    }
  }
  fileMenu_->insertAction(separator, screenshotAction_);
  addAction(screenshotAction_);

  viewMenu_ = new QMenu(QStringLiteral("&View"), this);
  menuBar()->insertMenu(helpMenu_->menuAction(), viewMenu_);
  auto* scales = new QActionGroup(this);
  for (int scale = ViewOptions::kMinScale; scale <= ViewOptions::kMaxScale; ++scale) {
    QAction* action = viewMenu_->addAction(QStringLiteral("Scale &%1\u00D7").arg(scale));
    action->setCheckable(true);
    action->setActionGroup(scales);
    action->setShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_0 + scale)));
    connect(action, &QAction::triggered, this, [this, scale] { OnScale(scale); });
    addAction(action);
    scaleActions_.at(scale - 1) = action;
  }
  viewMenu_->addSeparator();
  fullScreenAction_ = viewMenu_->addAction(QStringLiteral("&Full screen"));
  fullScreenAction_->setCheckable(true);
  fullScreenAction_->setShortcuts({QKeySequence(Qt::Key_F11),
                                   QKeySequence(Qt::ALT | Qt::Key_Return),
                                   QKeySequence(Qt::ALT | Qt::Key_Enter)});
  connect(fullScreenAction_, &QAction::triggered, this, &CPlayerFrame::OnFullScreen);
  addAction(fullScreenAction_);
  fullScreenScaleAction_ = viewMenu_->addAction(QStringLiteral("Scale full-screen &play"));
  fullScreenScaleAction_->setCheckable(true);
  connect(fullScreenScaleAction_, &QAction::triggered, this, &CPlayerFrame::OnFullScreenScale);
  aspectAction_ = viewMenu_->addAction(QStringLiteral("&Aspect 4:3"));
  aspectAction_->setCheckable(true);
  connect(aspectAction_, &QAction::triggered, this, &CPlayerFrame::OnAspect);
  connect(viewMenu_, &QMenu::aboutToShow, this, &CPlayerFrame::OnUpdateViewMenu);

  windowStateCheck_.setSingleShot(true);
  windowStateCheck_.setInterval(kWindowStateSettleMs);
  connect(&windowStateCheck_, &QTimer::timeout, this, &CPlayerFrame::FollowWindowManagerState);
}

void CPlayerFrame::OnUpdateViewMenu() {
  // Nothing but the screenshot is reachable in full-screen play.
  const bool reachable = !fullScreen_;
  const int current = windowScale();
  for (int scale = ViewOptions::kMinScale; scale <= ViewOptions::kMaxScale; ++scale) {
    QAction* action = scaleAction(scale);
    action->setEnabled(reachable && ScaleFits(scale));
    action->setChecked(scale == current);
  }
  fullScreenAction_->setEnabled(reachable);
  fullScreenAction_->setChecked(viewFullScreen_);
  fullScreenScaleAction_->setEnabled(reachable);
  fullScreenScaleAction_->setChecked(viewOptions_.fullScreenScale);
  aspectAction_->setEnabled(reachable);
  aspectAction_->setChecked(viewOptions_.aspect);
  screenshotAction_->setEnabled(loaded_ != 0);
}

// --- sizes ---

QSize CPlayerFrame::PictureSize() const {
  const int k = reduce_ != 0 ? 2 : 1;
  return {kPictureWidth / k, kPictureHeight / k};
}

// What the window adds around its client area: the menu bar and the window manager's frame.
QSize CPlayerFrame::WindowExtra() const {
  if (!fullScreen_ && !viewFullScreen_ && view_->size() == view_->minimumSize()) {
    windowExtra_ = frameGeometry().size() - view_->size();
  }
  if (!windowExtra_.isValid() || windowExtra_.isEmpty()) {
    windowExtra_ = QSize(0, menuBar()->sizeHint().height());
  }
  return windowExtra_;
}

bool CPlayerFrame::ScaleFits(int scale) const {
  if (scale <= ViewOptions::kMinScale) return true;
  const QScreen* target = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
  if (target == nullptr) return false;
  const QSize window = MagnifiedSize(PictureSize(), scale, viewOptions_.aspect) + WindowExtra();
  const QSize available = target->availableGeometry().size();
  return window.width() <= available.width() && window.height() <= available.height();
}

int CPlayerFrame::windowScale() const {
  int scale = viewOptions_.scale;
  while (scale > ViewOptions::kMinScale && !ScaleFits(scale)) --scale;
  return scale;
}

ViewMode CPlayerFrame::FullScreenPlayMode() const {
  // Off, and without the aspect: the surface as the engine drew it, the picture at 1x.
  if (!viewOptions_.fullScreenScale && !viewOptions_.aspect) return {};
  ViewMode mode;
  mode.pictureOnly = true;
  mode.reduced = reduce_ != 0;
  mode.scale = viewOptions_.fullScreenScale ? 0 : 1;
  mode.aspect = viewOptions_.aspect;
  return mode;
}

ViewMode CPlayerFrame::FullScreenViewMode() const {
  return {PictureSize(), false, false, 0, viewOptions_.aspect};
}

// The view and the window for the present state.
void CPlayerFrame::ApplyViewMode() {
  if (fullScreen_) {
    view_->SetViewMode(FullScreenPlayMode());
  } else if (viewFullScreen_) {
    view_->SetViewMode(FullScreenViewMode());
  } else {
    ApplyWindowedGeometry();
    CentreWindow();
  }
  UpdateCommandStates();
}

void CPlayerFrame::ApplyViewCommandLine(const PlayerCommandLine& line) {
  if (line.scale != 0 && line.scale != viewOptions_.scale) {
    viewOptions_.scale = line.scale;
    scaleFromCommandLine_ = true;
    ApplyWindowedGeometry();
    PlaceAtStartPosition();
  }
  if (line.fullScreen && !viewFullScreen_) EnterFullScreenView(false);
}

// --- commands ---

void CPlayerFrame::OnScale(int scale) {
  if (fullScreen_ || !ScaleFits(scale)) {
    OnUpdateViewMenu();
    return;
  }
  viewOptions_.scale = scale;
  scaleFromCommandLine_ = false;
  ApplyViewMode();
}

void CPlayerFrame::OnAspect() {
  if (!fullScreen_) viewOptions_.aspect = !viewOptions_.aspect;
  ApplyViewMode();
}

void CPlayerFrame::OnFullScreenScale() {
  if (!fullScreen_) viewOptions_.fullScreenScale = !viewOptions_.fullScreenScale;
  UpdateCommandStates();
}

void CPlayerFrame::OnFullScreen() {
  if (fullScreen_) {
    UpdateCommandStates();
    return;
  }
  if (viewFullScreen_) {
    LeaveFullScreenView(false);
  } else {
    EnterFullScreenView(false);
  }
}

void CPlayerFrame::EnterFullScreenView(bool byWindowManager) {
  if (!byWindowManager) windowedPosition_ = pos();
  viewFullScreen_ = true;
  requestedFullScreen_ = true;
  menuBar()->hide();
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  view_->setMinimumSize(0, 0);
  view_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  view_->SetViewMode(FullScreenViewMode());
  // Cover the screen first, as full-screen play does. Placing the window clears the toolkit's
  // full-screen state, so it is asked for again also when the window manager set it.
  if (const QScreen* target = screen()) setGeometry(target->geometry());
  showFullScreen();
  UpdateCommandStates();
}

void CPlayerFrame::LeaveFullScreenView(bool byWindowManager) {
  viewFullScreen_ = false;
  requestedFullScreen_ = false;
  if (!byWindowManager) showNormal();
  ApplyWindowedGeometry();
  move(windowedPosition_);
  UpdateCommandStates();
}

void CPlayerFrame::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) windowStateCheck_.start();
}

// Where the window stands while it is a window, to go back there from the full-screen view
// that the window manager started (which has moved it by the time it is noticed).
void CPlayerFrame::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  const QScreen* target = screen();
  const bool coversScreen = target != nullptr && frameGeometry() == target->geometry();
  if (!fullScreen_ && !viewFullScreen_ && !isFullScreen() && !coversScreen) {
    windowedPosition_ = frameGeometry().topLeft();
  }
}

// The window manager put the window into full screen or took it out on its own (its key,
// a pager, wmctrl): the full-screen view follows.
void CPlayerFrame::FollowWindowManagerState() {
  if (fullScreen_ || blockingPlay_) return;
  const bool full = windowState().testFlag(Qt::WindowFullScreen);
  if (full == requestedFullScreen_) return;
  if (full) {
    EnterFullScreenView(true);
  } else if (viewFullScreen_) {
    LeaveFullScreenView(true);
  }
  requestedFullScreen_ = full;
}

void CPlayerFrame::OnSaveScreenshot() {
  if (loaded_ == 0) return;
  const QString folder = ScreenshotFolder();
  const ScreenshotResult result =
      SaveScreenshot(view_->surface(), folder, scenarioPath_, QDateTime::currentDateTime());
  ShowStatus(result.ok() ? QStringLiteral("Screenshot saved: %1").arg(result.path)
                         : QStringLiteral("Screenshot not saved: %1").arg(result.error));
}

// A line over the bottom of the picture for a few seconds; the client area keeps its size.
void CPlayerFrame::ShowStatus(const QString& text) {
  statusLine_->PlaceOver(view_->geometry());
  statusLine_->Flash(text, kStatusMs);
}

}  // namespace velm
