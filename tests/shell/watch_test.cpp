// SPDX-License-Identifier: GPL-3.0-or-later
// --watch in the window: a manifest whose script the check finds an error in shows that
// error over the picture, at the line of the script file; a save that mends it takes it
// away and plays the new script.

#include <QFile>
#include <QTest>

#include "shell/watch_controller.h"
#include "shell_fixtures.h"

using namespace velm;
using namespace velm::test;

namespace {

void Save(const QString& path, const QByteArray& text) {
  const QString temporary = path + ".new";
  QFile file(temporary);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(text);
  file.close();
  QFile::remove(path);
  QVERIFY(QFile::rename(temporary, path));
}

}  // namespace

class WatchTest : public QObject {
  Q_OBJECT

 private slots:
  void showsTheFirstErrorAndPlaysEachSave() {
    TestFolders folders;
    const QString manifest =
        folders.files.WriteBytes("story.manifest", "clock 100\nscript story.vlm\n");
    const QString script = folders.files.WriteBytes("story.vlm", "; first\r\n\r\n  ret\r\n\\\r\n");
    PlayerWindow window;
    WatchController watch(*window.frame, manifest);
    watch.Start();
    QVERIFY(QTest::qWaitFor([&] { return !watch.shownError().isEmpty(); }, 10000));
    QCOMPARE(watch.shownError(), script + ":3:3: error: `ret` with no open call");

    int steps = 0;
    window.frame->SetStepObserver([&](int) { ++steps; });
    Save(script, "=@1,7 [ ] \\\r\n");
    QVERIFY(QTest::qWaitFor([&] { return steps > 0 && watch.shownError().isEmpty(); }, 10000));
    QVERIFY(QTest::qWaitFor([&] { return window.frame->engine()->state().vars[1] == 7; }, 10000));
  }

  // With Multitask off a play holds the window full screen and takes no file; a save made
  // meanwhile is not lost: its script plays once that play has ended.
  void aSaveDuringFullScreenPlayPlaysWhenThePlayEnds() {
    TestFolders folders;
    folders.config.WriteSettings("[OPTIONS]\nMULTITASK=0\n");
    const QString manifest =
        folders.files.WriteBytes("story.manifest", "clock 100\nscript story.vlm\n");
    const QString script = folders.files.WriteBytes("story.vlm", "tc200 =@1,1 \\\r\n");
    VirtualPlayerWindow window;
    WatchController watch(*window.frame, manifest);
    bool waited = false;
    window.clock.At(window.clock.NowMs() + 1000, [&] {
      Save(script, "=@1,7 \\\r\n");
      waited = QTest::qWaitFor([&] { return watch.reloadWaitsForPlay(); }, 10000);
    });
    watch.Start();
    QVERIFY(QTest::qWaitFor([&] { return window.frame->engine()->state().vars[1] == 7; }, 10000));
    QVERIFY(waited);
    QVERIFY(!watch.reloadWaitsForPlay());
  }
};

QTEST_MAIN(WatchTest)
#include "watch_test.moc"
