// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: menu states, geometry, opening, drops, the About box and help.
#include <sys/stat.h>

#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>

#include "shell/about_dialog.h"
#include "shell/help_window.h"
#include "shell/picture_view.h"
#include "shell_fixtures.h"

using namespace velm;
using namespace velm::test;

namespace {

// The situations that the menu test brings a window into before it looks at the actions. Each
// value has a row in the data slot and a case in the test's switch.
enum class WindowState { Empty, Loaded, Playing, AfterFailedLoad };

// Menu items as the menus show them when they open.
struct MenuStates {
  bool play;
  bool stop;
  bool reduceChecked;
  bool multitaskChecked;
};

// Emits aboutToShow by hand, so that whatever the menus update on opening runs without a popup
// that would need closing. Both menus are signalled before any state is read, because the result
// mixes items of the two.
MenuStates OpenMenus(CPlayerFrame& frame) {
  emit frame.fileMenu()->aboutToShow();
  emit frame.optionsMenu()->aboutToShow();
  return {frame.playAction()->isEnabled(), frame.stopAction()->isEnabled(),
          frame.reduceAction()->isChecked(), frame.multitaskAction()->isChecked()};
}

// Steps counted by kCountSteps (vars[1]).
int CountedSteps(CPlayerFrame& frame) { return frame.engine()->state().vars[1]; }

// Runs the event loop until at least three further steps have been counted: from 4 it waits for 7.
// It gives up and returns false after two seconds. Since it spins a nested loop, it can also be
// called while a dialog is open, to show that playback goes on behind it.
bool WaitForMoreSteps(CPlayerFrame& frame) {
  const int before = CountedSteps(frame);
  return QTest::qWaitFor([&] { return CountedSteps(frame) > before + 2; }, 2000);
}

}  // namespace

// Lets the enum be stored in a QVariant, which addColumn and QFETCH rely on. The macro has to
// stand outside any namespace and ahead of its first use.
Q_DECLARE_METATYPE(WindowState)

class FrameTest : public QObject {
  Q_OBJECT

 private:
  // Made anew for each test function and each data row, so files and settings left by one run
  // cannot reach the next.
  std::unique_ptr<TestFolders> folders_;

 private slots:
  void init() { folders_ = std::make_unique<TestFolders>(); }
  // Runs after the test function has returned, so a PlayerWindow local to the test is gone before
  // its folders are.
  void cleanup() { folders_.reset(); }

  void menuStatesFollowTheWindowState_data() {
    QTest::addColumn<WindowState>("state");
    QTest::addColumn<bool>("play");
    QTest::addColumn<bool>("stop");
    QTest::addColumn<bool>("loaded");
    QTest::newRow("nothing loaded") << WindowState::Empty << false << false << false;
    QTest::newRow("loaded, play ended") << WindowState::Loaded << true << false << true;
    QTest::newRow("playing in the window") << WindowState::Playing << false << true << true;
    // Play is expected to be disabled although a good scenario was loaded just before: a failed
    // load does not fall back to the earlier one.
    QTest::newRow("after a failed load") << WindowState::AfterFailedLoad << false << false << false;
  }
  void menuStatesFollowTheWindowState() {
    QFETCH(WindowState, state);
    QFETCH(bool, play);
    QFETCH(bool, stop);
    QFETCH(bool, loaded);
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    MessageBoxCatcher boxes;
    switch (state) {
      case WindowState::Empty: break;
      case WindowState::Loaded:
        frame.LoadAndPlay(folders_->files.Write("short.qrx", kShortPlay));
        // The script ends by itself, which leaves the scenario loaded but not playing. That is the
        // one state here in which Play is enabled.
        QVERIFY(QTest::qWaitFor([&] { return !frame.playing(); }, 3000));
        break;
      case WindowState::Playing:
        frame.LoadAndPlay(folders_->files.Write("count.qrx", kCountSteps));
        break;
      case WindowState::AfterFailedLoad:
        // A good scenario goes first, so that the failing load has something to discard. With the
        // bad file alone this case would look the same as an empty window.
        frame.LoadAndPlay(folders_->files.Write("count.qrx", kCountSteps));
        frame.LoadAndPlay(folders_->files.WriteBytes("bad.qrx", "not a scenario"));
        QCOMPARE(boxes.count, 1);
        break;
    }
    QCOMPARE(frame.loaded(), loaded);
    // The actions are right before any menu opens (shortcuts and toolbars see them)...
    QCOMPARE(frame.playAction()->isEnabled(), play);
    QCOMPARE(frame.stopAction()->isEnabled(), stop);
    // ... and the menus' own update rules agree.
    const MenuStates shown = OpenMenus(frame);
    QCOMPARE(shown.play, play);
    QCOMPARE(shown.stop, stop);
    // With fresh settings Reduce starts unchecked and Multitask checked, and none of the four
    // states may alter that.
    QVERIFY(!shown.reduceChecked);
    QVERIFY(shown.multitaskChecked);
    for (QAction* always :
         {frame.openAction(), frame.exitAction(), frame.reduceAction(), frame.multitaskAction(),
          frame.helpIndexAction(), frame.aboutAction()}) {
      QVERIFY2(always->isEnabled(), qPrintable(always->text()));
    }
  }

  void menusHaveTheirItemsInOrder() {
    PlayerWindow window;
    // Flattens a menu to a list of texts with "-" for each separator, so one comparison covers
    // wording, order and grouping.
    auto texts = [](QMenu* menu) {
      QStringList list;
      for (QAction* action : menu->actions())
        list << (action->isSeparator() ? "-" : action->text());
      return list;
    };
    CPlayerFrame& frame = *window.frame;
    QCOMPARE(frame.fileMenu()->title(), "&File");
    // The items of old keep their texts and order; the new ones stand among them.
    QCOMPARE(texts(frame.fileMenu()),
             QStringList({"&Open", "R&ecent files", "&Play", "&Stop", "P&ause", "Next &frame",
                          "Sa&ve screenshot", "&Record video\u2026", "-", "e&Xit"}));
    QCOMPARE(frame.optionsMenu()->title(), "&Options");
    QCOMPARE(texts(frame.optionsMenu()),
             QStringList({"&Reduce", "&Multitask", "-", "Pause when &inactive", "-", "Mu&te",
                          "Volume &up", "Volume &down"}));
    QCOMPARE(frame.helpMenu()->title(), "&Help");
    // The part after the tab is drawn in the menu's shortcut column; it is still part of the
    // action's text and so belongs in the comparison.
    QCOMPARE(texts(frame.helpMenu()), QStringList({"Help &index\tF1", "-", "&About"}));
    QCOMPARE(frame.windowTitle(), "WinVELM");
    QVERIFY(!frame.windowIcon().isNull());
  }

  // Alt + the underlined letter chooses an item only when no other item of its menu shares
  // the letter: every item keeps a letter of its own.
  void everyMenuItemHasAMnemonicOfItsOwn() {
    PlayerWindow window;
    QList<QMenu*> menus;
    // The menus are taken from the menu bar instead of being named, so a menu added later is
    // checked without a change here.
    for (QAction* top : window.frame->menuBar()->actions()) {
      if (top->menu() != nullptr) menus << top->menu();
    }
    // Without this, an empty menu bar would pass, as the loop below would have nothing to look at.
    QVERIFY(menus.size() >= 3);
    for (QMenu* menu : menus) {
      QMap<QChar, QString> seen;
      for (QAction* action : menu->actions()) {
        const QString text = action->text();
        const qsizetype at = text.indexOf(QLatin1Char('&'));
        // Separators, texts without an ampersand and texts that end in one have no letter to
        // compare.
        if (action->isSeparator() || at < 0 || at + 1 >= text.size()) continue;
        // Mnemonics ignore case, so "e&Xit" takes the letter x and would clash with an item marked
        // "&x". In the File menu, "&Play" gives p and "P&ause" gives a, which do not clash.
        const QChar letter = text.at(at + 1).toLower();
        QVERIFY2(!seen.contains(letter),
                 qPrintable(QStringLiteral("%1: \"%2\" and \"%3\"")
                                .arg(menu->title(), seen.value(letter), text)));
        seen.insert(letter, text);
      }
    }
  }

  void stopThenPlayStartsAgainFromTheBeginning() {
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    frame.LoadAndPlay(folders_->files.Write("count.qrx", kCountSteps));
    QVERIFY(WaitForMoreSteps(frame));
    frame.stopAction()->trigger();
    // Checked with no wait in between: stopping has to take effect within the trigger itself.
    QVERIFY(!frame.playing());
    QVERIFY(frame.playAction()->isEnabled());
    const int stoppedAt = CountedSteps(frame);
    QTest::qWait(50);
    QCOMPARE(CountedSteps(frame), stoppedAt);  // no step runs while stopped
    // No event loop runs between this trigger and the count read below, so the 0 there is the
    // state from which the new play starts. The wait at the end then shows that it really
    // advances.
    frame.playAction()->trigger();
    QVERIFY(frame.playing());
    QCOMPARE(CountedSteps(frame), 0);  // Reset cleared the variables
    QVERIFY(WaitForMoreSteps(frame));
  }

  void windowHasAFixedClientAreaAtFullAndHalfSize() {
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    QCOMPARE(frame.view().size(), QSize(640, 400));
    // Equal minimum and maximum sizes are what keeps the user from resizing the window.
    QCOMPARE(frame.minimumSize(), frame.maximumSize());
    QVERIFY(!(frame.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(frame.windowFlags() & Qt::WindowMinimizeButtonHint);
    QCOMPARE(frame.pos(), CentreOfScreenFor(frame));

    frame.LoadAndPlay(folders_->files.Write("count.qrx", kCountSteps));
    // Moved off centre on purpose; otherwise the position check after Reduce would pass even if
    // the window were never centred again.
    frame.move(3, 7);
    frame.reduceAction()->trigger();
    QCOMPARE(frame.reduce(), 1);
    // The frame and the engine each hold the reduced flag, and the two have to agree.
    QCOMPARE(frame.engine()->state().reduced, 1);
    QCOMPARE(frame.view().size(), QSize(320, 200));
    QCOMPARE(frame.minimumSize(), frame.maximumSize());
    QCOMPARE(frame.pos(), CentreOfScreenFor(frame));  // centred again
    QVERIFY(frame.playing());
    QVERIFY(WaitForMoreSteps(frame));  // playback goes on at half size
    QVERIFY(OpenMenus(frame).reduceChecked);

    frame.reduceAction()->trigger();
    QCOMPARE(frame.engine()->state().reduced, 0);
    QCOMPARE(frame.view().size(), QSize(640, 400));
    // The surface has to return to full width along with the widget; the view's size alone would
    // not show that.
    QCOMPARE(frame.view().surface().width(), 640);
  }

  void openCancelledWhilePlayingLeavesPlaybackGoing() {
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    frame.LoadAndPlay(folders_->files.Write("count.qrx", kCountSteps));
    QString filterSeen;
    QWidget* parentSeen = nullptr;
    bool stepsRanWhileOpen = false;
    FileDialogRequest asked;
    // Takes the place of the real dialog. It records what it was asked for and returns an empty
    // string, which is how a cancelled dialog answers.
    frame.SetFileDialog([&](QWidget* parent, const FileDialogRequest& request) {
      asked = request;
      filterSeen = request.filter;
      parentSeen = parent;
      stepsRanWhileOpen = WaitForMoreSteps(frame);  // the dialog's own event loop
      return QString();
    });
    frame.openAction()->trigger();
    QCOMPARE(filterSeen, "VELM's .QRX type (*.qrx *.QRX)");
    QCOMPARE(asked.name, "*.QRX");
    QCOMPARE(asked.defaultSuffix, "QRX");
    QCOMPARE(parentSeen, &frame);
    QVERIFY(stepsRanWhileOpen);
    // Checked straight after the action returns, so a cancelled dialog may neither stop the
    // scenario nor unload it.
    QVERIFY(frame.playing());
    QVERIFY(frame.loaded());
    QVERIFY(WaitForMoreSteps(frame));
  }

  void openChosenFileStartsItFromItsBeginning() {
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    frame.LoadAndPlay(folders_->files.Write("first.qrx", kCountSteps));
    QVERIFY(WaitForMoreSteps(frame));
    // This script puts 2 into vars[2], while kCountSteps counts in vars[1]. The two variables tell
    // which scenario is running.
    const QString second = folders_->files.Write("second.qrx", "pal0 =@2,2 [ +@1,1 ] \\");
    frame.SetFileDialog([&](QWidget*, const FileDialogRequest&) { return second; });
    frame.openAction()->trigger();
    QVERIFY(frame.playing());
    // The first scenario had counted several steps by now, so 0 shows that its variables were not
    // carried over.
    QCOMPARE(CountedSteps(frame), 0);
    QVERIFY(QTest::qWaitFor([&] { return frame.engine()->state().vars[2] == 2; }, 2000));
  }

  void failedLoadShowsTheLoaderMessageAndDisablesPlay_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    // Empty bytes tell the test to write no file and only form the path. The fifo and folder rows
    // use the same path but put something other than a regular file there.
    QTest::newRow("missing file") << "missing.qrx" << QByteArray()
                                  << "Specified file is not exist.";
    // Made by the test below: a FIFO without a writer must not make the open wait.
    QTest::newRow("fifo") << "fifo.qrx" << QByteArray() << "Specified file is not exist.";
    QTest::newRow("folder") << "folder.qrx" << QByteArray() << "Specified file is not exist.";
    QTest::newRow("not a scenario")
        << "junk.qrx" << QByteArray("GIF89a and more bytes") << "This is not QRX file.";
    // A well-formed container whose script starts with the wrong word. It gets past the check that
    // stops the "junk" row and fails at a later one with a different message.
    const Bytes notVelm = QrxBuilder("ABCD 0 0 100 0\r\n").Build();
    QTest::newRow("script without its magic")
        << "other.qrx"
        << QByteArray(reinterpret_cast<const char*>(notVelm.data()),
                      static_cast<qsizetype>(notVelm.size()))
        << "This file is not for VELM!";
  }
  void failedLoadShowsTheLoaderMessageAndDisablesPlay() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    // A scenario is playing when the bad one is opened, so the checks at the end also prove that
    // the old one was stopped and unloaded.
    frame.LoadAndPlay(folders_->files.Write("good.qrx", kCountSteps));
    QVERIFY(frame.playing());
    // For "missing.qrx" the path is all there is; for the rows with bytes the file is written
    // here.
    const QString bad = bytes.isEmpty() ? folders_->files.path() + "/" + name
                                        : folders_->files.WriteBytes(name, bytes.toStdString());
    if (name == "fifo.qrx") QCOMPARE(::mkfifo(QFile::encodeName(bad).constData(), 0600), 0);
    if (name == "folder.qrx") QVERIFY(QDir().mkdir(bad));
    MessageBoxCatcher boxes;
    frame.LoadAndPlay(bad);
    // One failure must give one message, not a second from another layer.
    QCOMPARE(boxes.count, 1);
    QCOMPARE(boxes.caption, "Error");
    QCOMPARE(boxes.text, text);
    QVERIFY(boxes.critical);
    QVERIFY(!frame.loaded());
    QVERIFY(!frame.playing());
    QVERIFY(!frame.playAction()->isEnabled());
    QVERIFY(!frame.stopAction()->isEnabled());
  }

  void failedLoadLeavesABlackWindow() {
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    frame.LoadAndPlay(folders_->files.Write("still.qrx", kStillPicture));
    // Gives the picture time to be drawn: first until the engine's idle value is 0, then 30 ms
    // more with the event loop running.
    QVERIFY(QTest::qWaitFor([&] { return frame.engine()->state().idle == 0; }, 2000));
    QTest::qWait(30);
    // True as soon as one pixel is not black. The mask drops the top byte, so only the three
    // colour bytes count.
    const auto anyColour = [&] {
      const Surface& surface = frame.view().surface();
      for (int32_t y = 0; y < surface.height(); ++y) {
        for (int32_t x = 0; x < surface.width(); ++x) {
          if ((surface.row(y)[x] & 0xFFFFFFu) != 0) return true;
        }
      }
      return false;
    };
    // The surface must hold colour before the bad load, or finding it black afterwards would prove
    // nothing.
    QVERIFY(anyColour());
    MessageBoxCatcher boxes;
    frame.LoadAndPlay(folders_->files.WriteBytes("bad.qrx", "not a scenario"));
    QCOMPARE(boxes.count, 1);
    // The surface is read again only when no paint is pending, so that a repaint still in the
    // queue cannot affect the result.
    QVERIFY(QTest::qWaitFor([&] { return !frame.view().paintPending(); }, 2000));
    QVERIFY(!anyColour());
  }

  void openDialogAddsTheDefaultExtensionAndKeepsNoStateFile() {
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    const QString demo = folders_->files.Write("demo.QRX", kCountSteps);
    FileDialogRequest request;
    request.filter = CPlayerFrame::kFileFilter;
    request.folder = folders_->files.path();
    request.name = "*.QRX";
    request.defaultSuffix = "QRX";
    QString nameAtStart;
    // Queued before the dialog exists and served by the dialog's own event loop, once the call
    // below has opened it.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
      // Rejecting ends the modal loop; a plain return would leave the test waiting in it.
      if (name == nullptr) return dialog->reject();
      nameAtStart = name->text();
      name->setText("demo");
      QMetaObject::invokeMethod(dialog, "accept");
    });
    const QString chosen = CPlayerFrame::DefaultFileDialog(&frame, request);
    QCOMPARE(nameAtStart, "*.QRX");
    // Canonical paths are compared because the temporary folder may be reached through a symbolic
    // link, so the same file can have two spellings. Typing "demo" has to arrive at demo.QRX by
    // way of the default suffix.
    QCOMPARE(QFileInfo(chosen).canonicalFilePath(), QFileInfo(demo).canonicalFilePath());
    // The settings file lies in a folder of its own, so its parent is the configuration home.
    // QFileDialog can keep its state there in QtProject.conf.
    const QString configHome =
        QFileInfo(folders_->config.settingsPath()).dir().absolutePath() + "/..";
    QVERIFY(!QFile::exists(configHome + "/QtProject.conf"));
    // Goes further than the line above: no ordinary file of any name may appear directly in the
    // configuration home.
    QVERIFY(QDir(configHome).entryList(QDir::Files).isEmpty());
  }

  void pathsLongerThanTheOldBufferStillOpen() {
    PlayerWindow window;
    QString folder = folders_->files.path();
    while (folder.size() < 300) folder += "/a-rather-long-folder-name";
    // The length comes from many short folder names, since file systems commonly limit a single
    // name to 255 bytes. Each round adds 26 characters: a base path of 40 reaches 300 after ten.
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/scenario.qrx";
    PictureScenario(kCountSteps).WriteTo(path.toStdString());
    MessageBoxCatcher boxes;
    window.frame->LoadAndPlay(path);
    QCOMPARE(boxes.count, 0);
    QVERIFY(window.frame->playing());
  }

  void closeWhileTheLoaderMessageIsOpenIsServedAfterIt() {
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    bool stayedOpenDuringTheBox = false;
    // The real message box has to be open for this test, so MessageBoxCatcher is not used and the
    // timer dismisses the box itself.
    QTimer closer;
    closer.setInterval(5);
    connect(&closer, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      frame.close();
      // close() has returned by now, yet LoadAndPlay is still on the stack beneath the box. The
      // window and its engine therefore have to survive until it is done.
      stayedOpenDuringTheBox = frame.isVisible() && frame.engine() != nullptr;
      box->accept();
    });
    closer.start();
    frame.LoadAndPlay(folders_->files.WriteBytes("bad.qrx", "not a scenario"));
    QVERIFY(stayedOpenDuringTheBox);
    // No event loop runs after LoadAndPlay returns, so the postponed close must have been carried
    // out before it came back.
    QVERIFY(!frame.isVisible());
    QVERIFY(frame.engine() == nullptr);
  }

  void droppingThreeFilesOpensTheFirst() {
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    QList<QUrl> urls;
    for (int n = 1; n <= 3; ++n) {
      // Each file stores its own number in vars[2], so the value found later says which of the
      // three was opened.
      const std::string body = "pal0 =@2," + std::to_string(n) + " [ +@1,1 ] \\";
      urls << QUrl::fromLocalFile(folders_->files.Write(QString("drop%1.qrx").arg(n), body));
    }
    QMimeData data;
    data.setUrls(urls);
    // The source proposes a move; the player takes a copy, so the source keeps its file.
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(QPoint(20, 40), offered, &data, Qt::LeftButton, Qt::ShiftModifier);
    QCOMPARE(enter.proposedAction(), Qt::MoveAction);
    // The events are sent straight to the frame, with no real drag and no help from the window
    // system.
    QApplication::sendEvent(&frame, &enter);
    QVERIFY(enter.isAccepted());
    QCOMPARE(enter.dropAction(), Qt::CopyAction);
    QDropEvent drop(QPointF(20, 40), offered, &data, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(&frame, &drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(drop.dropAction(), Qt::CopyAction);
    // The drop handler has returned before the load.
    QVERIFY(!frame.loaded());
    QVERIFY(QTest::qWaitFor([&] { return frame.playing(); }, 2000));
    // The variable stays 0 until the script's first step has run, so playing alone is not enough
    // to read it.
    QVERIFY(QTest::qWaitFor([&] { return frame.engine()->state().vars[2] != 0; }, 2000));
    QCOMPARE(frame.engine()->state().vars[2], 1);
  }

  void aboutBoxShowsNameVersionAndCredits() {
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    frame.LoadAndPlay(folders_->files.Write("count.qrx", kCountSteps));
    QString caption;
    QStringList lines;
    bool hasOk = false;
    bool playedBehind = false;
    // The About box blocks inside trigger(), so its contents are gathered from a timer that its
    // event loop serves. The results go into locals and are compared after the box has closed.
    QTimer::singleShot(0, [&] {
      auto* about = qobject_cast<CAboutDialog*>(QApplication::activeModalWidget());
      if (about == nullptr) return;
      caption = about->windowTitle();
      // Labels are found in the order in which they were added to their parent, which the checks
      // by index below depend on.
      for (QLabel* label : about->findChildren<QLabel*>()) lines << label->text();
      auto* buttons = about->findChild<QDialogButtonBox*>();
      hasOk = buttons != nullptr && buttons->button(QDialogButtonBox::Ok) != nullptr;
      // Needs playback to advance while the box is modal; the nested wait ends before the box is
      // accepted.
      playedBehind = WaitForMoreSteps(frame);
      about->accept();
    });
    frame.aboutAction()->trigger();
    QCOMPARE(caption, "About WinVELM");
    // The name, the version and five credit lines. The size is checked first because the lines
    // after it read by index.
    QVERIFY(lines.size() == 7);
    QCOMPARE(lines.at(0), "WinVELM");
    QCOMPARE(lines.at(1), "Version 0.3(Build 11)");
    for (const QString& credit : lines.mid(2)) QVERIFY(!credit.trimmed().isEmpty());
    QVERIFY(hasOk);
    QVERIFY(playedBehind);
  }

  void helpIndexShowsTheManual() {
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    frame.helpIndexAction()->trigger();
    HelpWindow* help = frame.helpWindow();
    QVERIFY(help != nullptr);
    QVERIFY(help->isVisible());
    QCOMPARE(help->browser().source(), QUrl("qrc:/help/manual.html"));
    // The text comes from the loaded page, so a manual missing from the resources fails here even
    // though the address above is right.
    const QString manual = help->browser().toPlainText();
    for (const char* topic :
         {"Opening and playing a scenario", "Options", "Keys", "Pausing, recent files and sound",
          "The command line", "The scenario language", "pcm", "roll", "else"}) {
      QVERIFY2(manual.contains(QLatin1String(topic)), topic);
    }
    window.Close();
    // Closing the player may either destroy the help window or merely hide it; both are accepted.
    QVERIFY(frame.helpWindow() == nullptr || !frame.helpWindow()->isVisible());
  }

  void helpStandsBesideTheWindowWithBackForwardAndEscape() {
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    frame.helpIndexAction()->trigger();
    HelpWindow* help = frame.helpWindow();
    QVERIFY(QTest::qWaitForWindowExposed(help));
    // The menu bar's rectangle is converted to screen coordinates, because the help window's
    // frameGeometry() is in those too.
    const QRect menus(frame.menuBar()->mapToGlobal(QPoint(0, 0)), frame.menuBar()->size());
    QVERIFY2(!help->frameGeometry().intersects(menus), "the help covers the menu bar");
    QVERIFY(!help->backButton().isEnabled());
    // A jump to an anchor in the same page still adds an entry to the history, which is what
    // enables Back.
    help->browser().setSource(QUrl("qrc:/help/manual.html#keys"));
    QVERIFY(help->backButton().isEnabled());
    help->backButton().click();
    QCOMPARE(help->browser().source(), QUrl("qrc:/help/manual.html"));
    QVERIFY(help->forwardButton().isEnabled());
    help->activateWindow();
    // The key goes to the browser inside the help window, so Escape has to work while the text has
    // the focus.
    QTest::keyClick(&help->browser(), Qt::Key_Escape);
    QVERIFY(!help->isVisible());
  }

  // The title names what plays; an empty window says how to open something.
  void titleAndHintFollowTheLoadedScenario() {
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    MessageBoxCatcher boxes;
    QCOMPARE(frame.windowTitle(), "WinVELM");
    QCOMPARE(frame.view().hint(), "Open a scenario with Ctrl+O, or drop a .QRX file here");
    frame.LoadAndPlay(folders_->files.Write("demo.QRX", kCountSteps));
    QVERIFY(frame.playing());
    QCOMPARE(frame.windowTitle(), QStringLiteral("demo.QRX \u2014 WinVELM"));
    QVERIFY(frame.view().hint().isEmpty());
    // After the failed load both the title and the hint have to return to what an empty window
    // shows.
    frame.LoadAndPlay(folders_->files.WriteBytes("broken.qrx", "not a scenario"));
    QCOMPARE(boxes.count, 1);
    QVERIFY(!frame.loaded());
    QCOMPARE(frame.windowTitle(), "WinVELM");
    QVERIFY(!frame.view().hint().isEmpty());
  }

  // The hint shows on screen, never in the surface that screenshots and recordings read.
  void theHintIsNotPartOfTheSurface() {
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    // grab() renders the widget as painted, including anything drawn over the surface, so it can
    // see a hint that the surface does not contain.
    const QImage shown = frame.view().grab().toImage().convertToFormat(QImage::Format_RGB32);
    int lit = 0;
    for (int y = 0; y < shown.height(); ++y) {
      // Counts pixels with a grey value above 64, so the black background and very dark pixels are
      // left out.
      for (int x = 0; x < shown.width(); ++x) lit += qGray(shown.pixel(x, y)) > 0x40 ? 1 : 0;
    }
    QVERIFY2(lit > 50, "no hint in the empty window");
    const Surface& surface = frame.view().surface();
    for (int y = 0; y < surface.height(); ++y) {
      for (int x = 0; x < surface.width(); ++x) {
        QVERIFY2((surface.row(y)[x] & 0xFFFFFFu) == 0, "the surface holds more than black");
      }
    }
  }

  // Help stands at the right end of the menu bar, the other menus at its left.
  void helpIsRightJustifiedInTheMenuBar() {
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    QMenuBar& bar = *frame.menuBar();
    const QRect help = bar.actionGeometry(frame.helpMenu()->menuAction());
    const QRect view = bar.actionGeometry(frame.viewMenu()->menuAction());
    const QRect file = bar.actionGeometry(frame.fileMenu()->menuAction());
    // QRect::right() is the last column inside the rectangle, hence the 1 taken off the width. In
    // a bar 640 wide, an item whose right() is 639 leaves a gap of 0; up to 8 is allowed for the
    // style's margin.
    QVERIFY2(
        bar.width() - 1 - help.right() <= 8,
        qPrintable(QStringLiteral("Help ends at %1 of %2").arg(help.right()).arg(bar.width())));
    QVERIFY(file.left() < 8);
    // The gap must be wider than the Help item itself, so ordinary spacing between neighbouring
    // items cannot pass for right alignment.
    QVERIFY(help.left() - view.right() > help.width());
    // Hit testing has to agree with the geometry, so that a click where Help is drawn finds Help.
    QCOMPARE(bar.actionAt(help.center()), frame.helpMenu()->menuAction());
  }

  void helpFrameBeforeTheWindowManagerFramesIt_data() {
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QSize>("expected");
    // The frame still equals the 720 by 560 content, so the owner's edges of 2 and 21 are added:
    // 722 by 581.
    QTest::newRow("not framed yet: the owner's edges") << QSize(720, 560) << QSize(722, 581);
    // The frame already differs from the content size, so it is taken as it is and the owner's
    // edges are ignored.
    QTest::newRow("framed: its own") << QSize(724, 584) << QSize(724, 584);
  }
  void helpFrameBeforeTheWindowManagerFramesIt() {
    QFETCH(QSize, frame);
    QFETCH(QSize, expected);
    QCOMPARE(HelpWindow::ExpectedFrameSize(QSize(720, 560), frame, QSize(2, 21)), expected);
  }

  void helpPlacement_data() {
    QTest::addColumn<QRect>("owner");
    QTest::addColumn<QPoint>("expected");
    const QRect screen(0, 0, 1920, 1080);
    // The owner ends at 100 + 644 = 744, and 744 + 720 = 1464 fits into 1920. The help takes the
    // owner's top.
    QTest::newRow("room on the right") << QRect(100, 100, 644, 446) << QPoint(744, 100);
    // On the right it would end at 1844 + 720 = 2564, beyond the screen. On the left, 1200 - 720 =
    // 480 fits.
    QTest::newRow("room on the left only") << QRect(1200, 50, 644, 446) << QPoint(480, 50);
    // Right would end at 1964 and left would start at -120, so the help overlaps the owner, flush
    // with the screen's right edge at 1920 - 720 = 1200. It starts at 321, one row below the menu
    // row of 320, which keeps the menus in reach.
    QTest::newRow("no room beside") << QRect(600, 300, 644, 446) << QPoint(1200, 321);
    // Starting at 900 it would end at 1460, so it is moved up to 1080 - 560 = 520.
    QTest::newRow("low on the screen") << QRect(100, 900, 644, 446) << QPoint(744, 520);
  }
  void helpPlacement() {
    QFETCH(QRect, owner);
    QFETCH(QPoint, expected);
    const QSize help(720, 560);
    QCOMPARE(HelpWindow::PlaceBeside(owner, owner.top() + 20, help, QRect(0, 0, 1920, 1080)),
             expected);
  }

  void f1OpensTheHelpUnlessPlayingFullScreen() {
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    frame.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&frame));
    QTest::keyClick(&frame.view(), Qt::Key_F1);
    QVERIFY(frame.helpWindow() != nullptr && frame.helpWindow()->isVisible());
    frame.helpWindow()->close();
    // Multitask starts out checked, so this trigger switches it off, and the load that follows
    // plays full screen.
    frame.multitaskAction()->trigger();
    frame.LoadAndPlay(folders_->files.Write("endless.qrx", kEndlessJump));
    QVERIFY(frame.fullScreenPlay());
    QTest::keyClick(&frame.view(), Qt::Key_F1);
    // The help window object outlives its close, so the pointer is still valid here and only its
    // visibility is checked.
    QVERIFY(!frame.helpWindow()->isVisible());
    // Full-screen play has to be ended before the test returns; it must stop within five seconds.
    EscapeTapper escape(frame.view());
    QVERIFY(QTest::qWaitFor([&] { return !frame.playing(); }, 5000));
  }

  void exitClosesTheWindow() {
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    frame.LoadAndPlay(folders_->files.Write("count.qrx", kCountSteps));
    frame.exitAction()->trigger();
    QVERIFY(QTest::qWaitFor([&] { return !frame.isVisible(); }, 2000));
    QVERIFY(frame.engine() == nullptr);
    // The settings file has to exist once the window has closed.
    QVERIFY(QFile::exists(folders_->config.settingsPath()));
  }
};

// Supplies a main() that creates the QApplication the widgets need and runs the slots. The moc
// file is included below because a Q_OBJECT class defined in a .cpp file needs its generated code
// in the same file.
QTEST_MAIN(FrameTest)
#include "frame_test.moc"
