// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/status_line.h"

#include <QRegularExpression>

namespace velm {

namespace {

// Shows one-line messages in a label laid over the bottom of an area: a lasting text, and flashes
// that cover it until a timer ends. The whole text is kept in full_ and the visible line is cut
// from it anew at each resize, so a wider label brings back what was left out.
const QRegularExpression& LineBreaks() {
  static const QRegularExpression breaks(QStringLiteral("[\r\n]+"));
  return breaks;
}

}  // namespace

StatusLine::StatusLine(QWidget* parent) : QLabel(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, QColor(0, 0, 0, 200));
  colours.setColor(QPalette::WindowText, Qt::white);
  setPalette(colours);
  setContentsMargins(6, 2, 6, 2);
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  flashEnd_.setSingleShot(true);
  connect(&flashEnd_, &QTimer::timeout, this, [this] { ShowText(lasting_); });
  hide();
}

bool StatusLine::HasSeveralLines(const QString& text) {
  return text.trimmed().contains(LineBreaks());
}

QString StatusLine::OneLineSummary(const QString& text) {
  QString trimmed = text.trimmed();
  const qsizetype end = trimmed.indexOf(LineBreaks());
  if (end < 0) return trimmed;
  // "Error\r\nline 3" becomes "Error" with an ellipsis after it.
  return trimmed.left(end).trimmed() + QStringLiteral(" \u2026");
}

void StatusLine::SetLasting(const QString& text) {
  lasting_ = text;
  // During a flash the text is only stored; the timer shows lasting_ when it ends.
  if (!flashEnd_.isActive()) ShowText(text);
}

void StatusLine::Flash(const QString& text, int ms) {
  // Starting a running timer restarts it, so a second flash gets its full time.
  flashEnd_.start(ms);
  ShowText(text);
}

void StatusLine::PlaceOver(const QRect& area) {
  const int height = sizeHint().height();
  setGeometry(area.left(), area.bottom() + 1 - height, area.width(), height);
  Fit();
}

void StatusLine::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  Fit();
}

void StatusLine::ShowText(const QString& text) {
  full_ = text;
  Fit();
  setVisible(!text.isEmpty());
  if (!text.isEmpty()) raise();
}

void StatusLine::Fit() {
  const QString line = OneLineSummary(full_);
  const int room = contentsRect().width();
  // Without any room yet the line stays whole, as eliding to nothing would lose it.
  setText(room > 0 ? fontMetrics().elidedText(line, Qt::ElideMiddle, room) : line);
}

}  // namespace velm
