// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/window_placement.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QWindow>
#include <algorithm>

#include "shell/picture_view.h"
#include "shell/play_controller.h"
#include "shell/view_layout.h"

namespace velm {

namespace {

// After centring, how often and how long to look for the frame size that the window
// manager reports.
constexpr int kCentringCheckMs = 20;
constexpr int kCentringChecks = 50;
// When the caption's height is not known yet (no window manager has framed the window).
constexpr int kAssumedCaptionHeight = 20;

const QScreen* ScreenOf(const QWidget& window) {
  return window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
}

}  // namespace

void UnlockSize(QWidget& widget) {
  widget.setMinimumSize(0, 0);
  widget.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

WindowPlacement::WindowPlacement(QMainWindow& window, PictureView& view, const PlayController& play,
                                 const ViewOptions& options, const WindowMode& mode)
    : window_(window), view_(view), play_(play), options_(options), mode_(mode) {
  centring_.setInterval(kCentringCheckMs);
  QObject::connect(&centring_, &QTimer::timeout, &centring_,
                   [this] { PlaceAgainIfTheFrameChanged(); });
}

void WindowPlacement::SetStoredPosition(std::optional<int32_t> left, std::optional<int32_t> top) {
  storedLeft_ = left;
  storedTop_ = top;
}

void WindowPlacement::ApplyWindowedGeometry() {
  const int scale = windowScale();
  const QSize picture = MagnifiedSize(PictureSize(), scale, options_.aspect);
  window_.menuBar()->show();
  if (options_.fitWindow) {
    view_.SetViewMode({PictureSize(), false, false, 0, options_.aspect, true});
    UnlockSize(view_);
    view_.setMinimumSize(MagnifiedSize(PictureSize(), 1, options_.aspect));
    UnlockSize(window_);
    if (!SetResizable(true)) {
      // It becomes resizable at the size it had.
      window_.resize(picture + QSize(0, window_.menuBar()->sizeHint().height()));
    }
    return;
  }
  if (window_.isMaximized()) window_.showNormal();
  SetResizable(false);
  view_.SetViewMode({PictureSize(), false, false, scale, options_.aspect});
  view_.setFixedSize(picture);
  UnlockSize(window_);
  window_.adjustSize();
  window_.setFixedSize(window_.sizeHint());
}

// Caption, system menu, minimise and close; maximise only for a window of any size.
bool WindowPlacement::SetResizable(bool resizable) {
  Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint;
  if (resizable) flags |= Qt::WindowMaximizeButtonHint;
  const bool was = window_.windowFlags().testFlag(Qt::WindowMaximizeButtonHint);
  if (window_.windowFlags() == flags) return was;
  if (QWindow* native = window_.windowHandle()) {
    // A window that exists takes the new hints as it is, without being made anew.
    window_.overrideWindowFlags(flags);
    native->setFlags(flags);
  } else {
    window_.setWindowFlags(flags);
  }
  return was;
}

void WindowPlacement::PlaceAtStartPosition() {
  const QPoint centred = CentredPosition();
  const QPoint stored(storedLeft_.value_or(centred.x()), storedTop_.value_or(centred.y()));
  // A stored position from which no part of the caption could be reached (another screen
  // layout, a hand-edited file) would lose the window: centre it instead.
  if ((!storedLeft_ && !storedTop_) || !CaptionOnSomeScreen(stored)) {
    CentreWindow();
  } else {
    window_.move(KeptOnScreen(stored));
    placedAtStored_ = stored;
    StartPlacementChecks();
  }
}

QPoint WindowPlacement::KeptOnScreen(QPoint topLeft) const {
  QSize frame = window_.frameGeometry().size();
  if (frame == window_.size()) frame += QSize(0, kAssumedCaptionHeight);  // not framed yet
  const QScreen* target = QGuiApplication::screenAt(topLeft + QPoint(frame.width() / 2, 1));
  if (target == nullptr) target = QGuiApplication::screenAt(topLeft);
  if (target == nullptr) target = ScreenOf(window_);
  if (target == nullptr) return topLeft;
  const QRect area = target->availableGeometry();
  // A window that grew (a larger scale, a smaller screen) sticks out at the right and the
  // bottom: it comes back as far as it must, its top left corner staying on the area. A place
  // left of the screen that keeps the caption within reach is the user's own.
  const int x = std::max(std::min(topLeft.x(), area.left()),
                         std::min(topLeft.x(), area.right() + 1 - frame.width()));
  const int y = std::max(area.top(), std::min(topLeft.y(), area.bottom() + 1 - frame.height()));
  return {x, y};
}

bool WindowPlacement::CaptionOnSomeScreen(QPoint topLeft) const {
  const int caption = window_.geometry().top() - window_.frameGeometry().top();
  const QRect strip(topLeft, QSize(window_.frameGeometry().width(),
                                   caption > 0 ? caption : kAssumedCaptionHeight));
  for (const QScreen* each : QGuiApplication::screens()) {
    if (each->geometry().intersects(strip)) return true;
  }
  return false;
}

void WindowPlacement::CentreWindow() {
  window_.move(CentredPosition());
  placedAtStored_.reset();
  StartPlacementChecks();
}

// A window manager frames the window after it is shown and tells the frame's size only then;
// place again with that size when it comes.
void WindowPlacement::StartPlacementChecks() {
  centredFrameSize_ = window_.frameGeometry().size() - window_.size();
  centringChecksLeft_ = kCentringChecks;
  centring_.start();
}

void WindowPlacement::PlaceAgainIfTheFrameChanged() {
  // Only the frame's own edges count: a window state of its own (full screen, minimised)
  // ends the centring.
  if (--centringChecksLeft_ <= 0 || mode_.playFullScreen ||
      window_.windowState() != Qt::WindowNoState) {
    centring_.stop();
    return;
  }
  const QSize edges = window_.frameGeometry().size() - window_.size();
  if (!window_.isVisible() || edges == centredFrameSize_) return;
  centredFrameSize_ = edges;
  window_.move(placedAtStored_ ? KeptOnScreen(*placedAtStored_) : CentredPosition());
}

void WindowPlacement::Shown() {
  if (!shownBefore_ && !mode_.playFullScreen) PlaceAtStartPosition();
  shownBefore_ = true;
}

// Where the window stands while it is a window, to go back there from the full-screen view
// that the window manager started (which has moved it by the time it is noticed).
void WindowPlacement::Moved() {
  const QScreen* target = window_.screen();
  const bool coversScreen = target != nullptr && window_.frameGeometry() == target->geometry();
  if (mode_.windowed() && !window_.isFullScreen() && !window_.isMaximized() && !coversScreen) {
    RememberWindowedPosition();
  }
}

void WindowPlacement::RememberWindowedPosition() {
  windowedPosition_ = window_.frameGeometry().topLeft();
  windowedClient_ = window_.geometry().topLeft();
  windowedSize_ = window_.size();
}

void WindowPlacement::ReturnToWindowedPosition() {
  // A window of any size gets its size back too; a fixed one has it already.
  const QSize size = options_.fitWindow && windowedSize_.isValid() ? windowedSize_ : window_.size();
  window_.setGeometry(QRect(windowedClient_, size));
}

QPoint WindowPlacement::CentredPosition() const {
  const QScreen* target = ScreenOf(window_);
  const QRect area = target != nullptr ? target->geometry() : QRect(0, 0, 640, 480);
  const QSize frame = window_.frameGeometry().size();
  return {area.x() + (area.width() - frame.width()) / 2,
          area.y() + (area.height() - frame.height()) / 2};
}

// --- sizes ---

QSize WindowPlacement::PictureSize() const {
  const ClientSize client = play_.WindowedClientArea();
  return {client.width, client.height};
}

// What the window adds around its client area: the menu bar and the window manager's frame.
QSize WindowPlacement::WindowExtra() const {
  if (mode_.windowed() && view_.size() == view_.minimumSize()) {
    windowExtra_ = window_.frameGeometry().size() - view_.size();
  }
  if (!windowExtra_.isValid() || windowExtra_.isEmpty()) {
    windowExtra_ = QSize(0, window_.menuBar()->sizeHint().height());
  }
  return windowExtra_;
}

bool WindowPlacement::ScaleFits(int scale) const {
  if (scale <= ViewOptions::kMinScale) return true;
  const QScreen* target = ScreenOf(window_);
  if (target == nullptr) return false;
  const QSize window = MagnifiedSize(PictureSize(), scale, options_.aspect) + WindowExtra();
  const QSize available = target->availableGeometry().size();
  return window.width() <= available.width() && window.height() <= available.height();
}

int WindowPlacement::windowScale() const {
  int scale = options_.scale;
  while (scale > ViewOptions::kMinScale && !ScaleFits(scale)) --scale;
  return scale;
}

}  // namespace velm
