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
  // The window's fixed size for the picture at the scale it can have, with the menu bar.
  void ApplyWindowedGeometry();
  // The stored position when some part of the caption lies on a screen there, else centred.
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
  void CentreAgainIfTheFrameChanged();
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
  QPoint windowedPosition_;
  mutable QSize windowExtra_;
  QTimer centring_;         // looks for the frame's real size after centring
  QSize centredFrameSize_;  // the frame size the last centring used
  int centringChecksLeft_ = 0;
};

}  // namespace velm
