#include "shell/qt_host.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>

namespace velm {

QtHost::QtHost() {
  clock_.start();
  // Count from the monotonic clock's own origin (normally boot) rather than from 0: the
  // engine takes a clock base of 0 for "not started".
  clockOrigin_ = static_cast<uint32_t>(clock_.msecsSinceReference());
}

uint32_t QtHost::TimeGetTime() { return clockOrigin_ + static_cast<uint32_t>(clock_.elapsed()); }

void QtHost::MessageBeep() { QApplication::beep(); }

void QtHost::MessageBox(std::string_view text, std::string_view caption) {
  QMessageBox box(QMessageBox::Critical,
                  QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())),
                  QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                  QMessageBox::Ok, owner_.data());
  box.exec();
}

}  // namespace velm
