// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file: where it lives, how values are read, what is written at close.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QAction>
#include <QFileInfo>
#include <QMenu>

#include "shell/command_line.h"
#include "shell/picture_view.h"
#include "shell/player_settings.h"
#include "shell/profile_file.h"
#include "shell_fixtures.h"

using namespace velm;
using namespace velm::test;

namespace {

// Drives the settings code in two ways: directly, by parsing, reading and writing profile text,
// and through a whole player window whose close is expected to write the file. Each test function
// and each data row gets its own configuration home, which the window and the helpers share
// through the settings path. The usual path is to write a file, open a window, act on it, close it
// and compare the file's bytes. Tests that move a window which may still be centring first wait
// for it to be exposed and placed, since a late centring would undo the move.
QByteArray FileText(const QString& path);

// KEY ("SECTION/NAME") as the file holds it now: read from the file itself, never through a
// cache that may not see a rewrite of the same size within one modification-time tick.
QString ValueIn(const QString& path, const char* key) {
  const QByteArray name(key);
  const qsizetype slash = name.indexOf('/');
  // Splits at the first slash: "WINDOW/LEFT" looks up LEFT in WINDOW. A missing file or key gives
  // a null string, which compares equal to an empty one, so this can't tell an absent key from an
  // empty value.
  const auto value = ProfileText(FileText(path)).Value(name.left(slash), name.mid(slash + 1));
  return value ? QString::fromUtf8(*value) : QString();
}

// A window that was centred may be centred again while its frame's size settles; a position
// set or asserted before then may be moved under the test.
void WaitForThePlacement(const CPlayerFrame& frame) {
  // On a timeout QVERIFY marks the test failed but returns only from this helper; the calling test
  // runs on.
  QVERIFY(QTest::qWaitFor([&] { return !frame.centringPending(); }, 60'000));
}

// What stands at the settings path in the file-type cases.
enum class SettingsNode { SymlinkToFile, SymlinkToNullDevice, NullDevice, Fifo, Folder };

// A file that can't be opened gives the same empty bytes as an empty file, so callers compare with
// text that isn't empty.
QByteArray FileText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// lstat looks at the node itself: a symlink to a device gives false, as does a missing path. For a
// link, pass its target.
bool IsCharDevice(const QString& path) {
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISCHR(info.st_mode);
}

// Asks for the node's type without opening it, because opening a FIFO for reading can block until
// a writer comes.
bool IsFifo(const QString& path) {
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// A node like /dev/null (character device 1, 3) at `path`; false where mknod is not allowed.
bool MakeNullDevice(const QString& path) {
  // The parent folder must exist and the path must be free, or mknod fails for that reason too and
  // the caller skips its row.
  return ::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0;
}

}  // namespace

// Lets the test table carry the enum in addColumn and QFETCH. The macro has to stand at global
// scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(SettingsNode)

class SettingsTest : public QObject {
  Q_OBJECT

 private:
  // Outlives the windows of a test: they are locals of the test body, which ends before cleanup
  // runs.
  std::unique_ptr<TempConfigHome> config_;

 private slots:
  void init() { config_ = std::make_unique<TempConfigHome>(); }
  // Destroys the old home before the next init. Left to the assignment in init, the new home would
  // be built first and the old one destroyed after it.
  void cleanup() { config_.reset(); }

  void fileLivesUnderTheConfigHome() {
    QCOMPARE(SettingsFilePath(), config_->settingsPath());
    qputenv("XDG_CONFIG_HOME", "relative/dir");  // not absolute: ignored
    QCOMPARE(SettingsFilePath(), QDir::homePath() + "/.config/WinVELM/VELM32.INI");
    // An unset variable must lead to the same fallback under the home folder as a relative one.
    qunsetenv("XDG_CONFIG_HOME");
    QCOMPARE(SettingsFilePath(), QDir::homePath() + "/.config/WinVELM/VELM32.INI");
  }

  // The rule in the rows: blanks, at most one sign, then digits; what follows the digits is
  // dropped. Without a digit there is no number. The value column counts only where isNumber is
  // true.
  void valuesAreReadAsTheProfileServiceReadsThem_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isNumber");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << "5" << true << 5;
    QTest::newRow("negative") << "-12" << true << -12;
    QTest::newRow("plus sign") << "+4" << true << 4;
    QTest::newRow("blanks around") << "  7 " << true << 7;
    QTest::newRow("text after the digits") << "12abc" << true << 12;
    QTest::newRow("words") << "yes" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("sign alone") << "-" << false << 0;
    QTest::newRow("two signs") << "+-3" << false << 0;
    // Overflow gives no number at all, neither a wrapped nor a clamped one, so a reader falls back
    // to its default.
    QTest::newRow("beyond 32 bits") << "99999999999" << false << 0;
  }
  void valuesAreReadAsTheProfileServiceReadsThem() {
    QFETCH(QString, text);
    QFETCH(bool, isNumber);
    QFETCH(int, value);
    const std::optional<int32_t> read = ParseProfileInt(text);
    QCOMPARE(read.has_value(), isNumber);
    if (isNumber) QCOMPARE(*read, value);
  }

  void missingFileGivesTheDefaults() {
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    QCOMPARE(frame.reduce(), 0);
    QCOMPARE(frame.multitask(), 1);
    QCOMPARE(frame.view().size(), QSize(640, 400));
    // Emitted by hand, as the menu is never opened here; the check marks are compared only after
    // this signal.
    emit frame.optionsMenu()->aboutToShow();
    QVERIFY(!frame.reduceAction()->isChecked());
    QVERIFY(frame.multitaskAction()->isChecked());
  }

  void valuesThatAreNotNumbersGiveTheDefaults() {
    // LEFT and TOP must come back as absent, not as 0, because 0 is a valid position.
    config_->WriteSettings("[OPTIONS]\nREDUCE=on\nMULTITASK=off\n[WINDOW]\nLEFT=x\nTOP=\n");
    const PlayerSettings settings = ReadSettings(config_->settingsPath());
    QCOMPARE(settings.reduce, 0);
    QCOMPARE(settings.multitask, 1);
    QVERIFY(!settings.left.has_value());
    QVERIFY(!settings.top.has_value());
  }

  // A stored number other than 0 or 1 has two faces: the frame keeps 5 and writes 5 back, while
  // the engine sees plain 1 and the view halves from 640 x 400 to 320 x 200.
  void reduceFiveIsKeptAndWrittenBackAtClose() {
    config_->WriteSettings("[OPTIONS]\nREDUCE=5\nMULTITASK=1\n");
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    QCOMPARE(frame.reduce(), 5);
    QCOMPARE(frame.engine()->state().reduced, 1);
    QCOMPARE(frame.view().size(), QSize(320, 200));
    emit frame.optionsMenu()->aboutToShow();
    QVERIFY(frame.reduceAction()->isChecked());
    window.Close();
    QCOMPARE(ValueIn(config_->settingsPath(), "OPTIONS/REDUCE"), "5");
    QCOMPARE(ValueIn(config_->settingsPath(), "OPTIONS/MULTITASK"), "1");
  }

  void toggledOptionsAreWrittenAsOneOrZero() {
    // Both stored values count as on, so one trigger each takes 5 and 7 to 0.
    config_->WriteSettings("[OPTIONS]\nREDUCE=5\nMULTITASK=7\n");
    PlayerWindow window;
    window.frame->reduceAction()->trigger();
    window.frame->multitaskAction()->trigger();
    window.Close();
    QCOMPARE(ValueIn(config_->settingsPath(), "OPTIONS/REDUCE"), "0");
    QCOMPARE(ValueIn(config_->settingsPath(), "OPTIONS/MULTITASK"), "0");
  }

  void storedPositionPlacesTheWindowAndCloseWritesWhereItIs() {
    // A negative value too: the caption's right part is still on the screen.
    config_->WriteSettings("[WINDOW]\nLEFT=-400\nTOP=30\n");
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    QCOMPARE(frame.pos(), QPoint(-400, 30));
    // Differs from the stored position, so the file shows that close writes where the window
    // stands and not what was read.
    frame.move(120, 90);
    window.Close();
    QCOMPARE(ValueIn(config_->settingsPath(), "WINDOW/LEFT"), "120");
    QCOMPARE(ValueIn(config_->settingsPath(), "WINDOW/TOP"), "90");
  }

  void storedPositionOffEveryScreenCentresTheWindow_data() {
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("top");
    QTest::newRow("far away") << -5000 << 99999;
    QTest::newRow("caption above the screen") << 40 << -30;
    QTest::newRow("right of the screen") << 5000 << 10;
    // With a view 640 wide, LEFT=-900 leaves its right edge near -260, off the screen; the
    // accepted -400 leaves it near 240.
    QTest::newRow("far left of the screen") << -900 << 10;
  }
  void storedPositionOffEveryScreenCentresTheWindow() {
    QFETCH(int, left);
    QFETCH(int, top);
    config_->WriteSettings(
        QStringLiteral("[WINDOW]\nLEFT=%1\nTOP=%2\n").arg(left).arg(top).toUtf8());
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    WaitForThePlacement(frame);
    QCOMPARE(frame.pos(), CentreOfScreenFor(frame));
  }

  void closingWhileMinimisedKeepsTheStoredPosition() {
    config_->WriteSettings("[OPTIONS]\nREDUCE=0\n[WINDOW]\nLEFT=40\nTOP=30\n");
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    frame.reduceAction()->trigger();  // moves the window: centred at half size
    frame.showMinimized();
    // Minimising may take effect later; closing before it does would test a normal window, whose
    // current position is written.
    QVERIFY(QTest::qWaitFor([&] { return frame.isMinimized(); }, 2000));
    window.Close();
    QCOMPARE(ValueIn(config_->settingsPath(), "OPTIONS/REDUCE"), "1");
    QCOMPARE(ValueIn(config_->settingsPath(), "WINDOW/LEFT"), "40");
    QCOMPARE(ValueIn(config_->settingsPath(), "WINDOW/TOP"), "30");
  }

  void namesAreReadWithoutRegardToCase_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("reduce");
    QTest::addColumn<int>("multitask");
    QTest::addColumn<int>("left");
    QTest::newRow("lower case") << QByteArray(
                                       "[options]\nreduce=1\nmultitask=0\n[window]\nleft=7\n")
                                << 1 << 0 << 7;
    // CRLF line ends and blanks inside the brackets and around names and values must not become
    // part of them.
    QTest::newRow("mixed case, blanks around")
        << QByteArray("[ Options ]\r\n  Reduce = 3 \r\nMultiTask=0\r\n[Window]\r\nLeft=-9\r\n") << 3
        << 0 << -9;
    // REDUCE stands three times as 2, 4 and 6; the first wins. MULTITASK is absent and takes its
    // default, 1.
    QTest::newRow("first section and key of a name count")
        << QByteArray("[options]\nREDUCE=2\nreduce=4\n[OPTIONS]\nREDUCE=6\n[WINDOW]\nLEFT=1\n") << 2
        << 1 << 1;
    // The commented values are the opposite of the defaults, 0 and 1, so reading one by mistake
    // would show.
    QTest::newRow("comments are no keys")
        << QByteArray(";REDUCE=1\n[OPTIONS]\n;REDUCE=1\n#MULTITASK=0\n[WINDOW]\nLEFT=5\n") << 0 << 1
        << 5;
    QTest::newRow("a key of another section")
        << QByteArray("[OTHER]\nREDUCE=1\n[WINDOW]\nLEFT=3\n") << 0 << 1 << 3;
  }
  void namesAreReadWithoutRegardToCase() {
    QFETCH(QByteArray, text);
    QFETCH(int, reduce);
    QFETCH(int, multitask);
    QFETCH(int, left);
    config_->WriteSettings(text);
    const PlayerSettings settings = ReadSettings(config_->settingsPath());
    QCOMPARE(settings.reduce, reduce);
    QCOMPARE(settings.multitask, multitask);
    // 12345 stands in for an absent LEFT; no row expects it, so a missing value fails the
    // comparison.
    QCOMPARE(settings.left.value_or(12345), left);
  }

  void closeChangesOnlyTheKeysItWrites() {
    config_->WriteSettings(
        "; my settings\n[options]\nreduce=1\nVolumeOfMyOwn=3\n\n[Other]\nKey = Value\n");
    PlayerWindow window;
    QCOMPARE(window.frame->reduce(), 1);
    QVERIFY(QTest::qWaitForWindowExposed(window.frame.get()));
    WaitForThePlacement(*window.frame);
    window.frame->move(120, 90);
    window.Close();
    // The written key takes its upper-case name but keeps its line, and the section header stays
    // as it was. MULTITASK joins the end of its section, before the blank line, and WINDOW is
    // appended as a new section.
    QCOMPARE(config_->ReadSettingsText(),
             "; my settings\n[options]\nREDUCE=1\nVolumeOfMyOwn=3\nMULTITASK=1\n\n"
             "[Other]\nKey = Value\n\n[WINDOW]\nLEFT=120\nTOP=90\n");
  }

  void aFileWithoutItsLastLineEndKeepsItsLineEnds() {
    // The last line has no end: it must be closed with CRLF, as the file uses, before a key can
    // follow. Otherwise the two would run together as "REDUCE=0MULTITASK=1".
    ProfileText text(QByteArray("[OPTIONS]\r\nREDUCE=0"));
    text.SetValue("OPTIONS", "MULTITASK", "1");
    text.SetValue("PLAYER", "MUTE", "1");
    QCOMPARE(text.text(),
             QByteArray("[OPTIONS]\r\nREDUCE=0\r\nMULTITASK=1\r\n\r\n[PLAYER]\r\nMUTE=1\r\n"));
    text.RemoveKey("player", "mute");
    QVERIFY(!text.Value("PLAYER", "MUTE"));
  }

  // A key written after a last line that ends in a lone CR is a line of its own, which reads
  // back.
  void aLastLineEndingInALoneCarriageReturnTakesAKeyBelowIt() {
    const QByteArray original("[OPTIONS]\r");
    ProfileText text(original);
    QCOMPARE(text.text(), original);
    text.SetValue("OPTIONS", "REDUCE", "1");
    // Pins only that the old bytes stay in front; which line end follows the new key is left open,
    // and the next check reads the key back.
    QVERIFY(text.text().startsWith(original));
    QCOMPARE(ProfileText(text.text()).Value("options", "reduce"), std::optional<QByteArray>("1"));
  }

  void newSettingsLiveInTheirOwnSectionsAndSurviveARestart() {
    PlayerSettings settings;
    settings.pauseWhenInactive = true;
    settings.mute = true;
    settings.volume = 40;
    // The non-ASCII path checks that names go through the file as UTF-8 both ways, and the two
    // entries that order is kept as FILE1, FILE2.
    settings.recentFiles = {"/tmp/b.qrx", "/tmp/ä.qrx"};
    QVERIFY(WriteSettings(config_->settingsPath(), settings, QPoint(1, 2)));
    const QString text = config_->ReadSettingsText();
    QVERIFY(text.contains("[PLAYER]\nPAUSEINACTIVE=1\nMUTE=1\nVOLUME=40\n"));
    QVERIFY(text.contains("[RECENT]\nFILE1=/tmp/b.qrx\nFILE2=/tmp/ä.qrx\n"));
    const PlayerSettings read = ReadSettings(config_->settingsPath());
    QCOMPARE(read.pauseWhenInactive, true);
    QCOMPARE(read.mute, true);
    QCOMPARE(read.volume, 40);
    QCOMPARE(read.recentFiles, settings.recentFiles);
  }

  void defaultsWriteOnlyTheOptionsAndWindowSections() {
    PlayerWindow window;
    QVERIFY(QTest::qWaitForWindowExposed(window.frame.get()));
    WaitForThePlacement(*window.frame);
    window.frame->move(10, 20);
    window.Close();
    // The whole text is compared, so a PLAYER or RECENT section written for values still at their
    // defaults would fail here.
    QCOMPARE(config_->ReadSettingsText(),
             "[OPTIONS]\nREDUCE=0\nMULTITASK=1\n\n[WINDOW]\nLEFT=10\nTOP=20\n");
  }

  // A number out of range goes to the nearer end, 250 to 100 and -4 to 0, rather than to the
  // default.
  void volumeOutsideItsRangeIsClamped() {
    config_->WriteSettings("[player]\nvolume=250\n");
    QCOMPARE(ReadSettings(config_->settingsPath()).volume, 100);
    config_->WriteSettings("[PLAYER]\nVOLUME=-4\n");
    QCOMPARE(ReadSettings(config_->settingsPath()).volume, 0);
  }

  // Values from the command line act at once but must not reach the file: the first run shows
  // REDUCE 1 and MULTITASK 0, yet the file keeps 0 and 1. The inner block destroys that window
  // before the second one reads the file.
  void commandLineOptionsHoldForOneRun() {
    config_->WriteSettings("[OPTIONS]\nREDUCE=0\nMULTITASK=1\n");
    PlayerCommandLine line;
    line.reduce = true;
    line.noMultitask = true;
    {
      PlayerWindow window;
      window.frame->ApplyCommandLine(line);
      QCOMPARE(window.frame->reduce(), 1);
      QCOMPARE(window.frame->multitask(), 0);
      QCOMPARE(window.frame->view().size(), QSize(320, 200));
      window.Close();
    }
    QCOMPARE(ValueIn(config_->settingsPath(), "OPTIONS/REDUCE"), "0");
    QCOMPARE(ValueIn(config_->settingsPath(), "OPTIONS/MULTITASK"), "1");
    // Toggled in the menu, the option is the user's choice again and is kept.
    PlayerWindow window;
    window.frame->ApplyCommandLine(line);
    // Two toggles take MULTITASK from the line's 0 to 1 and back to 0. The value is the same as
    // before, but now it is written; REDUCE, not toggled, stays 0 in the file.
    window.frame->multitaskAction()->trigger();
    window.frame->multitaskAction()->trigger();
    window.Close();
    QCOMPARE(ValueIn(config_->settingsPath(), "OPTIONS/REDUCE"), "0");
    QCOMPARE(ValueIn(config_->settingsPath(), "OPTIONS/MULTITASK"), "0");
  }

  void settingsPathThatIsNoPlainFile_data() {
    QTest::addColumn<SettingsNode>("node");
    QTest::newRow("symlink to a file") << SettingsNode::SymlinkToFile;
    QTest::newRow("symlink to a null device") << SettingsNode::SymlinkToNullDevice;
    QTest::newRow("a null device") << SettingsNode::NullDevice;
    QTest::newRow("a FIFO without a reader") << SettingsNode::Fifo;
    QTest::newRow("a folder") << SettingsNode::Folder;
  }
  void settingsPathThatIsNoPlainFile() {
    QFETCH(SettingsNode, node);
    const QString path = config_->settingsPath();
    // None of the calls that make a link, device or FIFO creates parent folders, so the settings
    // folder has to exist first.
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath("real.ini");
    const QByteArray linkName = QFile::encodeName(path);
    switch (node) {
      case SettingsNode::SymlinkToFile: {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // REDUCE=1 differs from the default, which proves that the link was followed on reading;
        // KEEP must survive the rewrite.
        file.write("[OPTIONS]\nREDUCE=1\n[KEEP]\nA=1\n");
        file.close();
        QVERIFY(QFile::link(target, path));
        break;
      }
      case SettingsNode::SymlinkToNullDevice:
        // QSKIP leaves the test for this row only; the other nodes are still tested.
        if (!MakeNullDevice(target)) QSKIP("mknod is not permitted here (needs root)");
        QVERIFY(QFile::link(target, path));
        break;
      case SettingsNode::NullDevice:
        if (!MakeNullDevice(path)) QSKIP("mknod is not permitted here (needs root)");
        break;
      case SettingsNode::Fifo: QCOMPARE(::mkfifo(linkName.constData(), 0600), 0); break;
      case SettingsNode::Folder: QVERIFY(QDir().mkpath(path)); break;
    }
    {
      // Reading never waits on the node; anything but a file gives the defaults.
      PlayerWindow window;
      QCOMPARE(window.frame->reduce(), node == SettingsNode::SymlinkToFile ? 1 : 0);
      // Changes MULTITASK from its default 1 to 0, so the close has a changed option to write.
      window.frame->multitaskAction()->trigger();
      QVERIFY(QTest::qWaitForWindowExposed(window.frame.get()));
      WaitForThePlacement(*window.frame);
      window.frame->move(30, 40);
      window.Close();
    }
    const QFileInfo at(path);
    // Closing must leave each node what it was. Replacing the path with a new file would turn the
    // link, device or FIFO into a plain file.
    switch (node) {
      case SettingsNode::SymlinkToFile:
        QVERIFY(at.isSymLink());
        // The write must go through the link into its target, with the existing sections kept and
        // WINDOW added at the end.
        QCOMPARE(FileText(target),
                 "[OPTIONS]\nREDUCE=1\nMULTITASK=0\n[KEEP]\nA=1\n\n[WINDOW]\nLEFT=30\nTOP=40\n");
        break;
      case SettingsNode::SymlinkToNullDevice:
        QVERIFY(at.isSymLink());
        QVERIFY(IsCharDevice(target));
        break;
      case SettingsNode::NullDevice: QVERIFY(IsCharDevice(path)); break;
      case SettingsNode::Fifo: QVERIFY(IsFifo(path)); break;
      case SettingsNode::Folder: QVERIFY(QFileInfo(path).isDir()); break;
    }
  }
};

// Supplies main with the application object that the widgets need. The moc output is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(SettingsTest)
#include "settings_test.moc"
