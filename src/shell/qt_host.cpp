// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/qt_host.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>

namespace velm {

// Derives the script's time from a player clock by taking off the time spent paused, and passes
// beeps and error boxes to Qt. A pause freezes one reading; resuming adds the pause's length to
// heldMs_, so the time goes on without a jump.
QtHost::QtHost(PlayerClock* clock) {
  if (clock == nullptr) {
    ownClock_ = std::make_unique<SteadyPlayerClock>();
    clock = ownClock_.get();
  }
  clock_ = clock;
}

uint32_t QtHost::TimeGetTime() {
  const int64_t now = paused_ ? pausedAt_ : clock_->NowMs();
  return static_cast<uint32_t>(now - heldMs_);
}

void QtHost::PauseClock() {
  if (paused_) return;
  paused_ = true;
  pausedAt_ = clock_->NowMs();
}

void QtHost::ResumeClock() {
  if (!paused_) return;
  paused_ = false;
  heldMs_ += clock_->NowMs() - pausedAt_;
}

void QtHost::AdvancePausedClock(int64_t ms) {
  // Lowering heldMs_ raises the frozen time: paused at 1000 with 200 held gives 800, and 850 after
  // a call with 50.
  if (paused_) heldMs_ -= ms;
}

void QtHost::MessageBeep() { QApplication::beep(); }

void QtHost::MessageBox(std::string_view text, std::string_view caption) {
  QMessageBox box(QMessageBox::Critical,
                  QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())),
                  QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                  QMessageBox::Ok, owner_.data());
  box.exec();
}

}  // namespace velm
