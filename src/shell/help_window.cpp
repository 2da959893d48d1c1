#include "shell/help_window.h"

#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace velm {

const char* const HelpWindow::kManualUrl = "qrc:/help/manual.html";

HelpWindow::HelpWindow(QWidget* owner)
    : QWidget(owner, Qt::Window), browser_(new QTextBrowser(this)) {
  setWindowTitle(QStringLiteral("WinVELM Help"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(browser_);
  browser_->setOpenExternalLinks(true);
  resize(720, 560);
}

void HelpWindow::ShowContents() {
  browser_->setSource(QUrl(QString::fromLatin1(kManualUrl)));
  show();
  raise();
  activateWindow();
}

}  // namespace velm
