// SPDX-License-Identifier: GPL-3.0-or-later
// The status line fits its one line: a long text loses its middle, a text of several lines
// shows its first, and the window shows a report of several lines whole in a message box.
#include <QAction>

#include "shell/status_line.h"
#include "shell_fixtures.h"

using namespace velm;
using namespace velm::test;

namespace {

const QString kLongScreenshot = QStringLiteral(
    "Screenshot saved: /home/someone/with/a/rather/long/folder/name/Pictures/WinVELM/"
    "demo-20261220-201500.png");

}  // namespace

class StatusLineTest : public QObject {
  Q_OBJECT

 private slots:
  void aLongTextLosesItsMiddleSoBothEndsShow_data() {
    QTest::addColumn<int>("width");
    QTest::newRow("Reduce at 1x") << 320;
    QTest::newRow("1x") << 640;
  }
  void aLongTextLosesItsMiddleSoBothEndsShow() {
    QFETCH(int, width);
    QWidget window;
    window.resize(width, 200);
    StatusLine line(&window);
    line.PlaceOver(QRect(0, 0, width, 200));
    line.Flash(kLongScreenshot);
    const QString shown = line.text();
    QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
    QVERIFY2(shown.startsWith("Screens"), qPrintable(shown));
    QVERIFY2(shown.endsWith("201500.png"), qPrintable(shown));
    QVERIFY(line.fontMetrics().horizontalAdvance(shown) <= line.contentsRect().width());
    QCOMPARE(line.fullText(), kLongScreenshot);
    // Wider, the whole text comes back.
    line.PlaceOver(QRect(0, 0, 4000, 200));
    QCOMPARE(line.text(), kLongScreenshot);
  }

  void aTextOfSeveralLinesShowsItsFirst_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("one line") << "Video saved: /tmp/a.mp4"
                              << "Video saved: /tmp/a.mp4";
    QTest::newRow("two lines") << "cannot write x; these can be written:\n  .mp4 H.264\n"
                               << "cannot write x; these can be written: \u2026";
    QTest::newRow("CR LF and blank lines") << "\nfirst\r\n\r\nsecond"
                                           << "first \u2026";
  }
  void aTextOfSeveralLinesShowsItsFirst() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QWidget window;
    window.resize(4000, 200);
    StatusLine line(&window);
    line.PlaceOver(QRect(0, 0, 4000, 200));
    line.Flash(text);
    QCOMPARE(line.text(), shown);
    QCOMPARE(line.fullText(), text);
    QCOMPARE(StatusLine::HasSeveralLines(text), shown.endsWith(QChar(0x2026)));
  }

  // A video name that names no format: the status line says what failed in one line, the
  // message box gives the whole report with the formats that can be written.
  void aReportOfSeveralLinesIsShownWholeInAMessageBox() {
    TestFolders folders;
    QTemporaryDir videos;
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    const QString path = videos.filePath("clip.avi");
    frame.SetVideoDialog([&](QWidget*, const QString&) { return path; });
    frame.LoadAndPlay(folders.files.Write("still.qrx", kStillPicture));
    MessageBoxCatcher boxes;
    frame.recordAction()->trigger();
    QVERIFY(!frame.recording());
    QVERIFY(QTest::qWaitFor([&] { return boxes.count == 1; }, 5000));
    QVERIFY(boxes.text.contains("cannot tell the kind of video"));
    QVERIFY(boxes.text.contains(".mp4"));
    QCOMPARE(boxes.text, frame.statusLine()->fullText().trimmed());
    QVERIFY(!frame.statusLine()->text().contains('\n'));
    QVERIFY(frame.statusLine()->text().endsWith(QChar(0x2026)));
  }
};

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  StatusLineTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "status_line_test.moc"
