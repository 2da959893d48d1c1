// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A line of text over the bottom of the picture: "Paused" while the play is paused, and for
// a moment the volume after it changed. It takes no room of its own, so the window keeps
// its size.

#include <QLabel>
#include <QTimer>

namespace velm {

class StatusLine : public QLabel {
  Q_OBJECT

 public:
  explicit StatusLine(QWidget* parent);

  // Text shown until it is set again (empty: nothing).
  void SetLasting(const QString& text);
  // Text shown for a moment, then the lasting text again.
  void Flash(const QString& text, int ms = kFlashMs);
  // Lays the line over the bottom rows of `area` (in the parent's coordinates).
  void PlaceOver(const QRect& area);

  static constexpr int kFlashMs = 2000;

 private:
  void ShowText(const QString& text);

  QString lasting_;
  QTimer flashEnd_;
};

}  // namespace velm
