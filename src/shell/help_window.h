// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The help window: the player's own manual, shipped in the program's resources.

#include <QWidget>

class QTextBrowser;
class QToolButton;

namespace velm {

class HelpWindow : public QWidget {
  Q_OBJECT

 public:
  static const char* const kManualUrl;

  explicit HelpWindow(QWidget* owner);
  // Shows the manual at its contents; the first time beside the owner's window, where the
  // screen has room, and never over its menu bar.
  void ShowContents();
  QTextBrowser& browser() { return *browser_; }
  QToolButton& backButton() { return *back_; }
  QToolButton& forwardButton() { return *forward_; }

  // Where a window of `size` (its frame) goes beside `owner` (its frame) on `screen`: right
  // of it, else left of it, else below the owner's menu bar at the screen's right edge.
  static QPoint PlaceBeside(const QRect& owner, int menuBarBottom, QSize size, const QRect& screen);
  // The frame of a window of `size` whose frame is `frame` now: before the window manager
  // has framed it (the two are equal), it will get edges like its owner's, `ownerEdges`.
  static QSize ExpectedFrameSize(QSize size, QSize frame, QSize ownerEdges);

 private:
  QTextBrowser* browser_;
  QToolButton* back_;
  QToolButton* forward_;
  bool placed_ = false;
};

}  // namespace velm
