// SPDX-License-Identifier: GPL-3.0-or-later
// The window surface, the paint handler that invalidations run, and the key state.
#include <QImage>

#include "shell/key_state.h"
#include "shell/picture_view.h"
#include "shell_fixtures.h"

using namespace velm;

namespace {

// Follows a shown PictureView from an invalidation through its paint handler to the screen, then
// checks the polled key state on its own. Each view test builds a ViewUnderTest, whose handler
// marks one pixel and counts its runs, so a test can tell a handler run from a mere screen repaint
// and an erased surface from an untouched one. The handler runs from the event loop or from
// UpdateNow, so the tests wait or force it before they look.
constexpr uint32_t kOldPicture = 0x123456;
constexpr uint32_t kPresented = 0xABCDEF;

// A shown view whose paint handler marks pixel (0, 0) and counts its runs.
struct ViewUnderTest {
  PictureView view;
  int presents = 0;

  ViewUnderTest() {
    view.setFixedSize(64, 40);
    // The handler captures this, so the object has to stay where it was built.
    view.onPaint = [this] {
      ++presents;
      view.surface().row(0)[0] = kPresented;
      view.SurfaceChanged();
    };
    view.show();
    // The first paint; the tests below fail on their own if it never came.
    (void)QTest::qWaitFor([this] { return !view.paintPending(); }, 2000);
    // Wipes out the mark and the count of the first paint; otherwise each test would start with
    // one run too many.
    view.surface().Fill(kOldPicture);
    presents = 0;
  }
};

}  // namespace

class PictureViewTest : public QObject {
  Q_OBJECT

 private slots:
  void invalidationRunsThePaintHandlerAtTheNextRepaint_data() {
    QTest::addColumn<bool>("erase");
    QTest::newRow("with erase") << true;
    QTest::newRow("without erase") << false;
  }
  void invalidationRunsThePaintHandlerAtTheNextRepaint() {
    QFETCH(bool, erase);
    ViewUnderTest t;
    t.view.Invalidate(erase);
    QCOMPARE(t.presents, 0);  // nothing happens inside the caller
    QVERIFY(QTest::qWaitFor([&] { return t.presents == 1; }, 2000));
    QCOMPARE(t.view.surface().At(0, 0), kPresented);
    // The handler touches (0, 0) alone, so this pixel shows whether the surface was cleared before
    // it ran.
    QCOMPARE(t.view.surface().At(10, 10), erase ? 0u : kOldPicture);
    // Gives a second paint time to turn up: the handler's own SurfaceChanged must not ask for the
    // handler again.
    QTest::qWait(20);
    QCOMPARE(t.presents, 1);  // one invalidation, one paint
  }

  void updateNowRunsAPendingPaintAtOnce() {
    ViewUnderTest t;
    t.view.UpdateNow();
    QCOMPARE(t.presents, 0);  // nothing pending
    t.view.Invalidate(true);
    t.view.Invalidate(false);
    t.view.UpdateNow();
    QCOMPARE(t.presents, 1);
    QCOMPARE(t.view.surface().At(10, 10), 0u);  // an erase asked once stays asked
    t.view.UpdateNow();
    QCOMPARE(t.presents, 1);
  }

  void repaintsWhileTheEngineIsBusyShowTheSurfaceOnly() {
    ViewUnderTest t;
    t.view.SetPaintHandlerBlocked(true);
    t.view.Invalidate(true);
    const int paints = t.view.screenPaints();
    t.view.repaint();
    QCOMPARE(t.view.screenPaints(), paints + 1);
    QCOMPARE(t.presents, 0);
    QCOMPARE(t.view.surface().At(10, 10), kOldPicture);
    // No new Invalidate follows: the request held back during the block has to run by itself.
    t.view.SetPaintHandlerBlocked(false);
    QVERIFY(QTest::qWaitFor([&] { return t.presents == 1; }, 2000));
  }

  void screenShowsTheSurfaceAsItIs() {
    ViewUnderTest t;
    Surface& surface = t.view.surface();
    for (int32_t y = 0; y < surface.height(); ++y) {
      for (int32_t x = 0; x < surface.width(); ++x) {
        // Column goes to red and row to green, so a shifted or swapped picture differs. Pixel (10,
        // 20) gets 40, 120 and 30, that is 0x28781E. At 64 x 40 the largest parts are 252 and 234;
        // a column 64 would spill out of the red byte.
        surface.row(y)[x] =
            (uint32_t(x * 4) << 16) | (uint32_t(y * 6) << 8) | uint32_t((x + y) & 0xFF);
      }
    }
    t.view.SurfaceChanged();
    const QImage shown = t.view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), QSize(64, 40));
    for (int32_t y = 0; y < 40; ++y) {
      for (int32_t x = 0; x < 64; ++x) {
        QCOMPARE(shown.pixel(x, y) & 0xFFFFFFu, surface.At(x, y));
        QCOMPARE(qAlpha(shown.pixel(x, y)), 255);
      }
    }
  }

  void newSizeGivesABlackSurfaceOfThatSizeAndAPaint() {
    ViewUnderTest t;
    // The sizes are checked before the event loop runs again, so the resize must take effect
    // inside this call. The paint awaited below comes from the resize, as nothing here calls
    // Invalidate.
    t.view.setFixedSize(100, 50);
    QCOMPARE(t.view.GetClientSize().width, 100);
    QCOMPARE(t.view.surface().width(), 100);
    QCOMPARE(t.view.surface().height(), 50);
    QCOMPARE(t.view.surface().At(10, 10), 0u);
    QVERIFY(QTest::qWaitFor([&] { return t.presents == 1; }, 2000));
  }

  void keyTapBetweenTwoQuestionsIsSeenOnce_data() {
    // Events: P press, R release, C focus lost; '?' asks, and the next answer char says
    // what it must be (1 held, 0 not).
    QTest::addColumn<QString>("script");
    QTest::newRow("held") << "P?1?1R?0";
    QTest::newRow("tap between questions") << "PR?1?0";
    QTest::newRow("tap while asked") << "P?1R?0";
    QTest::newRow("focus lost while held") << "P?1C?0";
    // Unlike the row above, nobody has asked since the press, so it still counts for one question
    // after the focus is gone.
    QTest::newRow("focus lost before anyone asked") << "PC?1?0";
    QTest::newRow("repeat presses") << "PP?1R?0";
  }
  void keyTapBetweenTwoQuestionsIsSeenOnce() {
    QFETCH(QString, script);
    KeyState keys;
    for (qsizetype i = 0; i < script.size(); ++i) {
      const QChar c = script.at(i);
      if (c == 'P') keys.Press(Key::Escape);
      if (c == 'R') keys.Release(Key::Escape);
      if (c == 'C') keys.Clear();
      if (c == '?') {
        // Steps over the answer as well, so the loop does not take it for an event.
        const bool expected = script.at(++i) == '1';
        QCOMPARE(keys.IsDown(Key::Escape), expected);
        QVERIFY(!keys.IsDown(Key::Space));  // the keys are apart
      }
    }
  }

  void onlyTheThreeScriptKeysAreTracked() {
    QCOMPARE(ScriptKeyFor(Qt::Key_Space), Key::Space);
    QCOMPARE(ScriptKeyFor(Qt::Key_Return), Key::Enter);
    // Qt tells the keypad's Enter from the main Return key; scripts see one key for both.
    QCOMPARE(ScriptKeyFor(Qt::Key_Enter), Key::Enter);
    QCOMPARE(ScriptKeyFor(Qt::Key_Escape), Key::Escape);
    QVERIFY(!ScriptKeyFor(Qt::Key_A).has_value());
  }
};

QTEST_MAIN(PictureViewTest)
#include "picture_view_test.moc"
