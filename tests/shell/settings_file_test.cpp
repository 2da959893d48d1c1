// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file kept safe: awkward values read back byte for byte, every kind of line
// end, duplicates, two players at once, stale temporaries, failed writes, and the signals
// that close the real player.
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <QAction>
#include <QProcess>
#include <QTemporaryFile>
#include <cstdio>

#include "shell/close_on_signal.h"
#include "shell/player_settings.h"
#include "shell/profile_file.h"
#include "shell/settings_binding.h"
#include "shell/status_line.h"
#include "shell_fixtures.h"

using namespace velm;
using namespace velm::test;

namespace {

// Compares what the settings code leaves on disk with what it reads back, at several levels:
// quoting and ProfileText in memory, WriteSettings and ReadSettings on a file, SettingsBinding,
// whole player windows in this process, and the built player as a child process. init gives each
// run a fresh TempConfigHome and cleanup drops it, so paths are taken from config_ inside the
// test. The helpers read files raw, age them, collect standard error and ask the kernel which
// signals a process catches. FileText gives empty bytes for a file it cannot open, just as for an
// empty one.
QByteArray FileText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes or empties the file and dates it back by `secondsAgo`. A path that cannot be opened is
// passed over in silence; the checks of the caller have to notice.
void Touch(const QString& path, int secondsAgo) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return;
  file.write("[OPTIONS]\n");
  // The buffered text must be out before the date is set, or writing it at close would make the
  // file new again.
  file.flush();
  file.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo),
                   QFileDevice::FileModificationTime);
}

// What the process writes to its standard error while this lives.
class StderrCapture {
 public:
  // Redirects the descriptor, not the stream, so text is caught whether it comes through stdio, Qt
  // or a plain write. The flush first keeps older buffered text out of the capture. If the
  // temporary file does not open, saved_ stays -1 and standard error is left alone.
  StderrCapture() {
    std::fflush(stderr);
    if (!file_.open()) return;
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(file_.handle(), STDERR_FILENO);
  }
  ~StderrCapture() { Restore(); }
  // Ends the capture: what is written after this call goes to the real standard error again.
  QByteArray Text() {
    Restore();
    // The duplicated descriptor shares its offset with file_, which therefore stands behind the
    // last byte caught.
    file_.seek(0);
    return file_.readAll();
  }

 private:
  // Runs from Text and again from the destructor. Setting saved_ to -1 makes the second run do
  // nothing; without it, a descriptor already closed would be used, perhaps one that now belongs
  // to another file.
  void Restore() {
    if (saved_ < 0) return;
    // Text still in the buffer belongs to the capture, so it goes out before the switch back.
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  QTemporaryFile file_;
  int saved_ = -1;
};

// Whether process `pid` catches `signal` now (its handler is in place).
bool Catches(qint64 pid, int signal) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  // Also the way out when the process has already gone.
  if (!status.open(QIODevice::ReadOnly)) return false;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (!line.startsWith("SigCgt:")) continue;
    bool ok = false;
    // The mask is hexadecimal, with signal n at bit n - 1: SIGTERM, 15, is bit 14 or 0x4000, and
    // SIGHUP, 1, is the lowest bit. The 7 skips the label "SigCgt:".
    const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
    return ok && (mask >> (signal - 1) & 1) != 0;
  }
  return false;
}

}  // namespace

class SettingsFileTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TempConfigHome> config_;

 private slots:
  // Qt Test calls this before every test function and again for every data row, so no row sees the
  // file of another. The dummy driver spares the tests a sound device.
  void init() {
    config_ = std::make_unique<TempConfigHome>();
    qputenv("SDL_AUDIODRIVER", "dummy");
  }
  void cleanup() { config_.reset(); }

  // --- values ---

  void awkwardValuesReadBackByteForByte_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("plain path") << QByteArray("/home/me/demo.QRX");
    // Written raw, this value would open a [VIEW] section and set a scale there.
    QTest::newRow("a line break and a section") << QByteArray("/tmp/evil\n[VIEW]\nSCALE=3\n.QRX");
    QTest::newRow("a carriage return") << QByteArray("/tmp/a\rb.QRX");
    QTest::newRow("CR LF") << QByteArray("/tmp/a\r\nb.QRX");
    QTest::newRow("leading blanks") << QByteArray("  /tmp/a.QRX");
    QTest::newRow("trailing blanks and a tab") << QByteArray("/tmp/a.QRX \t ");
    QTest::newRow("equals signs") << QByteArray("/tmp/a=b=c.QRX");
    QTest::newRow("semicolons") << QByteArray(";/tmp/a;b.QRX");
    QTest::newRow("quotes at both ends") << QByteArray("\"/tmp/a.QRX\"");
    QTest::newRow("a quote and backslashes") << QByteArray("/tmp/a\\\"b\\x41\\.QRX");
    // This row and the next three break UTF-8 in different ways: bytes that cannot occur, a
    // sequence cut after its lead byte, a slash spelt in two bytes, and the surrogate U+D800. The
    // row after them is valid, with letters of two, three and four bytes.
    QTest::newRow("bytes that are no UTF-8") << QByteArray("/tmp/\xff\xfe\x80.QRX");
    QTest::newRow("cut UTF-8") << QByteArray("/tmp/\xc3");
    QTest::newRow("overlong UTF-8") << QByteArray("/tmp/\xc0\xaf.QRX");
    QTest::newRow("UTF-16 surrogate") << QByteArray("/tmp/\xed\xa0\x80.QRX");
    QTest::newRow("UTF-8 letters") << QByteArray("/tmp/\xc3\xa4\xe2\x82\xac\xf0\x9f\x8e\xb5.QRX");
    QTest::newRow("control characters") << QByteArray("/tmp/\x01\x1b\x7f.QRX");
    QTest::newRow("blanks alone") << QByteArray("   ");
  }
  void awkwardValuesReadBackByteForByte() {
    QFETCH(QByteArray, value);
    ProfileText text(QByteArray("[RECENT]\nFILE2=/kept.QRX\n"));
    text.SetValue("RECENT", "FILE1", QuoteProfileValue(value));
    const QByteArray written = text.text();
    // One line for the value: nothing of it becomes a line or a section of its own.
    QCOMPARE(written.count('\n'), 3);
    // Never raw: UTF-8 text without control characters but the line ends.
    QCOMPARE(QString::fromUtf8(written).toUtf8(), written);
    for (const char c : written)
      QVERIFY(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F));
    const ProfileText reread(written);
    QVERIFY(!reread.Value("VIEW", "SCALE"));
    QCOMPARE(reread.Value("RECENT", "FILE2").value_or(""), QByteArray("/kept.QRX"));
    const std::optional<QByteArray> back = reread.Value("RECENT", "FILE1");
    QVERIFY(back.has_value());
    QCOMPARE(UnquoteProfileValue(*back), value);
  }

  void valuesThatNeedNoQuotesAreWrittenAsTheyAre() {
    for (const QByteArray& value :
         {QByteArray("/home/me/demo.QRX"), QByteArray("/tmp/\xc3\xa4.qrx"), QByteArray("a\"b"),
          QByteArray()}) {
      // A quote inside the value asks for no quoting, and an empty value stays empty instead of
      // becoming a pair of quotes.
      QCOMPARE(QuoteProfileValue(value), value);
    }
    // A quoted value that is not well formed is what it says, as an older file holds it.
    for (const QByteArray& raw : {QByteArray("\"a\\q\""), QByteArray("\"a\\x4\""),
                                  QByteArray("\"a\"b\""), QByteArray("\"a\\\"")}) {
      // In turn: an unknown escape, \x with one digit, a bare quote in the middle, and a last
      // quote that is escaped and so closes nothing. Each comes back with its quotes and
      // backslashes.
      QCOMPARE(UnquoteProfileValue(raw), raw);
    }
  }

  void aRecentPathWithALineBreakCannotChangeOtherSettings() {
    PlayerSettings settings;
    const QString evil = QStringLiteral("/tmp/evil\n[VIEW]\nSCALE=3\n.QRX");
    settings.recentFiles = {evil, "/tmp/two.QRX", " /tmp/three.QRX"};
    QVERIFY(WriteSettings(config_->settingsPath(), settings, QPoint(5, 6)));
    const PlayerSettings read = ReadSettings(config_->settingsPath());
    // The scale was left at its default; 3 here would mean that the path had reached the [VIEW]
    // section.
    QCOMPARE(read.view.scale, 1);
    QCOMPARE(read.recentFiles, settings.recentFiles);
    // Written again unchanged, the file stays the same.
    const QByteArray first = FileText(config_->settingsPath());
    QVERIFY(WriteSettings(config_->settingsPath(), read, QPoint(5, 6)));
    QCOMPARE(FileText(config_->settingsPath()), first);
  }

  // --- line ends and duplicates ---

  void everyLineEndEndsALine_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("CR only") << QByteArray("[OPTIONS]\rREDUCE=3\rMULTITASK=0\r[VIEW]\rSCALE=2\r");
    QTest::newRow("CR LF") << QByteArray(
        "[OPTIONS]\r\nREDUCE=3\r\nMULTITASK=0\r\n[VIEW]\r\nSCALE=2");
    // The \n\r is two line ends with an empty line between them, not one pair like \r\n.
    QTest::newRow("mixed") << QByteArray("[OPTIONS]\rREDUCE=3\r\nMULTITASK=0\n[VIEW]\n\rSCALE=2\r");
  }
  void everyLineEndEndsALine() {
    QFETCH(QByteArray, text);
    config_->WriteSettings(text);
    const PlayerSettings read = ReadSettings(config_->settingsPath());
    QCOMPARE(read.reduce, 3);
    QCOMPARE(read.multitask, 0);
    QCOMPARE(read.view.scale, 2);
    // Closing writes the same keys over and over: the file does not grow.
    QVERIFY(WriteSettings(config_->settingsPath(), read, QPoint(1, 1)));
    // The first write may still add keys and change line ends, so growth is measured from its
    // result.
    const QByteArray once = FileText(config_->settingsPath());
    for (int i = 0; i < 3; ++i) QVERIFY(WriteSettings(config_->settingsPath(), read, QPoint(1, 1)));
    QCOMPARE(FileText(config_->settingsPath()), once);
    QCOMPARE(ReadSettings(config_->settingsPath()).reduce, 3);
  }

  void duplicatesCollapseToOne() {
    config_->WriteSettings(
        "[RECENT]\nFILE1=/a.QRX\nFILE1=/b.QRX\nFILE2=/c.QRX\nfile2=/d.QRX\nFILE3=/a.QRX\n"
        "[recent]\nFILE2=/e.QRX\nFILE4=/f.QRX\n");
    PlayerSettings read = ReadSettings(config_->settingsPath());
    // The first entry of a key counts, whatever its case: /c.QRX stands for FILE2, not /d.QRX.
    // FILE3 repeats a path already listed and is dropped, and the second section, [recent], adds
    // neither /e.QRX nor /f.QRX.
    QCOMPARE(read.recentFiles, QStringList({"/a.QRX", "/c.QRX"}));
    read.recentFiles = {"/a.QRX"};
    QVERIFY(WriteSettings(config_->settingsPath(), read, QPoint(1, 1)));
    const QByteArray text = FileText(config_->settingsPath());
    QCOMPARE(text.count("FILE1="), 1);
    // The list shrank to one path, so the lines of the longer list must go, in either spelling.
    QVERIFY(!text.contains("FILE2=") && !text.contains("file2=") && !text.contains("FILE3="));
    QCOMPARE(ReadSettings(config_->settingsPath()).recentFiles, QStringList({"/a.QRX"}));
  }

  // --- players at the same time ---

  void twoPlayersKeepEachOthersChanges() {
    config_->WriteSettings("[OPTIONS]\nREDUCE=0\nMULTITASK=1\n[RECENT]\nFILE1=/old.QRX\n");
    ScenarioFolder files;
    const QString first = files.Write("first.qrx", kStillPicture);
    const QString second = files.Write("second.qrx", kStillPicture);
    PlayerWindow a;
    // Both windows are open before either changes anything, so b starts without knowing of a's
    // changes. As b closes last, its save would undo a's mute if it wrote back all it had read at
    // the start.
    PlayerWindow b;
    a.frame->muteAction()->trigger();
    a.frame->LoadAndPlay(first);
    b.frame->volumeDownAction()->trigger();
    b.frame->aspectAction()->trigger();
    b.frame->LoadAndPlay(second);
    a.Close();
    b.Close();
    const PlayerSettings read = ReadSettings(config_->settingsPath());
    QVERIFY(read.mute);
    QCOMPARE(read.volume, 90);
    QVERIFY(read.view.aspect);
    // Newest first. b played second.qrx alone, yet the list has to keep a's first.qrx.
    QCOMPARE(read.recentFiles, QStringList({second, first, "/old.QRX"}));
  }

  void aRunThatChangedNothingWritesWhatTheFileHoldsNow() {
    config_->WriteSettings("[OPTIONS]\nREDUCE=0\n");
    // Reads REDUCE=0 now; the file changes behind its back below.
    SettingsBinding run;
    PlayerSettings other = ReadSettings(config_->settingsPath());
    other.reduce = 1;
    other.mute = true;
    QVERIFY(WriteSettings(config_->settingsPath(), other, QPoint(40, 50)));
    // The run hands in the very values it read, so nothing counts as its own change and the other
    // writer's REDUCE=1 stays. An empty answer means that no error occurred.
    QVERIFY(run.Write(run.stored(), QPoint(40, 50)).isEmpty());
    const PlayerSettings read = ReadSettings(config_->settingsPath());
    QCOMPARE(read.reduce, 1);
    QVERIFY(read.mute);
    QCOMPARE(read.left.value_or(0), 40);
  }

  // --- the file's surroundings ---

  void staleTemporariesGoAtStart() {
    const QString folder = QFileInfo(config_->settingsPath()).absolutePath();
    // Nothing has been saved yet, so the folder may not exist, and Touch would then fail without a
    // word.
    QVERIFY(QDir().mkpath(folder));
    const QString stale = folder + "/.VELM32.INI.tmp-Ab12Cd";
    const QString fresh = folder + "/.VELM32.INI.tmp-Xy34Zw";
    const QString otherName = folder + "/.OTHER.INI.tmp-Ab12Cd";
    // Seven characters after the dash instead of six, so the name does not fit the pattern of a
    // temporary.
    const QString longerName = folder + "/.VELM32.INI.tmp-Ab12Cd7";
    Touch(stale, 120);
    Touch(fresh, 0);
    Touch(otherName, 120);
    Touch(longerName, 120);
    // Building the binding is what clears up. A temporary goes when both its name and its age fit;
    // the fresh one stays, as another player may be writing it at this moment.
    const SettingsBinding binding;
    QVERIFY(!QFile::exists(stale));
    QVERIFY(QFile::exists(fresh));
    QVERIFY(QFile::exists(otherName));
    QVERIFY(QFile::exists(longerName));
  }

  void aFailedWriteSaysWhy_data() {
    QTest::addColumn<QString>("blocker");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a folder at the path") << "folder"
                                          << "cannot write";
    QTest::newRow("a file where the folder goes") << "file for folder"
                                                  << "cannot make the folder";
    QTest::newRow("a read-only file") << "read-only"
                                      << "cannot write";
    QTest::newRow("a full disk") << "full"
                                 << "No space left";
  }
  void aFailedWriteSaysWhy() {
    QFETCH(QString, blocker);
    QFETCH(QString, reason);
    const QString path = config_->settingsPath();
    const QString folder = QFileInfo(path).absolutePath();
    if (blocker == "folder") {
      // A folder at the file's own path cannot be opened for writing.
      QVERIFY(QDir().mkpath(path));
    } else if (blocker == "file for folder") {
      Touch(folder, 0);
    } else if (blocker == "read-only") {
      config_->WriteSettings("[OPTIONS]\nREDUCE=0\n");
      QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
      // Root may write whatever the mode bits say, so the failure this row needs could not be
      // brought about.
      if (::access(QFile::encodeName(path).constData(), W_OK) == 0) {
        QSKIP("this user writes read-only files (root)");
      }
    } else {
      if (!QFileInfo::exists("/dev/full")) QSKIP("no /dev/full here");
      QVERIFY(QDir().mkpath(folder));
      // Every write to /dev/full fails for lack of space. The save has to write through the link
      // to meet that error; putting a new file in place of the link would succeed.
      QVERIFY(QFile::link("/dev/full", path));
    }
    // Stands before the window so that messages from opening and closing it are both caught. If a
    // check returns early, the destructor puts standard error back.
    StderrCapture errors;
    PlayerWindow window;
    window.Close();
    const QString said = QString::fromLocal8Bit(errors.Text());
    QVERIFY2(said.contains("winvelm: Settings not saved: ") && said.contains(reason),
             qPrintable(said));
    // isVisible would be false for any child of a closed window; isHidden tells whether the line
    // itself was hidden.
    QVERIFY(!window.frame->statusLine()->isHidden());  // the window itself has closed
    QVERIFY2(window.frame->statusLine()->fullText().contains(reason),
             qPrintable(window.frame->statusLine()->fullText()));
  }

  void aWriteThatWorksSaysNothing() {
    StderrCapture errors;
    PlayerWindow window;
    window.Close();
    QCOMPARE(errors.Text(), QByteArray());
    // Shows that the silence comes from a save that worked, not from one that did not take place.
    QVERIFY(FileText(config_->settingsPath()).contains("[OPTIONS]"));
  }

  // A signal during full-screen play ends the play as Escape does, then the window closes
  // and saves, all on the virtual clock.
  void aSignalDuringFullScreenPlayEndsItThenSaves() {
    config_->WriteSettings("[OPTIONS]\nMULTITASK=0\n[PLAYER]\nVOLUME=70\n");
    ScenarioFolder files;
    VirtualPlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    bool playedWhenSignalled = false;
    // Has to be in place before the signal is raised, since the default action of SIGTERM would
    // end the test program itself.
    CloseOnSignals closer([&] { frame.close(); });
    QVERIFY(closer.active());
    // Set before the play starts, 50 ms ahead on the window's own clock. The still picture waits
    // far longer than that, so the signal falls inside the play; if this never ran,
    // playedWhenSignalled would stay false and fail the test.
    window.clock.At(window.clock.NowMs() + 50, [&] {
      playedWhenSignalled = frame.fullScreenPlay();
      ::raise(SIGTERM);
    });
    frame.LoadAndPlay(files.Write("still.qrx", kStillPicture));
    QVERIFY(QTest::qWaitFor([&] { return !frame.isVisible(); }, 10000));
    QVERIFY(playedWhenSignalled);
    QVERIFY(!frame.playing());
    const QByteArray text = FileText(config_->settingsPath());
    QVERIFY2(text.contains("MULTITASK=0") && text.contains("[WINDOW]"), text.constData());
  }

  // --- the real player ---

  void signalsCloseThePlayerWithItsSettingsSaved_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<QStringList>("options");  // and a playing scenario when not empty
    QTest::newRow("SIGTERM") << SIGTERM << QStringList{};
    QTest::newRow("SIGHUP") << SIGHUP << QStringList{};
    QTest::newRow("SIGTERM during windowed play") << SIGTERM << QStringList{"--reduce"};
  }
  void signalsCloseThePlayerWithItsSettingsSaved() {
    QFETCH(int, signal);
    QFETCH(QStringList, options);
    config_->WriteSettings("[PLAYER]\nVOLUME=70\n");
    ScenarioFolder files;
    QStringList arguments = options;
    // Without options the player starts with no scenario and is signalled while idle.
    if (!options.isEmpty()) arguments << files.Write("still.qrx", kStillPicture);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("SDL_AUDIODRIVER", "dummy");
    // The child must save into this test's folder, because that file is read at the end.
    environment.insert("XDG_CONFIG_HOME", qEnvironmentVariable("XDG_CONFIG_HOME"));
    QProcess player;
    player.setProcessEnvironment(environment);
    player.start(WINVELM_PROGRAM, arguments);
    QVERIFY(player.waitForStarted());
    // A signal sent before the handler is in place would kill the player by default, and the
    // checks below would report a crash.
    QVERIFY(QTest::qWaitFor([&] { return Catches(player.processId(), signal); }, 30000));
    QCOMPARE(::kill(static_cast<pid_t>(player.processId()), signal), 0);
    QVERIFY(player.waitForFinished(30000));
    // Tells a player that closed itself from one that the signal ended.
    QCOMPARE(player.exitStatus(), QProcess::NormalExit);
    QCOMPARE(player.exitCode(), 0);
    const QByteArray text = FileText(config_->settingsPath());
    // REDUCE=0 holds for the row with --reduce too: an option from the command line counts for
    // that run and is not stored. VOLUME=70 was in the file before and must outlive the save.
    QVERIFY2(text.contains("REDUCE=0") && text.contains("MULTITASK=1") &&
                 text.contains("[WINDOW]") && text.contains("VOLUME=70"),
             text.constData());
  }
};

int main(int argc, char** argv) {
  // The platform is chosen while QApplication is built, so this has to come first.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  SettingsFileTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "settings_file_test.moc"
