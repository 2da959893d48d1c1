// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A line of text over the bottom of the picture: "Paused" while the play is paused, and for
// a moment the volume after it changed. It takes no room of its own, so the window keeps
// its size. A text of several lines shows as its first line and "…"; a line too long for the
// window loses its middle to "…", so that both ends (a file's name) show.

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
  // The whole text shown now, before it was made to fit.
  const QString& fullText() const { return full_; }

  // Whether `text` has more than one line (and so is shortened to its first).
  static bool HasSeveralLines(const QString& text);
  // The first line of a text, with " …" when more lines follow.
  static QString OneLineSummary(const QString& text);

  static constexpr int kFlashMs = 2000;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ShowText(const QString& text);
  void Fit();

  QString lasting_;
  QString full_;
  QTimer flashEnd_;
};

}  // namespace velm
