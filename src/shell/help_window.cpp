// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/help_window.h"

#include <QHBoxLayout>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace velm {

// Builds a separate window around a QTextBrowser that reads the manual from the program's Qt
// resources, with Back and Forward buttons that follow the browser's own history. ShowContents is
// the way in: it loads the contents page, then on its first call works out a position from the
// owner's geometry through ExpectedFrameSize and PlaceBeside. Later calls skip the placing, so a
// window that the user has moved stays where it is.
const char* const HelpWindow::kManualUrl = "qrc:/help/manual.html";

namespace {

QToolButton* NavigationButton(const QString& text, const QKeySequence& keys, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setText(text);
  button->setShortcut(keys);
  button->setToolTip(QStringLiteral("%1 (%2)").arg(text, keys.toString(QKeySequence::NativeText)));
  // Disabled until the browser's history signals report a page to go to.
  button->setEnabled(false);
  return button;
}

}  // namespace

HelpWindow::HelpWindow(QWidget* owner)
    : QWidget(owner, Qt::Window),
      browser_(new QTextBrowser(this)),
      back_(NavigationButton(QStringLiteral("Back"), QKeySequence(Qt::ALT | Qt::Key_Left), this)),
      forward_(NavigationButton(QStringLiteral("Forward"), QKeySequence(Qt::ALT | Qt::Key_Right),
                                this)) {
  setWindowTitle(QStringLiteral("WinVELM Help"));
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(4, 4, 4, 0);
  buttons->addWidget(back_);
  buttons->addWidget(forward_);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(buttons);
  layout->addWidget(browser_);
  // Links whose scheme is neither file nor qrc go to the desktop's handler, not into this browser.
  browser_->setOpenExternalLinks(true);
  connect(back_, &QToolButton::clicked, browser_, &QTextBrowser::backward);
  connect(forward_, &QToolButton::clicked, browser_, &QTextBrowser::forward);
  connect(browser_, &QTextBrowser::backwardAvailable, back_, &QToolButton::setEnabled);
  connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QToolButton::setEnabled);
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, &QWidget::close);
  resize(720, 560);
}

QPoint HelpWindow::PlaceBeside(const QRect& owner, int menuBarBottom, QSize size,
                               const QRect& screen) {
  // QRect's bottom() is the last row inside, hence the + 1. The inner max keeps the upper bound
  // from falling below the lower one when the window is taller than the screen, which std::clamp
  // does not allow.
  const int top = std::clamp(owner.top(), screen.top(),
                             std::max(screen.top(), screen.bottom() + 1 - size.height()));
  // With the owner's right() at 999, a width of 700 and the screen's right() at 1919, 1700 <= 1920
  // holds and x is 1000.
  if (owner.right() + 1 + size.width() <= screen.right() + 1) return {owner.right() + 1, top};
  if (owner.left() - size.width() >= screen.left()) return {owner.left() - size.width(), top};
  // No room beside it: below the menu bar, so that the menus stay within reach.
  return {std::max(screen.left(), screen.right() + 1 - size.width()),
          std::max(screen.top(), menuBarBottom + 1)};
}

QSize HelpWindow::ExpectedFrameSize(QSize size, QSize frame, QSize ownerEdges) {
  if (frame != size) return frame;
  // Negative edges count as zero, so the result is never smaller than the window itself.
  return size + ownerEdges.expandedTo(QSize(0, 0));
}

void HelpWindow::ShowContents() {
  browser_->setSource(QUrl(QString::fromLatin1(kManualUrl)));
  if (!placed_ && parentWidget() != nullptr) {
    QWidget* owner = parentWidget()->window();
    const QScreen* screen = owner->screen();
    const auto* menus = owner->findChild<QMenuBar*>();
    // With the menu bar hidden, the top of the owner's client area stands in for its bottom edge.
    const int menuBottom = menus != nullptr && menus->isVisible()
                               ? menus->mapToGlobal(QPoint(0, menus->height() - 1)).y()
                               : owner->geometry().top();
    if (screen != nullptr) {
      const QSize frame = ExpectedFrameSize(
          size(), frameGeometry().size(), owner->frameGeometry().size() - owner->geometry().size());
      move(PlaceBeside(owner->frameGeometry(), menuBottom, frame, screen->availableGeometry()));
    }
    placed_ = true;
  }
  // show() does not bring forward a window that is already open behind others; the two calls after
  // it ask for that.
  show();
  raise();
  activateWindow();
}

}  // namespace velm
