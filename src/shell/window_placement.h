// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the main window stands and how large it is while it is a window: the stored
// position (or the centre of the screen, centred again once the window manager tells the
// frame's size), the check that the caption can be reached, and the windowed size for the
// picture's size and scale.

#include <QPoint>
#include <QSize>
#include <QTimer>
#include <cstdint>
#include <optional>

#include "shell/view_options.h"
#include "shell/window_mode.h"

class QMainWindow;
class QWidget;

namespace velm {

class PictureView;
class PlayController;

// Lets a window take any size again (after a fixed one).
void UnlockSize(QWidget& widget);

class WindowPlacement {
 public:
  WindowPlacement(QMainWindow& window, PictureView& view, const PlayController& play,
                  const ViewOptions& options, const WindowMode& mode);

  void SetStoredPosition(std::optional<int32_t> left, std::optional<int32_t> top);
  // The window's fixed size for the picture at the scale it can have, with the menu bar; with
  // Scale to fit, a window of any size (and maximisable) that the picture fills.
  void ApplyWindowedGeometry();
  // The window's caption buttons and sizing; whether it could be resized before.
  bool SetResizable(bool resizable);
  // The stored position when some part of the caption lies on a screen there, moved back as
  // far as needed where the window sticks out past the available area's right or bottom
  // edge; else centred.
  void PlaceAtStartPosition();
  // Centres the window, and again once the window manager has told the frame's real size.
  void CentreWindow();
  void StopCentring() { centring_.stop(); }
  bool centringPending() const { return centring_.isActive(); }
  // The window was shown: the frame's size is known once, so the first placement uses it.
  void Shown();
  // The window moved: while it is a window, that is where it goes back to.
  void Moved();
  void RememberWindowedPosition();
  // Back where the window stood, by its client area: a window manager that has not framed the
  // window again yet would otherwise take the frame's place for the client's.
  void ReturnToWindowedPosition();
  // The position to store: where the window stood as a window.
  QPoint windowedPosition() const { return windowedPosition_; }

  // The picture's size (half with Reduce).
  QSize PictureSize() const;
  // The windowed picture's scale now: the chosen one, or the largest below it that fits.
  int windowScale() const;
  // Whether the window at this scale fits on the screen's available area.
  bool ScaleFits(int scale) const;

 private:
  QPoint CentredPosition() const;
  // `topLeft` moved as little as needed for the frame to end within the right and bottom edges
  // of the available area of the screen it is on.
  QPoint KeptOnScreen(QPoint topLeft) const;
  // Places again (centred, or at the stored position kept on screen) with the frame's size once
  // the window manager has told it.
  void StartPlacementChecks();
  void PlaceAgainIfTheFrameChanged();
  // Whether some part of the caption of a window at `topLeft` lies on a screen.
  bool CaptionOnSomeScreen(QPoint topLeft) const;
  QSize WindowExtra() const;

  QMainWindow& window_;
  PictureView& view_;
  const PlayController& play_;
  const ViewOptions& options_;
  const WindowMode& mode_;
  std::optional<int32_t> storedLeft_;
  std::optional<int32_t> storedTop_;
  bool shownBefore_ = false;
  QPoint windowedPosition_;  // the frame's top left
  QPoint windowedClient_;    // the client area's top left, at the same moment
  QSize windowedSize_;       // and the window's size
  mutable QSize windowExtra_;
  QTimer centring_;         // looks for the frame's real size after placing
  QSize centredFrameSize_;  // the frame size the last placement used
  int centringChecksLeft_ = 0;
  std::optional<QPoint> placedAtStored_;  // the stored position, when the window went there
};

}  // namespace velm
