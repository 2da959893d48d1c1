// SPDX-License-Identifier: GPL-3.0-or-later
// Playing: the Multitask timer, full-screen play with its loop, Escape, deferred close,
// and how often the screen is repainted.
#include <QAction>
#include <QMenuBar>
#include <QScreen>

#include "shell/picture_view.h"
#include "shell_fixtures.h"

using namespace velm;
using namespace velm::test;

namespace {

bool AnyCommandEnabled(const CPlayerFrame& frame) {
  for (QAction* action : {frame.openAction(), frame.playAction(), frame.stopAction(),
                          frame.exitAction(), frame.reduceAction(), frame.multitaskAction(),
                          frame.helpIndexAction(), frame.aboutAction()}) {
    if (action->isEnabled()) return true;
  }
  return false;
}

void ExpectWindowedWithMenu(CPlayerFrame& frame) {
  QVERIFY(!frame.fullScreenPlay());
  QVERIFY(!frame.isFullScreen());
  QVERIFY(frame.menuBar()->isVisible());
  QCOMPARE(frame.view().size(), QSize(640, 400));
  QCOMPARE(frame.pos(), CentreOfScreenFor(frame));
  QVERIFY(frame.playAction()->isEnabled());
  QVERIFY(!frame.stopAction()->isEnabled());
}

void PressEscapeLater(CPlayerFrame& frame, int ms) {
  QTimer::singleShot(ms, &frame, [&frame] { QTest::keyClick(&frame.view(), Qt::Key_Escape); });
}

}  // namespace

class DriveTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TestFolders> folders_;

 private slots:
  void init() { folders_ = std::make_unique<TestFolders>(); }
  void cleanup() { folders_.reset(); }

  void fullScreenPlayRunsToItsEndThenComesBackCentredWithItsMenu() {
    folders_->config.WriteSettings("[OPTIONS]\nMULTITASK=0\n");
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    frame.move(5, 5);
    frame.LoadAndPlay(folders_->files.Write("short.qrx", kShortPlay));
    QVERIFY(frame.playing());
    QVERIFY(frame.fullScreenPlay());
    QVERIFY(frame.isFullScreen());
    QVERIFY(!frame.menuBar()->isVisible());
    QVERIFY(!AnyCommandEnabled(frame));  // no command reaches a full-screen window
    QVERIFY(QTest::qWaitFor([&] { return !frame.playing(); }, 30'000));
    ExpectWindowedWithMenu(frame);
  }

  void escapeEndsAScriptThatNeverWaits_data() {
    QTest::addColumn<int>("multitask");
    QTest::newRow("in the window") << 1;
    QTest::newRow("full-screen") << 0;
  }
  void escapeEndsAScriptThatNeverWaits() {
    QFETCH(int, multitask);
    folders_->config.WriteSettings(QByteArray("[OPTIONS]\nMULTITASK=") +
                                   QByteArray::number(multitask) + "\n");
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    frame.LoadAndPlay(folders_->files.Write("endless.qrx", kEndlessJump));
    QVERIFY(frame.playing());
    // A press and release between two steps: the step after them still sees the key.
    PressEscapeLater(frame, 60);
    QVERIFY(QTest::qWaitFor([&] { return !frame.playing(); }, 30'000));
    if (multitask == 0) ExpectWindowedWithMenu(frame);
    // The tap was seen once: the next play runs its commands (its palette ends the idle
    // state) instead of ending at its first command position.
    frame.LoadAndPlay(folders_->files.Write("short.qrx", kShortPlay));
    QVERIFY(QTest::qWaitFor([&] { return !frame.playing(); }, 30'000));
    QCOMPARE(frame.engine()->state().idle, 0);
  }

  void closeDuringFullScreenPlayIsServedWhenThePlayEnds() {
    folders_->config.WriteSettings("[OPTIONS]\nMULTITASK=0\n");
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    frame.LoadAndPlay(folders_->files.Write("endless.qrx", kEndlessJump));
    // Once the loop has taken its first step (steps run only inside it), ask to close.
    bool stillPlayingAfterClose = false;
    std::unique_ptr<EscapeTapper> escape;
    QTimer closer;
    closer.setInterval(5);
    connect(&closer, &QTimer::timeout, [&] {
      if (frame.engine() == nullptr || frame.engine()->state().timeBase == 0 || escape) return;
      frame.close();
      stillPlayingAfterClose = frame.playing() && frame.engine() != nullptr;
      escape = std::make_unique<EscapeTapper>(frame.view());
    });
    closer.start();
    QVERIFY(QTest::qWaitFor([&] { return !frame.isVisible(); }, 30'000));
    QVERIFY(stillPlayingAfterClose);
    QVERIFY(frame.engine() == nullptr);
    QVERIFY(folders_->config.ReadSettingsText().contains("MULTITASK=0"));
  }

  void multitaskTurnedOffDuringPlaySwitchesToFullScreenAtOnce() {
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    frame.LoadAndPlay(folders_->files.Write("count.qrx", kCountSteps));
    QVERIFY(QTest::qWaitFor([&] { return frame.engine()->state().vars[1] > 2; }, 30'000));
    frame.multitaskAction()->trigger();
    QCOMPARE(frame.multitask(), 0);
    QVERIFY(frame.fullScreenPlay());
    QVERIFY(frame.isFullScreen());
    QVERIFY(frame.playing());
    EscapeTapper escape(frame.view());
    QVERIFY(QTest::qWaitFor([&] { return !frame.playing(); }, 30'000));
    ExpectWindowedWithMenu(frame);
    emit frame.optionsMenu()->aboutToShow();
    QVERIFY(!frame.multitaskAction()->isChecked());
  }

  // Reduce on and off during play, then Multitask off: the whole screen is the picture's,
  // no menu bar stays, and the end of the play gives the window back with Multitask off.
  void reduceTwiceThenMultitaskOffPlaysOnTheWholeScreen() {
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    frame.LoadAndPlay(folders_->files.Write("count.qrx", kCountSteps));
    frame.reduceAction()->trigger();
    QTest::qWait(30);
    frame.reduceAction()->trigger();
    QTest::qWait(30);
    // What the first step of the full-screen loop sees; then the play ends as Escape ends it.
    QSize viewSize;
    QPoint viewAt;
    bool menuShown = true;
    frame.SetStepObserver([&](int) {
      if (!frame.fullScreenPlay() || !viewSize.isEmpty()) return;
      viewSize = frame.view().size();
      viewAt = frame.view().mapToGlobal(QPoint(0, 0));
      menuShown = frame.menuBar()->isVisible();
      window.host.keys.Tap(Key::Escape);
    });
    frame.multitaskAction()->trigger();
    QVERIFY(frame.fullScreenPlay());
    QVERIFY(QTest::qWaitFor([&] { return !frame.playing(); }, 30'000));
    const QRect screen = frame.screen()->geometry();
    QCOMPARE(viewSize, screen.size());
    QCOMPARE(viewAt, screen.topLeft());
    QVERIFY(!menuShown);
    ExpectWindowedWithMenu(frame);
    emit frame.optionsMenu()->aboutToShow();
    QVERIFY(!frame.multitaskAction()->isChecked());
    QCOMPARE(frame.engine()->state().reduced, 0);
  }

  void escapeHeldBeforeThePlayEndsItAtTheFirstStep() {
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    QTest::keyPress(&frame.view(), Qt::Key_Escape);
    frame.LoadAndPlay(folders_->files.Write("count.qrx", kCountSteps));
    QVERIFY(QTest::qWaitFor([&] { return !frame.playing(); }, 30'000));
    QCOMPARE(frame.engine()->state().vars[1], 0);
    QTest::keyRelease(&frame.view(), Qt::Key_Escape);
  }

  // Taps from outside a play never end the next one (Escape tapped while nothing plays,
  // the repeats of the Escape that ended a play).
  void tapsBeforeAPlayDoNotEndIt_data() {
    QTest::addColumn<bool>("repeatsAfterTheEnd");
    QTest::newRow("Escape tapped while nothing plays") << false;
    QTest::newRow("repeats of the Escape that ended a play") << true;
  }
  void tapsBeforeAPlayDoNotEndIt() {
    QFETCH(bool, repeatsAfterTheEnd);
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    const QString count = folders_->files.Write("count.qrx", kCountSteps);
    if (repeatsAfterTheEnd) {
      frame.LoadAndPlay(count);
      QTest::keyPress(&frame.view(), Qt::Key_Escape);
      QVERIFY(QTest::qWaitFor([&] { return !frame.playing(); }, 30'000));
      for (int i = 0; i < 3; ++i) {
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(&frame.view(), &repeat);
      }
      QTest::keyRelease(&frame.view(), Qt::Key_Escape);
    } else {
      QTest::keyClick(&frame.view(), Qt::Key_Escape);
    }
    frame.LoadAndPlay(count);
    QVERIFY(QTest::qWaitFor([&] { return frame.engine()->state().vars[1] > 2; }, 30'000));
    QVERIFY(frame.playing());
  }

  void closeDuringFullScreenPlayEndsItAsEscapeWould() {
    folders_->config.WriteSettings("[OPTIONS]\nMULTITASK=0\n");
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    frame.LoadAndPlay(folders_->files.Write("endless.qrx", kEndlessJump));
    QTimer closer;
    closer.setInterval(5);
    connect(&closer, &QTimer::timeout, [&] {
      if (frame.engine() != nullptr && frame.engine()->state().timeBase != 0) frame.close();
    });
    closer.start();
    // No key is pressed: the close request alone ends the play, then the window closes.
    QVERIFY(QTest::qWaitFor([&] { return !frame.isVisible(); }, 30'000));
    QVERIFY(frame.engine() == nullptr);
    QVERIFY(folders_->config.ReadSettingsText().contains("MULTITASK=0"));
  }

  void focusLossForgetsTheKeysHeld() {
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    QTest::keyPress(&frame.view(), Qt::Key_Space);
    QVERIFY(window.host.IsKeyDown(Key::Space));
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(&frame, &deactivate);
    QVERIFY(!window.host.IsKeyDown(Key::Space));
  }

  void manyPresentsInOneStepRepaintTheScreenOnce() {
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    QVERIFY(QTest::qWaitFor([&] { return !frame.view().paintPending(); }, 30'000));
    frame.LoadAndPlay(folders_->files.Write("many.qrx", kManyPresents));
    // The Play's own paint first, so that only the step is counted.
    QVERIFY(QTest::qWaitFor([&] { return !frame.view().paintPending(); }, 30'000));
    const int presentsBefore = frame.view().surfaceChanges();
    const int paintsBefore = frame.view().screenPaints();
    // The step with its 100 presents, then the paint it asked for: by the time nothing is
    // pending any more, every paint the step caused has happened.
    QVERIFY(QTest::qWaitFor([&] { return frame.view().surfaceChanges() - presentsBefore >= 100; },
                            30'000));
    QVERIFY(QTest::qWaitFor(
        [&] { return !frame.view().paintPending() && frame.view().screenPaints() > paintsBefore; },
        30'000));
    QCOMPARE(frame.view().screenPaints() - paintsBefore, 1);
  }
};

QTEST_MAIN(DriveTest)
#include "drive_test.moc"
