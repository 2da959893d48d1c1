// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/status_line.h"

namespace velm {

StatusLine::StatusLine(QWidget* parent) : QLabel(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, QColor(0, 0, 0, 200));
  colours.setColor(QPalette::WindowText, Qt::white);
  setPalette(colours);
  setContentsMargins(6, 2, 6, 2);
  flashEnd_.setSingleShot(true);
  connect(&flashEnd_, &QTimer::timeout, this, [this] { ShowText(lasting_); });
  hide();
}

void StatusLine::SetLasting(const QString& text) {
  lasting_ = text;
  if (!flashEnd_.isActive()) ShowText(text);
}

void StatusLine::Flash(const QString& text, int ms) {
  flashEnd_.start(ms);
  ShowText(text);
}

void StatusLine::PlaceOver(const QRect& area) {
  const int height = sizeHint().height();
  setGeometry(area.left(), area.bottom() + 1 - height, area.width(), height);
}

void StatusLine::ShowText(const QString& text) {
  setText(text);
  setVisible(!text.isEmpty());
  if (!text.isEmpty()) raise();
}

}  // namespace velm
