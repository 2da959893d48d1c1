// SPDX-License-Identifier: GPL-3.0-or-later
// Names the user types: a video name without an extension records an MP4 video, a scenario
// name without one opens the file whose extension differs only in case.
#include <QAction>
#include <QLineEdit>

#include "shell/open_dialog.h"
#include "shell/status_line.h"
#include "shell/video_name.h"
#include "shell_fixtures.h"

using namespace velm;
using namespace velm::test;

namespace {

// Makes an empty file, since only the name on disk matters to the lookups here. A failed QVERIFY
// marks the running test as failed but returns from this helper alone.
void Create(const QString& path) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
}

}  // namespace

// Qt Test runs each slot once per row of the _data slot that shares its name, so a new naming case
// is usually just a new row. The name rules are checked first as plain function calls, then
// through the real open dialog, and last through a recording made by a whole player window.
class FileNamesTest : public QObject {
  Q_OBJECT

 private slots:
  void videoNamesWithoutAnExtensionAreMp4_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("used");
    QTest::newRow("no extension") << "/v/clip"
                                  << "/v/clip.mp4";
    // The dot already typed is reused, so the result is not "/v/clip..mp4".
    QTest::newRow("a dot at the end") << "/v/clip."
                                      << "/v/clip.mp4";
    // Only a dot after the last slash can start an extension.
    QTest::newRow("a dot in the folder only") << "/v/my.videos/clip"
                                              << "/v/my.videos/clip.mp4";
    // QFileInfo reports "clip" as the suffix of ".clip", so this row pins down that a leading dot
    // does not count as an extension.
    QTest::newRow("a hidden name") << "/v/.clip"
                                   << "/v/.clip.mp4";
    QTest::newRow("an extension") << "/v/clip.mkv"
                                  << "/v/clip.mkv";
    QTest::newRow("an unknown extension stays") << "/v/clip.avi"
                                                << "/v/clip.avi";
    // An empty name must stay empty; turned into ".mp4" it would look like a choice.
    QTest::newRow("cancelled") << ""
                               << "";
  }
  void videoNamesWithoutAnExtensionAreMp4() {
    QFETCH(QString, typed);
    QFETCH(QString, used);
    QCOMPARE(WithVideoExtension(typed), used);
  }

  void scenarioNamesFindTheirExtensionInAnyCase_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("found");
    QTest::newRow("lower case on disk") << QStringList{"lower.qrx"} << "lower.QRX"
                                        << "lower.qrx";
    QTest::newRow("the name as typed") << QStringList{"demo.QRX"} << "demo.QRX"
                                       << "demo.QRX";
    QTest::newRow("mixed case on disk") << QStringList{"a.Qrx"} << "a.QRX"
                                        << "a.Qrx";
    // Only the extension is compared without regard to case: "Lower" and "lower" are different
    // names.
    QTest::newRow("the base name's case counts") << QStringList{"Lower.qrx"} << "lower.QRX"
                                                 << "";
    // Neither file is an exact match and both differ only in the extension's case, so the result
    // is empty. The row needs a case-sensitive file system, as otherwise both names would be one
    // file.
    QTest::newRow("two candidates: none chosen") << QStringList{"two.qrx", "two.Qrx"} << "two.QRX"
                                                 << "";
    QTest::newRow("nothing there") << QStringList{"other.qrx"} << "lower.QRX"
                                   << "";
  }
  void scenarioNamesFindTheirExtensionInAnyCase() {
    QFETCH(QStringList, files);
    QFETCH(QString, typed);
    QFETCH(QString, found);
    QTemporaryDir folder;
    for (const QString& name : files) Create(folder.filePath(name));
    // QTemporaryDir::filePath gives the folder itself for an empty name, so "nothing found" has to
    // be mapped to an empty string by hand.
    const QString expected = found.isEmpty() ? QString() : folder.filePath(found);
    QCOMPARE(ExistingFileIgnoringExtensionCase(folder.filePath(typed)), expected);
  }

  // The real dialog, typed into: "lower" opens lower.qrx; a name that names nothing is still
  // refused by the dialog.
  void theOpenDialogOpensTheNameTyped_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("opened");
    QTest::newRow("lower") << "lower"
                           << "lower.qrx";
    QTest::newRow("upper") << "upper"
                           << "upper.QRX";
    QTest::newRow("nothing by that name") << "missing"
                                          << "";
  }
  void theOpenDialogOpensTheNameTyped() {
    QFETCH(QString, typed);
    QFETCH(QString, opened);
    TempConfigHome config;
    QTemporaryDir folder;
    Create(folder.filePath("lower.qrx"));
    Create(folder.filePath("upper.QRX"));
    FileDialogRequest request;
    request.filter = CPlayerFrame::kFileFilter;
    request.folder = folder.path();
    request.name = QStringLiteral("*.QRX");
    request.defaultSuffix = QStringLiteral("QRX");
    MessageBoxCatcher refusals;  // the dialog's own "File not found"
    // Splits the timer's work: the first tick that finds the dialog types and accepts, and later
    // ticks only watch for a refusal.
    bool typedIn = false;
    QTimer typist;
    typist.setInterval(5);
    // DefaultFileDialog blocks in the dialog's own event loop, so the typing has to come from a
    // timer. For "missing", accepting leads to one refusal and leaves the dialog open; the next
    // tick sees the count and rejects, which ends the call with an empty name.
    QObject::connect(&typist, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      if (typedIn) {
        if (refusals.count > 0) dialog->reject();  // refused: give up
        return;
      }
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      QVERIFY(name != nullptr);
      name->setText(typed);
      typedIn = true;
      // QFileDialog::accept is protected, but as a slot it can be called by name.
      QMetaObject::invokeMethod(dialog, "accept");
    });
    typist.start();
    const QString chosen = CPlayerFrame::DefaultFileDialog(nullptr, request);
    // An empty result alone would not show that the dialog was ever reached.
    QVERIFY(typedIn);
    QCOMPARE(chosen, opened.isEmpty() ? QString() : folder.filePath(opened));
    QCOMPARE(refusals.count, opened.isEmpty() ? 1 : 0);
  }

  void aVideoNameWithoutAnExtensionRecordsAnMp4() {
    TestFolders folders;
    QTemporaryDir videos;
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    frame.SetVideoDialog([&](QWidget*, const QString&) { return videos.filePath("clip"); });
    frame.LoadAndPlay(folders.files.Write("still.qrx", kStillPicture));
    frame.recordAction()->trigger();
    QVERIFY2(frame.recording(), qPrintable(frame.statusLine()->fullText()));
    // The same action ends the recording. The file is finished later, so the status line is polled
    // for up to 20 seconds before the file is examined.
    frame.recordAction()->trigger();
    QVERIFY(QTest::qWaitFor(
        [&] { return frame.statusLine()->fullText().startsWith("Video saved"); }, 20000));
    QCOMPARE(frame.statusLine()->fullText(), "Video saved: " + videos.filePath("clip.mp4"));
    QVERIFY(QFileInfo(videos.filePath("clip.mp4")).size() > 0);
    // Nothing may be left under the name without its extension.
    QVERIFY(!QFile::exists(videos.filePath("clip")));
  }
};

int main(int argc, char** argv) {
  // Has to come before QApplication is constructed, because the platform plugin is loaded then.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  FileNamesTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "file_names_test.moc"
