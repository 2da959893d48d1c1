// SPDX-License-Identifier: GPL-3.0-or-later
// The player's controls beyond the menu of old: pause and next frame, pause when inactive,
// mute and volume, recent files, the shortcuts; and full-screen play on the virtual clock.
#include <QAction>
#include <QMenu>

#include "player/headless_session.h"
#include "shell/picture_view.h"
#include "shell/recent_files.h"
#include "shell/status_line.h"
#include "shell_fixtures.h"

using namespace velm;
using namespace velm::test;

namespace {

// Waits of 150 ms, then for a clip of 50 ms, then 70 ms: only clock and sound waits.
constexpr const char* kWaits = "pal0 d0 tc15 pcm0 pwt0 =@1,1 tc7 =@2,2 \\";
// A wait of 2 s (100 ticks a second), then a mark in vars[1].
constexpr const char* kTwoSeconds = "pal0 tc200 =@1,1 \\";

// Writes the scenario into the test's folder and returns its path as a std::string, the form the
// headless session loads; the windowed tests turn it back into a QString. The call inside needs
// its full qualification, because the plain name would find this function and hide the fixture's.
std::string SoundScenario(const ScenarioFolder& folder, const QString& name, const char* body) {
  const QString path = folder.path() + "/" + name;
  velm::test::SoundScenario(body, 780).WriteTo(path.toStdString());  // a clip of 50 ms
  return path.toStdString();
}

// A wave device that plays on the virtual clock and remembers the output level asked.
class LevelRecordingDevice final : public WaveDevice {
 public:
  // Keeps only a reference, so the inner device must outlive this one. The tests declare the inner
  // device before the window that owns the wrapper, and locals are destroyed in reverse order.
  explicit LevelRecordingDevice(VirtualWaveDevice& inner) : inner_(inner) {}
  int Open(const WaveFormat& f) override { return inner_.Open(f); }
  int Close() override { return inner_.Close(); }
  bool IsOpen() const override { return inner_.IsOpen(); }
  uint32_t rate() const override { return inner_.rate(); }
  int PrepareHeader(WaveHeader& h) override { return inner_.PrepareHeader(h); }
  int UnprepareHeader(WaveHeader& h) override { return inner_.UnprepareHeader(h); }
  int Write(WaveHeader& h) override { return inner_.Write(h); }
  int Reset() override { return inner_.Reset(); }
  int GetPosition(uint32_t& bytes) override { return inner_.GetPosition(bytes); }
  // The one call that is not passed on: the level is noted here and the inner device does not hear
  // of it.
  void SetOutputLevel(int percent) override { levels.push_back(percent); }

  // One entry for each call, oldest first, so back() is the level asked last.
  std::vector<int> levels;

 private:
  VirtualWaveDevice& inner_;
};

// The Step calls of a full-screen play as `velm render --fullscreen` makes them: the time of
// each call from the first, and its result.
std::vector<std::pair<int64_t, int>> RenderedCalls(const std::string& path,
                                                   std::array<int16_t, 3>& vars) {
  struct Calls : RenderObserver {
    std::vector<uint32_t> at;
    void BeforeCall(uint32_t ms, const Surface&) override { at.push_back(ms); }
  } calls;
  SessionOptions options;
  options.fullscreen = true;
  HeadlessSession session(options);
  // A failed load gives an empty list and leaves vars as the caller set them; the caller's check
  // on the list size then fails.
  if (session.Load(path) == 0) return {};
  const RenderResult result = session.Run(&calls);
  std::vector<std::pair<int64_t, int>> out;
  for (std::size_t i = 0; i < calls.at.size(); ++i) {
    // Only the last call can have ended the script, so it alone may get result 0. Calls at 500,
    // 510 and 520 ms of a script that ended become (0, 1), (10, 1) and (20, 0).
    const bool last = i + 1 == calls.at.size();
    out.emplace_back(calls.at[i] - calls.at[0], last && result.ended ? 0 : 1);
  }
  // Copied out here because the session, and its engine with it, is gone when the function
  // returns.
  vars = {session.engine().state().vars[0], session.engine().state().vars[1],
          session.engine().state().vars[2]};
  return out;
}

// Emits aboutToShow as opening the menu would, so that entries refreshed at that moment are up to
// date, without showing a popup. Separators are skipped, so past a separator an index into this
// list is not an index into menu->actions(). Disabled entries are marked " (off)".
QStringList EntryTexts(QMenu* menu) {
  emit menu->aboutToShow();
  QStringList texts;
  for (QAction* action : menu->actions()) {
    if (!action->isSeparator()) texts << action->text() + (action->isEnabled() ? "" : " (off)");
  }
  return texts;
}

}  // namespace

class ControlsTest : public QObject {
  Q_OBJECT

 private:
  // Holds the settings and scenario files of the running test. The windows are locals of the test
  // functions, so they are gone before cleanup() drops the folders.
  std::unique_ptr<TestFolders> folders_;

  // 0 plays full-screen, 1 in the window. The tests call this before they make the window, so that
  // the player finds the setting when it starts.
  void WriteMultitask(int value) {
    folders_->config.WriteSettings("[OPTIONS]\nMULTITASK=" + QByteArray::number(value) + "\n");
  }

 private slots:
  // Qt Test runs init and cleanup around each data row as well, so no row sees the settings left
  // by the one before.
  void init() { folders_ = std::make_unique<TestFolders>(); }
  void cleanup() { folders_.reset(); }

  // --- full-screen play on the virtual clock ---

  void fullScreenPlayMakesTheStepCallsOfTheRender() {
    const std::string path = SoundScenario(folders_->files, "waits.qrx", kWaits);
    std::array<int16_t, 3> renderedVars{};
    const auto rendered = RenderedCalls(path, renderedVars);
    // Keeps the comparison below from passing on two empty or very short lists, for example after
    // a failed load.
    QVERIFY(rendered.size() > 200);
    WriteMultitask(0);
    VirtualPlayerWindow window;
    window.frame->LoadAndPlay(QString::fromStdString(path));
    QVERIFY(QTest::qWaitFor([&] { return !window.frame->playing(); }, 5000));
    // Times are taken from the first step, as in RenderedCalls, because the two runs need not
    // start at the same clock value.
    std::vector<std::pair<int64_t, int>> played;
    for (const auto& call : window.steps)
      played.emplace_back(call.ms - window.steps[0].ms, call.result);
    QCOMPARE(played.size(), rendered.size());
    QVERIFY(played == rendered);
    QCOMPARE(window.frame->engine()->state().vars[1], renderedVars[1]);
    QCOMPARE(window.frame->engine()->state().vars[2], renderedVars[2]);
  }

  // --- pause ---

  void pausedTimeIsLeftOutOfTheScriptClock_data() {
    QTest::addColumn<int>("multitask");
    QTest::newRow("full-screen") << 0;
    QTest::newRow("in the window") << 1;
  }
  // The script waits 200 ticks of 10 ms, that is 2000 ms. It is paused from 1000 to 2000 ms, so
  // its last step must come at 1000 + 1000 + 1000 = 3000 ms after the start, in both modes.
  void pausedTimeIsLeftOutOfTheScriptClock() {
    QFETCH(int, multitask);
    WriteMultitask(multitask);
    VirtualPlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    const int64_t start = window.clock.NowMs();
    // In full-screen play the loop moves the virtual clock on by itself, so both presses are
    // booked at their times before the play starts. In the window the test moves the clock by hand
    // and can press in between.
    if (multitask == 0) {
      window.clock.At(start + 1000, [&] { frame.pauseAction()->trigger(); });
      window.clock.At(start + 2000, [&] { frame.pauseAction()->trigger(); });
      frame.LoadAndPlay(folders_->files.Write("two.qrx", kTwoSeconds));
      QVERIFY(QTest::qWaitFor([&] { return !frame.playing(); }, 5000));
    } else {
      frame.LoadAndPlay(folders_->files.Write("two.qrx", kTwoSeconds));
      QVERIFY(window.WaitForSteps(1));
      window.clock.AdvanceTo(start + 1000);
      frame.pauseAction()->trigger();
      QVERIFY(frame.paused());
      window.clock.AdvanceTo(start + 2000);
      const std::size_t whilePaused = window.steps.size();
      // Real time, not virtual: it lets the event loop run so that a timer still active during the
      // pause would show up as an extra step.
      QTest::qWait(40);
      QCOMPARE(window.steps.size(), whilePaused);  // no step while paused
      frame.pauseAction()->trigger();
      // One millisecond short of the end: the script has counted 1000 + 999 = 1999 ms of its 2000,
      // so it must still be playing after further steps. The move to 3000 completes the wait.
      window.clock.AdvanceTo(start + 2999);
      QVERIFY(window.WaitForSteps(whilePaused + 2));
      QVERIFY(frame.playing());
      window.clock.AdvanceTo(start + 3000);
      QVERIFY(QTest::qWaitFor([&] { return !frame.playing(); }, 3000));
    }
    QCOMPARE(window.steps.front().ms, start);
    QCOMPARE(window.steps.back().ms, start + 3000);
    QCOMPARE(window.steps.back().result, 0);
    QCOMPARE(frame.engine()->state().vars[1], 1);
    QVERIFY(!frame.paused());
  }

  void nextFrameRunsOneStepTenMillisecondsOnAndStaysPaused() {
    VirtualPlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    // With no play there is nothing to step, so the action is off; it comes on once a play is
    // paused.
    QVERIFY(!frame.nextFrameAction()->isEnabled());
    frame.LoadAndPlay(folders_->files.Write("count.qrx", kCountSteps));
    QVERIFY(window.WaitForSteps(3));
    frame.pauseAction()->trigger();
    QVERIFY(frame.nextFrameAction()->isEnabled());
    const std::size_t before = window.steps.size();
    const int16_t counted = frame.engine()->state().vars[1];
    const uint32_t scriptTime = window.host.TimeGetTime();
    frame.nextFrameAction()->trigger();
    // Checked right after the trigger with no event loop between, so the step has to run inside
    // the action itself.
    QCOMPARE(window.steps.size(), before + 1);
    QCOMPARE(frame.engine()->state().vars[1], counted + 1);
    // The script clock moves by exactly one frame of 10 ms although the pause holds it otherwise.
    QCOMPARE(window.host.TimeGetTime(), scriptTime + 10);
    QTest::qWait(40);
    QCOMPARE(window.steps.size(), before + 1);
    QVERIFY(frame.paused());
    QVERIFY(frame.statusLine()->isVisible());
    QCOMPARE(frame.statusLine()->text(), "Paused");
  }

  void nextFrameInAPausedFullScreenPlay() {
    WriteMultitask(0);
    VirtualPlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    const int64_t start = window.clock.NowMs();
    std::size_t stepsWhenPaused = 0;
    window.clock.At(start + 50, [&] {
      frame.pauseAction()->trigger();
      // Counted inside the callback, after the pause has taken hold, so that the steps made later
      // are those of the two frames alone.
      stepsWhenPaused = window.steps.size();
    });
    window.clock.At(start + 60, [&] { frame.nextFrameAction()->trigger(); });
    window.clock.At(start + 70, [&] { frame.nextFrameAction()->trigger(); });
    // The wait of 70 ms ends with the second frame: 50 ms of play, then two of 10 ms.
    frame.LoadAndPlay(folders_->files.Write("seven.qrx", "pal0 d0 tc7 =@1,1 \\"));
    QVERIFY(QTest::qWaitFor([&] { return !frame.playing(); }, 5000));
    QCOMPARE(window.steps.size(), stepsWhenPaused + 2);
    QCOMPARE(window.steps.back().ms, start + 70);
    QCOMPARE(window.steps.back().result, 0);
    QCOMPARE(frame.engine()->state().vars[1], 1);
    QVERIFY(!frame.paused());
    QVERIFY(!window.host.clockPaused());
  }

  // Three ways out of a pause, one after the other: Stop, loading again, and closing. Each must
  // also let the host's clock run again, or the next play would start with its script time
  // standing still.
  void stopPlayLoadAndCloseEndThePause() {
    VirtualPlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    const QString count = folders_->files.Write("count.qrx", kCountSteps);
    frame.LoadAndPlay(count);
    frame.pauseAction()->trigger();
    frame.stopAction()->trigger();
    QVERIFY(!frame.paused());
    QVERIFY(!frame.playing());
    QVERIFY(!window.host.clockPaused());
    frame.playAction()->trigger();
    frame.pauseAction()->trigger();
    frame.LoadAndPlay(count);
    QVERIFY(!frame.paused());
    QVERIFY(frame.playing());
    QVERIFY(!frame.statusLine()->isVisible());
    frame.pauseAction()->trigger();
    frame.close();
    QVERIFY(!frame.isVisible());
    QVERIFY(!window.host.clockPaused());
  }

  void escapeEndsAPausedFullScreenPlay() {
    WriteMultitask(0);
    VirtualPlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    const int64_t start = window.clock.NowMs();
    window.clock.At(start + 50, [&] { frame.pauseAction()->trigger(); });
    // The pause stops the script's time but not the virtual clock, so this callback still comes
    // due at 5000 ms. The last step at that same time shows that Escape ends the play without a
    // resume first.
    window.clock.At(start + 5000, [&] { QTest::keyClick(&frame.view(), Qt::Key_Escape); });
    frame.LoadAndPlay(folders_->files.Write("count.qrx", kCountSteps));
    QVERIFY(QTest::qWaitFor([&] { return !frame.playing(); }, 5000));
    QCOMPARE(window.steps.back().ms, start + 5000);
    QVERIFY(!frame.fullScreenPlay());
  }

  // pausedWhileAway and pausedOnReturn are the states expected after the application turns
  // inactive and active again. The last row keeps the two reasons for a pause apart: coming back
  // lifts the automatic one but not the user's.
  void pauseWhenInactive_data() {
    QTest::addColumn<bool>("option");
    QTest::addColumn<bool>("userPause");
    QTest::addColumn<bool>("pausedWhileAway");
    QTest::addColumn<bool>("pausedOnReturn");
    QTest::newRow("option off") << false << false << false << false;
    QTest::newRow("option on") << true << false << true << false;
    QTest::newRow("the user's own pause stays") << true << true << true << true;
  }
  void pauseWhenInactive() {
    QFETCH(bool, option);
    QFETCH(bool, userPause);
    QFETCH(bool, pausedWhileAway);
    QFETCH(bool, pausedOnReturn);
    VirtualPlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    QVERIFY(!frame.pauseWhenInactive());
    if (option) frame.pauseInactiveAction()->trigger();
    frame.LoadAndPlay(folders_->files.Write("count.qrx", kCountSteps));
    if (userPause) frame.pauseAction()->trigger();
    // The player's own dialog takes the focus from the main window: no pause.
    QEvent toDialog(QEvent::WindowDeactivate);
    // sendEvent delivers before it returns, so the state can be checked on the next line.
    QApplication::sendEvent(&frame, &toDialog);
    QCOMPARE(frame.paused(), userPause);
    // Another program takes it: the application is inactive.
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    QCOMPARE(frame.paused(), pausedWhileAway);
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    QCOMPARE(frame.paused(), pausedOnReturn);
    if (!pausedOnReturn) {
      // Two new steps show that the play really goes on, beyond the paused flag being cleared.
      const std::size_t before = window.steps.size();
      QVERIFY(window.WaitForSteps(before + 2));
    }
    // The first window has to close before the second is made, so that the option is saved by the
    // time it is read.
    window.frame->close();
    PlayerWindow restarted;
    QCOMPARE(restarted.frame->pauseWhenInactive(), option);
  }

  // --- sound ---

  void muteAndVolumeChangeTheOutputLevelOnly() {
    VirtualWaveDevice played;
    auto recorder = std::make_unique<LevelRecordingDevice>(played);
    // Taken before the move. Moving the unique_ptr hands over ownership but leaves the object
    // where it is, so the reference stays good while the window lives.
    LevelRecordingDevice& levels = *recorder;
    VirtualPlayerWindow window(std::move(recorder));
    // The window was given the wrapper, so the fixture is pointed at the virtual device beneath
    // it.
    window.device = &played;
    CPlayerFrame& frame = *window.frame;
    QCOMPARE(levels.levels.back(), 100);
    QVERIFY(!frame.volumeUpAction()->isEnabled());
    frame.volumeDownAction()->trigger();
    frame.volumeDownAction()->trigger();
    QCOMPARE(frame.volume(), 80);
    QCOMPARE(levels.levels.back(), 80);
    QVERIFY(frame.statusLine()->isVisible());
    QCOMPARE(frame.statusLine()->text(), "Volume 80 %");
    frame.muteAction()->trigger();
    QVERIFY(frame.muted());
    QCOMPARE(levels.levels.back(), 0);
    QCOMPARE(frame.statusLine()->text(), "Muted (volume 80 %)");
    frame.volumeUpAction()->trigger();
    QCOMPARE(frame.volume(), 90);
    QCOMPARE(levels.levels.back(), 0);  // still muted
    frame.muteAction()->trigger();
    QCOMPARE(levels.levels.back(), 90);
    // From 90 in steps of 10, nine presses reach 0; the remaining three must leave it there and
    // not go below.
    for (int i = 0; i < 12; ++i) frame.volumeDownAction()->trigger();
    QCOMPARE(frame.volume(), 0);
    QVERIFY(!frame.volumeDownAction()->isEnabled());
    frame.volumeUpAction()->trigger();
    frame.muteAction()->trigger();
    frame.close();
    const PlayerSettings kept = ReadSettings(folders_->config.settingsPath());
    // One step up from 0 gives 10, and the play is then muted. Volume and mute are kept
    // separately, so a muted player does not save its volume as 0.
    QCOMPARE(kept.volume, 10);
    QVERIFY(kept.mute);
  }

  // Plays the same scenario twice, first with sound and then muted, and compares the bytes that
  // reached the device and the script's variables. Muting may change the output level, but neither
  // the data written nor the course of a script that waits on sound.
  void mutedPlayPlaysTheSameBytes() {
    const std::string path = SoundScenario(folders_->files, "waits.qrx", kWaits);
    std::vector<uint8_t> output[2];
    std::vector<int16_t> ended[2];
    for (int muted = 0; muted < 2; ++muted) {
      WriteMultitask(0);
      VirtualWaveDevice played;
      // Recording starts before the window exists, so that no byte of the play is missed.
      played.StartRecording();
      VirtualPlayerWindow window(std::make_unique<LevelRecordingDevice>(played));
      window.device = &played;
      if (muted == 1) window.frame->muteAction()->trigger();
      window.frame->LoadAndPlay(QString::fromStdString(path));
      QVERIFY(QTest::qWaitFor([&] { return !window.frame->playing(); }, 5000));
      played.AppendOutput(output[muted]);
      ended[muted] = {window.frame->engine()->state().vars[1],
                      window.frame->engine()->state().vars[2]};
    }
    // Two silent plays would also be equal; this makes sure that there was output to compare.
    QVERIFY(output[0].size() > 1000);
    QVERIFY(output[0] == output[1]);
    QVERIFY(ended[0] == ended[1]);
  }

  // --- recent files ---

  void recentFilesListTheLastEightThatLoaded() {
    QStringList paths;
    {
      PlayerWindow window;
      CPlayerFrame& frame = *window.frame;
      // With no files yet, the submenu holds only the clear entry, and that is disabled.
      QCOMPARE(EntryTexts(frame.fileMenu()->actions().at(1)->menu()), {"Clear list (off)"});
      for (int n = 1; n <= 10; ++n) {
        paths << folders_->files.Write(QString("s%1.qrx").arg(n), kShortPlay);
        frame.LoadAndPlay(paths.last());
      }
      // Made before the load that fails, so that its message box is caught and counted. The
      // refused file must not enter the list.
      MessageBoxCatcher boxes;
      frame.LoadAndPlay(folders_->files.WriteBytes("bad.qrx", "not a scenario"));
      QCOMPARE(boxes.count, 1);
      frame.LoadAndPlay(paths.at(4));  // s5 again: moves up
      QFile::remove(paths.at(6));      // s7 is gone
      QStringList expected;
      // After ten loads the list holds s10 down to s3. Loading s5 again moves it to the front
      // without a second entry, which gives 5, 10, 9, 8, 7, 6, 4, 3. The deleted s7 keeps its
      // place and is only shown disabled.
      for (int n : {5, 10, 9, 8, 7, 6, 4, 3}) expected << paths.at(n - 1);
      QCOMPARE(frame.recentFiles().files(), expected);
      QMenu* menu = frame.recentFiles().menu();
      const QStringList texts = EntryTexts(menu);
      QCOMPARE(texts.size(), 9);
      QCOMPARE(texts.at(0), RecentFiles::EntryText(1, paths.at(4)));
      QCOMPARE(texts.at(4), RecentFiles::EntryText(5, paths.at(6)) + " (off)");
      QCOMPARE(texts.at(8), "Clear list");
      // An entry opens its file; the Open dialog starts in the newest one's folder.
      menu->actions().at(2)->trigger();
      QCOMPARE(frame.recentFiles().files().first(), paths.at(8));
      QString folderAsked;
      frame.SetFileDialog([&](QWidget*, const FileDialogRequest& request) {
        folderAsked = request.folder;
        return QString();
      });
      frame.openAction()->trigger();
      QCOMPARE(folderAsked, folders_->files.path());
      window.Close();
    }
    PlayerWindow restarted;
    QCOMPARE(restarted.frame->recentFiles().files().size(), 8);
    QCOMPARE(restarted.frame->recentFiles().files().first(), paths.at(8));
    QMenu* menu = restarted.frame->recentFiles().menu();
    // Called only for its aboutToShow, so that the entries are filled in before the last one is
    // looked up.
    EntryTexts(menu);
    menu->actions().last()->trigger();  // Clear list
    QVERIFY(restarted.frame->recentFiles().files().isEmpty());
    restarted.Close();
    QVERIFY(ReadSettings(folders_->config.settingsPath()).recentFiles.isEmpty());
    // Looks at the raw text as well, so that no entry is left behind in the file after clearing.
    QVERIFY(!folders_->config.ReadSettingsText().contains("FILE1"));
  }

  void anAmpersandInAPathIsShownAsItIs() {
    // In Qt menu texts a single & marks the access key and && shows one ampersand. So "&3" makes 3
    // the key for the entry, and the & of the path is doubled.
    QCOMPARE(RecentFiles::EntryText(3, "/a&b/c.qrx"), "&3 /a&&b/c.qrx");
  }

  // --- shortcuts ---

  void usualShortcutsAndNoneOnTheScenarioKeys() {
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    const std::vector<std::pair<QAction*, QKeySequence>> expected = {
        {frame.openAction(), QKeySequence(Qt::CTRL | Qt::Key_O)},
        {frame.exitAction(), QKeySequence(Qt::CTRL | Qt::Key_Q)},
        {frame.playAction(), QKeySequence(Qt::Key_F5)},
        {frame.stopAction(), QKeySequence(Qt::SHIFT | Qt::Key_F5)},
        {frame.pauseAction(), QKeySequence(Qt::Key_Pause)},
        {frame.nextFrameAction(), QKeySequence(Qt::CTRL | Qt::Key_N)},
        {frame.muteAction(), QKeySequence(Qt::CTRL | Qt::Key_M)},
        {frame.volumeUpAction(), QKeySequence(Qt::CTRL | Qt::Key_Up)},
        {frame.volumeDownAction(), QKeySequence(Qt::CTRL | Qt::Key_Down)},
        {frame.helpIndexAction(), QKeySequence(Qt::Key_F1)},
    };
    // Asks whether the key is among the shortcuts, not whether it is the only one, since an action
    // may have several, as Pause has here with Ctrl+P.
    for (const auto& [action, keys] : expected)
      QVERIFY2(action->shortcuts().contains(keys), qPrintable(action->text()));
    QVERIFY(frame.pauseAction()->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_P)));
    // The scenario's keys, alone or with Shift (a script asks for the key, whatever the
    // modifiers), are never a shortcut.
    for (QAction* action : frame.findChildren<QAction*>()) {
      for (const QKeySequence& keys : action->shortcuts()) {
        // A sequence can consist of several key presses, and each is checked. Shift is masked out,
        // so Shift+Space counts as plain and fails, while Ctrl+Space would pass.
        for (int i = 0; i < keys.count(); ++i) {
          const int key = keys[i].key();
          const bool plain = (keys[i].keyboardModifiers() & ~Qt::ShiftModifier) == 0;
          QVERIFY2(!plain || (key != Qt::Key_Space && key != Qt::Key_Return &&
                              key != Qt::Key_Enter && key != Qt::Key_Escape),
                   qPrintable(action->text()));
        }
      }
    }
  }

  void shortcutsWorkFromTheKeyboard() {
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    frame.activateWindow();
    // Qt gives shortcuts to the active window only, so the key clicks would do nothing before this
    // wait succeeds.
    QVERIFY(QTest::qWaitForWindowActive(&frame));
    frame.LoadAndPlay(folders_->files.Write("count.qrx", kCountSteps));
    QTest::keyClick(&frame.view(), Qt::Key_Pause);
    QVERIFY(frame.paused());
    QTest::keyClick(&frame.view(), Qt::Key_P, Qt::ControlModifier);
    QVERIFY(!frame.paused());
    QTest::keyClick(&frame.view(), Qt::Key_F5, Qt::ShiftModifier);
    QVERIFY(!frame.playing());
    QTest::keyClick(&frame.view(), Qt::Key_F5);
    QVERIFY(frame.playing());
    QTest::keyClick(&frame.view(), Qt::Key_M, Qt::ControlModifier);
    QVERIFY(frame.muted());
    QTest::keyClick(&frame.view(), Qt::Key_Down, Qt::ControlModifier);
    // One step down from the 100 that fresh settings start with.
    QCOMPARE(frame.volume(), 90);
  }
};

// Widgets and menus need a full QApplication, which this macro sets up.
QTEST_MAIN(ControlsTest)
#include "controls_test.moc"
