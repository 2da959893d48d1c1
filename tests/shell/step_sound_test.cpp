// SPDX-License-Identifier: GPL-3.0-or-later
// Next frame at a wait for a sound's end, on the player's own sound output: each frame moves
// the paused sound on by its 10 ms, so the wait ends after the clip's length in frames.
#include <QAction>

#include "shell/wave_output.h"
#include "shell_fixtures.h"

using namespace velm;
using namespace velm::test;

class StepSoundTest : public QObject {
  Q_OBJECT

 private slots:
  void nextFramesEndASoundWaitAfterTheClipsLength_data() {
    QTest::addColumn<QByteArray>("driver");
    QTest::addColumn<int>("samples");  // at 15600 a second
    QTest::addColumn<int>("frames");   // Next frames from the clip's start to the wait's end
    QTest::newRow("50 ms, sound output") << QByteArray("dummy") << 780 << 5;
    QTest::newRow("1 s, sound output") << QByteArray("dummy") << 15600 << 100;
    QTest::newRow("55 ms, sound output") << QByteArray("dummy") << 858 << 6;
    QTest::newRow("50 ms, no output device") << QByteArray("no-such-driver") << 780 << 5;
  }
  void nextFramesEndASoundWaitAfterTheClipsLength() {
    QFETCH(QByteArray, driver);
    QFETCH(int, samples);
    QFETCH(int, frames);
    qputenv("SDL_AUDIODRIVER", driver);
    TestFolders folders;
    const QString path = folders.files.path() + "/wait.qrx";
    SoundScenario("pal0 d0 pcm0 pwt0 =@1,1 \\", static_cast<uint32_t>(samples))
        .WriteTo(path.toStdString());
    QtHost host;
    CPlayerFrame frame(host, MakeSoundOutput());
    frame.show();
    frame.LoadAndPlay(path);
    // Paused before the first tick: every step from here on is a Next frame.
    frame.pauseAction()->trigger();
    QVERIFY(frame.paused());
    const auto clipStarted = [&] { return frame.engine()->state().currentSound == 0; };
    for (int i = 0; i < 10 && !clipStarted(); ++i) frame.nextFrameAction()->trigger();
    QVERIFY(clipStarted());
    int taken = 0;
    while (frame.engine()->state().vars[1] == 0 && frame.playing() && taken < 10 * frames) {
      frame.nextFrameAction()->trigger();
      ++taken;
    }
    QCOMPARE(frame.engine()->state().vars[1], int16_t{1});
    QCOMPARE(taken, frames);
    QVERIFY(!frame.playing());  // the script ended with the wait's end
  }
};

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  StepSoundTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "step_sound_test.moc"
