// SPDX-License-Identifier: GPL-3.0-or-later
// The View menu: the magnified client area at each scale, with Reduce and the 4:3 aspect;
// menu states; the VIEW settings; the full-screen view and full-screen play; screenshots;
// the magnifier itself. Runs on an off-screen 2560 x 1600 screen; `--device-pixel-ratio=2`
// runs it on a screen of twice as many device pixels.
#include <QActionGroup>
#include <QBackingStore>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QStandardPaths>
#include <QWindow>
#include <cstring>
#include <vector>

#include "graphics/sharp_bilinear.h"
#include "shell/command_line.h"
#include "shell/magnifier.h"
#include "shell/picture_view.h"
#include "shell/player_settings.h"
#include "shell/screenshot.h"
#include "shell/view_options.h"
#include "shell_fixtures.h"

using namespace velm;
using namespace velm::test;

namespace {

// Drives a real CPlayerFrame through its actions, key clicks and settings file, then compares the
// layout and the painted pixels with values worked out here. For a pixel check, FillPattern gives
// each surface pixel its own colour, PaintNow paints, and ShowsMagnified traces each device pixel
// back to its source through ExpectedSourceRow, which does not call the magnifier. Sizes are
// logical until multiplied by gRatio, so one set of expectations serves both device pixel ratios.
// main has to set gRatio and the platform's environment before the QApplication exists, because
// the screen is built from them. Each test function gets new folders, so settings written by one
// test do not reach the next.
constexpr QSize kScreen(2560, 1600);
// Device pixels per logical pixel: 1, or 2 once main has seen the option. It does not change after
// the tests start, and layouts and grabbed images are compared in units multiplied by it.
qreal gRatio = 1;

// The colour of surface pixel (x, y): distinct for every pixel of a 640 x 400 surface.
uint32_t PatternAt(int x, int y) { return uint32_t(x) << 12 | uint32_t(y); }

// x sits above bit 12 and y below it, so colours stay distinct while y is under 4096. The last
// pixel of a 640 x 400 surface, (639, 399), becomes 0x27F18F: the top byte stays zero, which
// ShowsMagnified relies on when it compares 24-bit colours.
void FillPattern(Surface& surface) {
  for (int y = 0; y < surface.height(); ++y) {
    for (int x = 0; x < surface.width(); ++x) surface.row(y)[x] = PatternAt(x, y);
  }
}

// The source row that magnified row `y` shows at `scale`, from the 4:3 rule: rows 0 1 2 2 3 4
// for every five.
int ExpectedSourceRow(int y, int scale, bool aspect) {
  // Undoes the scale first: `scale` magnified rows in a run belong to one row of the unscaled
  // picture.
  const int row = y / scale;
  if (!aspect) return row;
  static constexpr int kSix[6] = {0, 1, 2, 2, 3, 4};
  // Six shown rows take five source rows. With scale 2, y = 17 is row 8: 8 / 6 * 5 + kSix[2] = 5 +
  // 2 = source row 7. Row 9 gives 5 + kSix[3] = 7 as well, which is the repeated row.
  return row / 6 * 5 + kSix[row % 6];
}

// Every pixel of `shown` (device pixels) is the surface pixel that the rule says.
bool ShowsMagnified(const QImage& shown, const Surface& surface, int scale, bool aspect, QPoint at,
                    QString& why) {
  // Gives each pixel 32 bits whatever format the window or the grab used, so that a scan line can
  // be read as uint32_t below.
  const QImage image = shown.convertToFormat(QImage::Format_RGB32);
  const int width = surface.width() * scale;
  const int height = AspectRows(surface.height(), aspect) * scale;
  // Checked before any scan line is touched. It also turns the null image that WindowPixelsOfView
  // may return into an ordinary failure with a reason, since its width and height are 0. `at` must
  // not be negative.
  if (at.x() + width > image.width() || at.y() + height > image.height()) {
    why = QStringLiteral("image %1 x %2 too small").arg(image.width()).arg(image.height());
    return false;
  }
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(at.y() + y));
    // `scale` counts device pixels per surface pixel, so callers include gRatio in it: 3x at a
    // ratio of 2 is passed as 6.
    const uint32_t* from = surface.row(ExpectedSourceRow(y, scale, aspect));
    for (int x = 0; x < width; ++x) {
      // An RGB32 pixel may carry 0xFF in its top byte while a surface pixel has zero there, so the
      // mask goes on the image's side only. x / scale names the source column of the block.
      if ((row[at.x() + x] & 0xFFFFFFu) != from[x / scale]) {
        why = QStringLiteral("pixel (%1, %2)").arg(x).arg(y);
        return false;
      }
    }
  }
  return true;
}

// What the window's own pixels show of the view (the paint that writes them directly).
QImage WindowPixelsOfView(CPlayerFrame& frame) {
  PictureView& view = frame.view();
  QPaintDevice* device = frame.backingStore()->paintDevice();
  // The cast below holds only when the backing store paints into a QImage. With any other device
  // the null image makes the caller's check fail instead of reading foreign memory.
  if (device == nullptr || device->devType() != QInternal::Image) return {};
  const auto& window = *static_cast<QImage*>(device);
  // mapTo answers in logical pixels, but the backing store's image is addressed in device pixels,
  // so both the corner and the size are multiplied by the ratio.
  const QPoint at = view.mapTo(&frame, QPoint(0, 0)) * gRatio;
  return window.copy(QRect(at, view.size() * gRatio));
}

// Sends the signal that a real opening of the menu sends, without putting up a popup that would
// take the keys. Call it again after each change, before reading which items are checked or
// enabled.
void OpenViewMenu(CPlayerFrame& frame) { emit frame.viewMenu()->aboutToShow(); }

// Separators become "-", so one list comparison checks the items, their order and their grouping.
QStringList Texts(QMenu* menu) {
  QStringList list;
  for (QAction* action : menu->actions()) list << (action->isSeparator() ? "-" : action->text());
  return list;
}

// repaint() paints at once instead of queueing an update, but only for a visible widget, so the
// window has to be shown before. Events left over from the paint are handled before the pixels are
// read.
void PaintNow(CPlayerFrame& frame) {
  frame.view().repaint();
  QCoreApplication::processEvents();
}

}  // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row, with init and cleanup around each run.
class ViewTest : public QObject {
  Q_OBJECT

 private:
  // Outlives the PlayerWindow of a test, which is a local of the test function. The folder for the
  // settings is therefore still there when the window closes and writes them.
  std::unique_ptr<TestFolders> folders_;

 private slots:
  void init() { folders_ = std::make_unique<TestFolders>(); }
  // The old folders must go before init makes new ones. In an assignment the new object is built
  // first, so the old TempConfigHome would otherwise put back the earlier XDG_CONFIG_HOME after
  // the new one had set its own.
  void cleanup() { folders_.reset(); }

  // `client` is the size the engine draws into and `view` what the window shows of it, in logical
  // pixels. The view is the client size times the scale, with six rows for every five under the
  // aspect: 3x aspect is 640 * 3 = 1920 by 400 * 6 / 5 * 3 = 1440.
  void clientAreaAtEachScale_data() {
    QTest::addColumn<int>("scale");
    QTest::addColumn<bool>("reduce");
    QTest::addColumn<bool>("aspect");
    QTest::addColumn<QSize>("client");
    QTest::addColumn<QSize>("view");
    QTest::newRow("1x") << 1 << false << false << QSize(640, 400) << QSize(640, 400);
    QTest::newRow("2x") << 2 << false << false << QSize(640, 400) << QSize(1280, 800);
    QTest::newRow("3x") << 3 << false << false << QSize(640, 400) << QSize(1920, 1200);
    QTest::newRow("1x reduce") << 1 << true << false << QSize(320, 200) << QSize(320, 200);
    QTest::newRow("4x reduce") << 4 << true << false << QSize(320, 200) << QSize(1280, 800);
    QTest::newRow("1x aspect") << 1 << false << true << QSize(640, 400) << QSize(640, 480);
    QTest::newRow("3x aspect") << 3 << false << true << QSize(640, 400) << QSize(1920, 1440);
    QTest::newRow("2x reduce aspect") << 2 << true << true << QSize(320, 200) << QSize(640, 480);
  }
  void clientAreaAtEachScale() {
    QFETCH(int, scale);
    QFETCH(bool, reduce);
    QFETCH(bool, aspect);
    QFETCH(QSize, client);
    QFETCH(QSize, view);
    // The file has to be there before the PlayerWindow is built, because the window starts with
    // the options it finds in it.
    folders_->config.WriteSettings(QStringLiteral("[OPTIONS]\nREDUCE=%1\n[VIEW]\nASPECT=%2\n")
                                       .arg(reduce)
                                       .arg(aspect)
                                       .toUtf8());
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    frame.scaleAction(scale)->trigger();
    QCOMPARE(frame.windowScale(), scale);
    // The engine's client area keeps its unscaled size; only the view grows.
    QCOMPARE(frame.view().GetClientSize().width, client.width());
    QCOMPARE(frame.view().GetClientSize().height, client.height());
    QCOMPARE(frame.view().size(), view);
    QCOMPARE(frame.pos(), CentreOfScreenFor(frame));
    QVERIFY(QTest::qWaitForWindowExposed(&frame));

    // The empty window's hint is the view's own line over the picture; this compares the
    // picture alone.
    frame.view().SetHint({});
    // The pattern is written straight into the surface's memory, behind the view's back, so
    // SurfaceChanged has to follow before the repaint.
    Surface& surface = frame.view().surface();
    FillPattern(surface);
    frame.view().SurfaceChanged();
    PaintNow(frame);
    QString why;
    // Blocks are measured in device pixels: 3x on the screen with ratio 2 must give blocks of 6 x
    // 6.
    const int device = static_cast<int>(scale * gRatio);
    // Both ways of painting: into the window's pixels, and through a painter (a grab).
    QVERIFY(frame.view().directPaints() > 0);
    QVERIFY2(ShowsMagnified(WindowPixelsOfView(frame), surface, device, aspect, {}, why),
             qPrintable(why));
    // grab() renders the view into a pixmap of its own instead of the window's backing store, so
    // this goes through the other painting path and must give the same picture.
    QVERIFY2(ShowsMagnified(frame.view().grab().toImage(), surface, device, aspect, {}, why),
             qPrintable(why));
  }

  // --scale at which the window would not fit: the largest scale that fits, and a note.
  void commandLineScaleThatDoesNotFitIsSaid() {
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    const QRect area = frame.screen()->availableGeometry();
    // Ends at the first scale that does not fit, whatever the screen is. Here 3x fits and 4x does
    // not, so 4 is asked for and 3 expected. Starting at 2 keeps asked - 1 at 1 or more.
    int asked = 2;
    while (frame.ScaleFits(asked)) ++asked;
    PlayerCommandLine line;
    line.scale = asked;
    frame.ApplyCommandLine(line);
    QCOMPARE(frame.windowScale(), asked - 1);
    QVERIFY(area.contains(frame.frameGeometry()));
    QVERIFY(QTest::qWaitFor([&] { return frame.statusLine()->isVisible(); }, 2000));
    QVERIFY2(frame.statusLine()->text().contains(
                 QStringLiteral("Scale %1\u00D7 does not fit on this screen").arg(asked)),
             qPrintable(frame.statusLine()->text()));
  }

  // A stored position from which the window would stick out: moved on screen, no further.
  void storedPositionPartlyOffTheScreenIsMovedOnIt() {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Leaves about a hundred columns of the window on the screen. On an area 2560 wide from 0,
    // right() is 2559, so LEFT becomes 2459 and a window more than 640 wide reaches far beyond the
    // edge.
    folders_->config.WriteSettings(QStringLiteral("[WINDOW]\nLEFT=%1\nTOP=%2\n")
                                       .arg(area.right() - 100)
                                       .arg(area.top() + 10)
                                       .toUtf8());
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    QVERIFY(area.contains(frame.frameGeometry()));
    // Both right edges count the last column inside, so equality means the window was moved just
    // far enough and no further. The top was on the screen already and has to stay at its stored
    // value.
    QCOMPARE(frame.frameGeometry().right(), area.right());
    QCOMPARE(frame.frameGeometry().top(), area.top() + 10);
  }

  // One long sequence in which each block starts from the state the one before left: 1x, 2x,
  // Reduce with 4x, back to 3x, then the aspect. Moving or removing a block changes what the later
  // ones must expect.
  void viewMenuItemsAndTheirStates() {
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    QStringList bar;
    for (QAction* action : frame.menuBar()->actions()) {
      if (!action->isSeparator()) bar << action->text();
    }
    QCOMPARE(bar, QStringList({"&File", "&Options", "&View", "&Help"}));
    QCOMPARE(Texts(frame.viewMenu()),
             QStringList({"Scale &1\u00D7", "Scale &2\u00D7", "Scale &3\u00D7", "Scale &4\u00D7",
                          "&Larger", "S&maller", "&Scale to fit", "-", "&Full screen",
                          "Scale full-screen &play", "-", "&Whole pixels", "Fill scr&een", "-",
                          "&Aspect 4:3"}));
    QCOMPARE(frame.scaleToFitAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_0));
    QCOMPARE(frame.largerAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Plus));
    QCOMPARE(frame.smallerAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Minus));
    // Qt numbers the digit keys in a row, so Key_0 + scale is the digit key of that scale.
    for (int scale = 1; scale <= 4; ++scale) {
      QCOMPARE(frame.scaleAction(scale)->shortcut(),
               QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_0 + scale)));
    }
    // Return is the key of the main block and Enter that of the keypad. Qt treats them as two
    // keys, so Alt+Enter needs both entries. The comparison also fixes the order of the list.
    QCOMPARE(frame.fullScreenAction()->shortcuts(),
             QList<QKeySequence>({QKeySequence(Qt::Key_F11), QKeySequence(Qt::ALT | Qt::Key_Return),
                                  QKeySequence(Qt::ALT | Qt::Key_Enter)}));
    QCOMPARE(frame.screenshotAction()->shortcut(), QKeySequence(Qt::Key_F12));
    // Key clicks reach the actions as shortcuts only in an active window, so the later Ctrl+2
    // depends on this wait.
    QVERIFY(QTest::qWaitForWindowActive(&frame));

    // Defaults: 1x checked, full-screen play scaled, no aspect.
    OpenViewMenu(frame);
    QVERIFY(frame.scaleAction(1)->isChecked());
    QVERIFY(frame.fullScreenScaleAction()->isChecked());
    QVERIFY(!frame.aspectAction()->isChecked());
    QVERIFY(!frame.fullScreenAction()->isChecked());
    QVERIFY(!frame.screenshotAction()->isEnabled());  // nothing loaded

    // The scales are one radio group; 4x (2560 x 1600 and a menu) does not fit the screen.
    QVERIFY(frame.scaleAction(1)->actionGroup()->isExclusive());
    QVERIFY(frame.scaleAction(3)->isEnabled());
    QVERIFY(!frame.scaleAction(4)->isEnabled());
    QTest::keyClick(&frame.view(), Qt::Key_2, Qt::ControlModifier);
    OpenViewMenu(frame);
    QCOMPARE(frame.windowScale(), 2);
    QVERIFY(frame.scaleAction(2)->isChecked() && !frame.scaleAction(1)->isChecked());
    frame.scaleAction(4)->trigger();  // refused: it does not fit
    QCOMPARE(frame.windowScale(), 2);
    QCOMPARE(frame.view().size(), QSize(1280, 800));

    // With Reduce, 4x is 1280 x 800 and fits.
    frame.reduceAction()->trigger();
    OpenViewMenu(frame);
    QVERIFY(frame.scaleAction(4)->isEnabled());
    frame.scaleAction(4)->trigger();
    QCOMPARE(frame.view().size(), QSize(1280, 800));
    // Without it again the window falls back to the largest scale that fits.
    frame.reduceAction()->trigger();
    // 4x was in use, but without Reduce it would need 2560 x 1600 and the menu bar on top of that.
    // 3x, 1920 x 1200, is the next one down that fits.
    QCOMPARE(frame.windowScale(), 3);
    QCOMPARE(frame.view().size(), QSize(1920, 1200));
    OpenViewMenu(frame);
    QVERIFY(frame.scaleAction(3)->isChecked());

    // Both are toggles starting from their defaults: the aspect goes from off to on, the
    // full-screen scaling from on to off.
    frame.aspectAction()->trigger();
    frame.fullScreenScaleAction()->trigger();
    OpenViewMenu(frame);
    QVERIFY(frame.aspectAction()->isChecked());
    QVERIFY(!frame.fullScreenScaleAction()->isChecked());
    // 1200 rows become 1200 * 6 / 5 = 1440, which still fits with the menu bar, so the scale stays
    // at 3.
    QCOMPARE(frame.view().size(), QSize(1920, 1440));
  }

  // Larger and Smaller step through every whole-number scale that fits, beyond the four items.
  void largerAndSmallerGoToTheLargestScaleThatFits() {
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    frame.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&frame));
    frame.reduceAction()->trigger();  // 320 x 200: 7x fits the 2560 x 1600 screen, 8x not
    OpenViewMenu(frame);
    QVERIFY(!frame.smallerAction()->isEnabled());
    int steps = 0;
    // The bound of 20 ends the loop should Larger never become disabled; the scale check after it
    // then fails instead of the test hanging. From 1x it takes six steps to reach 7x.
    while (frame.largerAction()->isEnabled() && steps < 20) {
      QTest::keyClick(&frame.view(), Qt::Key_Plus, Qt::ControlModifier);
      // The loop's condition reads whether Larger is enabled, so the menu states have to be
      // brought up to date after each step.
      OpenViewMenu(frame);
      ++steps;
    }
    QCOMPARE(frame.windowScale(), 7);
    QCOMPARE(frame.view().size(), QSize(320 * 7, 200 * 7));
    // 7x has no item of its own among the four, so none of them may stay checked from a scale
    // passed on the way.
    for (int scale = 1; scale <= 4; ++scale) QVERIFY(!frame.scaleAction(scale)->isChecked());
    frame.largerAction()->trigger();  // refused: it does not fit
    QCOMPARE(frame.windowScale(), 7);
    QTest::keyClick(&frame.view(), Qt::Key_Minus, Qt::ControlModifier);
    QCOMPARE(frame.windowScale(), 6);
    // The settings are written on closing, so the file can be read only after this.
    window.Close();
    QCOMPARE(ReadSettings(folders_->config.settingsPath()).view.scale, 6);
  }

  // Scale to fit: a window of any size, maximisable, the picture filling it sharp bilinear.
  void scaleToFitFillsAWindowOfAnySize() {
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    frame.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&frame));
    // Equal minimum and maximum sizes are how a window of fixed size shows itself. Scale to fit
    // has to lift that, and turning it off has to bring it back.
    QVERIFY(frame.minimumSize() == frame.maximumSize());
    QVERIFY(!frame.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QTest::keyClick(&frame.view(), Qt::Key_0, Qt::ControlModifier);
    OpenViewMenu(frame);
    QVERIFY(frame.scaleToFitAction()->isChecked());
    QVERIFY(!frame.scaleAction(1)->isChecked());
    QVERIFY(frame.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(frame.minimumSize() != frame.maximumSize());
    frame.resize(1500, 1000);
    // The layout of the frame follows the resize through events, so the view's width is waited
    // for. Its height is less than 1000, since the menu bar takes its rows from the same client
    // area.
    QVERIFY(QTest::qWaitFor([&] { return frame.view().width() == 1500; }, 2000));
    const QSize view = frame.view().size() * gRatio;
    const ViewLayout layout = frame.view().CurrentLayout();
    QVERIFY(layout.smooth);
    // Full width (1500 x 937.5 fits), the proportions kept, centred.
    QCOMPARE(layout.target.width(), view.width());
    // Adding 320, half the divisor, rounds to the nearest row. At a ratio of 1, 1500 * 400 / 640
    // is 937.5 and (600000 + 320) / 640 gives 938; at a ratio of 2, 3000 columns give exactly
    // 1875.
    QCOMPARE(layout.target.height(), (view.width() * 400 + 320) / 640);
    // Integer division: when the rows left over are an odd number, the extra one goes below the
    // picture.
    QCOMPARE(layout.target.top(), (view.height() - layout.target.height()) / 2);

    frame.view().SetHint({});
    Surface& surface = frame.view().surface();
    QCOMPARE(surface.width(), 640);
    FillPattern(surface);
    frame.view().SurfaceChanged();
    PaintNow(frame);
    QImage expected(view, QImage::Format_RGB32);
    // MagnifyToSize fills only the target rectangle; the bands around it must be black in the
    // window too.
    expected.fill(Qt::black);
    // The expectation comes from the magnifier itself, so this checks that the view hands it the
    // right source, target and clip, and leaves the filter's own arithmetic unchecked. Strides
    // count pixels, not bytes, hence bytesPerLine() / 4.
    MagnifyToSize({surface.row(0), 640, 400, surface.width()},
                  {reinterpret_cast<uint32_t*>(expected.bits()), expected.width(),
                   expected.height(), expected.bytesPerLine() / 4},
                  layout.target.width(), layout.target.height(), false,
                  {layout.target.x(), layout.target.y(), 0, 0, view.width(), view.height()});
    QImage direct = WindowPixelsOfView(frame).convertToFormat(QImage::Format_RGB32);
    // Both images of a comparison get the same device pixel ratio, so that only their pixels
    // decide. The grab below carries the window's ratio, which is why `expected` is changed before
    // it.
    direct.setDevicePixelRatio(1);
    QCOMPARE(direct, expected);
    expected.setDevicePixelRatio(gRatio);
    QCOMPARE(frame.view().grab().toImage().convertToFormat(QImage::Format_RGB32), expected);

    // Off again: the fixed window at the scale.
    frame.scaleToFitAction()->trigger();
    QVERIFY(frame.minimumSize() == frame.maximumSize());
    QCOMPARE(frame.view().size(), QSize(640, 400));
    QVERIFY(!frame.view().CurrentLayout().smooth);
  }

  // Full screen offers the same choice: whole pixels (the default) or the screen filled.
  void fillScreenInTheFullScreenView_data() {
    // Whole pixels: 2560 / 640 and 1600 / 400 are both 4, while 480 rows with the aspect go only
    // three times into 1600. The 0 in the fill rows is not used.
    QTest::addColumn<bool>("fill");
    QTest::addColumn<bool>("aspect");
    QTest::addColumn<int>("wholeScale");  // with whole pixels
    QTest::newRow("whole pixels") << false << false << 4;
    QTest::newRow("whole pixels, aspect") << false << true << 3;
    QTest::newRow("fill, a whole multiple") << true << false << 0;
    QTest::newRow("fill, aspect") << true << true << 0;
  }
  void fillScreenInTheFullScreenView() {
    QFETCH(bool, fill);
    QFETCH(bool, aspect);
    QFETCH(int, wholeScale);
    folders_->config.WriteSettings(QStringLiteral("[VIEW]\nASPECT=%1\n").arg(aspect).toUtf8());
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    OpenViewMenu(frame);
    QVERIFY(frame.wholePixelsAction()->isChecked());
    QVERIFY(!frame.fillScreenAction()->isChecked());
    if (fill) frame.fillScreenAction()->trigger();
    OpenViewMenu(frame);
    QCOMPARE(frame.fillScreenAction()->isChecked(), fill);
    QCOMPARE(frame.wholePixelsAction()->isChecked(), !fill);
    frame.fullScreenAction()->trigger();
    QVERIFY(QTest::qWaitFor([&] { return frame.view().size() == kScreen; }, 2000));
    const ViewLayout layout = frame.view().CurrentLayout();
    const QSize device = kScreen * gRatio;
    const SharpSize filled = FitWithin(640, aspect ? 480 : 400, device.width(), device.height());
    // Without the aspect, filling and 4x give the same 2560 x 1600, so only `smooth` tells the two
    // modes apart there. With it, the height limits the size: 1600 * 640 / 480 = 2133 columns
    // after rounding.
    const QSize target = fill ? QSize(filled.width, filled.height)
                              : MagnifiedSize(QSize(640, 400), wholeScale * gRatio, aspect);
    QCOMPARE(layout.target.size(), target);
    QCOMPARE(layout.smooth, fill);
    if (fill && aspect && gRatio == 1) QCOMPARE(target, QSize(2133, 1600));
    frame.fullScreenAction()->trigger();
    window.Close();
    QCOMPARE(ReadSettings(folders_->config.settingsPath()).view.fillScreen, fill);
  }

  void viewSettingsAreReadAndWrittenBack_data() {
    // The columns after `stored` are the options in force once the file has been read. A key that
    // is absent, out of range or not a number gives its default: SCALE=17 and SCALE=0 both give 1.
    // Leading digits count, so ASPECT=1x turns the aspect on.
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("scale");
    QTest::addColumn<bool>("fullScreenScale");
    QTest::addColumn<bool>("aspect");
    QTest::addColumn<bool>("fitWindow");
    QTest::addColumn<bool>("fillScreen");
    QTest::newRow("none: the defaults, not written")
        << QByteArray() << 1 << true << false << false << false;
    QTest::newRow("lower case") << QByteArray("[view]\nscale=2\n") << 2 << true << false << false
                                << false;
    QTest::newRow("all set") << QByteArray("[VIEW]\nSCALE=3\nFULLSCREENSCALE=0\nASPECT=1\n") << 3
                             << false << true << false << false;
    QTest::newRow("fit and fill") << QByteArray("[VIEW]\nSCALE=2\nFIT=1\nFILLSCREEN=1\n") << 2
                                  << true << false << true << true;
    QTest::newRow("beyond the menu's scales")
        << QByteArray("[VIEW]\nSCALE=9\n") << 9 << true << false << false << false;
    QTest::newRow("out of range")
        << QByteArray("[VIEW]\nSCALE=17\nFULLSCREENSCALE=2\nASPECT=-1\nFIT=2\nFILLSCREEN=-1\n") << 1
        << true << false << false << false;
    QTest::newRow("zero and text") << QByteArray("[VIEW]\nSCALE=0\nFULLSCREENSCALE=x\nASPECT=1x\n")
                                   << 1 << true << true << false << false;
  }
  void viewSettingsAreReadAndWrittenBack() {
    QFETCH(QByteArray, stored);
    QFETCH(int, scale);
    QFETCH(bool, fullScreenScale);
    QFETCH(bool, aspect);
    QFETCH(bool, fitWindow);
    QFETCH(bool, fillScreen);
    // REDUCE=5 is an unusual value on purpose: the check at the end wants it back as 5, not turned
    // into 1.
    folders_->config.WriteSettings("[OPTIONS]\nREDUCE=5\n" + stored);
    {
      // The block ends the window's life before the file is read. `options` refers into the frame,
      // so it has to be compared in here as well.
      PlayerWindow window;
      const ViewOptions& options = window.frame->viewOptions();
      QCOMPARE(options.scale, scale);
      QCOMPARE(options.fullScreenScale, fullScreenScale);
      QCOMPARE(options.aspect, aspect);
      QCOMPARE(options.fitWindow, fitWindow);
      QCOMPARE(options.fillScreen, fillScreen);
      window.Close();
    }
    const QString text = folders_->config.ReadSettingsText();
    // With no VIEW section in the file and nothing changed by the user, closing must not add one.
    if (stored.isEmpty()) {
      QVERIFY2(!text.contains("[VIEW]"), qPrintable(text));
      return;
    }
    // Read back as written; values out of range were replaced by the defaults.
    const ViewOptions again = ReadSettings(folders_->config.settingsPath()).view;
    QCOMPARE(again.scale, scale);
    QCOMPARE(again.fullScreenScale, fullScreenScale);
    QCOMPARE(again.aspect, aspect);
    QCOMPARE(again.fitWindow, fitWindow);
    QCOMPARE(again.fillScreen, fillScreen);
    QVERIFY2(text.contains(QStringLiteral("SCALE=%1\n").arg(scale)), qPrintable(text));
    // OPTIONS and WINDOW keep their keys and values.
    QVERIFY(text.contains("[OPTIONS]\nREDUCE=5\nMULTITASK=1\n"));
    // Only the key is compared, since the position depends on where the window was centred.
    QVERIFY(text.contains("[WINDOW]\nLEFT="));
  }

  void fullScreenTogglesAndRestoresTheWindow_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("F11") << int(Qt::Key_F11) << int(Qt::NoModifier);
    QTest::newRow("Alt+Enter") << int(Qt::Key_Return) << int(Qt::AltModifier);
  }
  void fullScreenTogglesAndRestoresTheWindow() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    frame.scaleAction(2)->trigger();
    // Away from the centre, so that a window merely centred again on leaving full screen would not
    // pass for a restored one.
    frame.move(40, 30);
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    const QRect before = frame.geometry();
    const auto press = [&] {
      QTest::keyClick(&frame.view(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    };
    press();
    QVERIFY(frame.fullScreenView());
    QVERIFY(frame.isFullScreen());
    QVERIFY(!frame.menuBar()->isVisible());
    QCOMPARE(frame.geometry(), frame.screen()->geometry());
    // The engine's client area stays; the picture is as large as the screen takes, centred.
    QCOMPARE(frame.view().GetClientSize().width, 640);
    QCOMPARE(frame.view().GetClientSize().height, 400);
    QVERIFY(QTest::qWaitFor([&] { return frame.view().size() == kScreen; }, 2000));
    // 2560 / 640 and 1600 / 400 are both exactly 4, so the picture covers the whole screen and the
    // target starts at (0, 0) with no border. The layout counts in device pixels, hence the ratio.
    const int fit = static_cast<int>(4 * gRatio);
    const ViewLayout layout = frame.view().CurrentLayout();
    QCOMPARE(layout.scale, fit);
    QCOMPARE(layout.target, QRect(QPoint(0, 0), kScreen * gRatio));
    press();
    QVERIFY(!frame.fullScreenView());
    QVERIFY(!frame.isFullScreen());
    QVERIFY(frame.menuBar()->isVisible());
    // The geometry may come back some events after the state has changed, so it is waited for, not
    // read at once.
    QVERIFY(QTest::qWaitFor([&] { return frame.geometry() == before; }, 2000));
    QCOMPARE(frame.view().size(), QSize(1280, 800));
  }

  void fullScreenViewWithAspectLeavesBlackAroundThePicture() {
    folders_->config.WriteSettings("[VIEW]\nASPECT=1\n");
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    frame.LoadAndPlay(folders_->files.Write("still.qrx", kStillPicture));
    frame.fullScreenAction()->trigger();
    QVERIFY(QTest::qWaitFor([&] { return frame.view().size() == kScreen; }, 2000));
    // 640 x 480 fits three times into 1600 rows: 1920 x 1440, centred.
    const int fit = static_cast<int>(3 * gRatio);
    const ViewLayout layout = frame.view().CurrentLayout();
    QCOMPARE(layout.scale, fit);
    const QSize device = kScreen * gRatio;
    const QSize shown(640 * fit, 480 * fit);
    // At a ratio of 1 this is (2560 - 1920) / 2 = 320 columns at each side and (1600 - 1440) / 2 =
    // 80 rows above and below.
    QCOMPARE(layout.target, QRect(QPoint((device.width() - shown.width()) / 2,
                                         (device.height() - shown.height()) / 2),
                                  shown));
    PaintNow(frame);
    const QImage pixels = WindowPixelsOfView(frame);
    QString why;
    QVERIFY2(
        ShowsMagnified(pixels, frame.view().surface(), fit, true, layout.target.topLeft(), why),
        qPrintable(why));
    // Opposite corners, both outside the picture: the border must have been painted, not left with
    // what the window showed before.
    QCOMPARE(pixels.pixel(0, 0), qRgb(0, 0, 0));
    QCOMPARE(pixels.pixel(pixels.width() - 1, pixels.height() - 1), qRgb(0, 0, 0));
  }

  void escapeEndsPlayButStaysInTheFullScreenView() {
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    frame.LoadAndPlay(folders_->files.Write("still.qrx", kStillPicture));
    frame.fullScreenAction()->trigger();
    QVERIFY(frame.playing());
    // Goes on tapping until the test function ends, so an Escape may also arrive after the play is
    // over. Full screen has to survive that one too.
    EscapeTapper escape(frame.view());
    QVERIFY(QTest::qWaitFor([&] { return !frame.playing(); }, 3000));
    QVERIFY(frame.fullScreenView());
    QVERIFY(frame.isFullScreen());
  }

  void fullScreenPlayStartedInTheFullScreenViewReturnsToIt() {
    folders_->config.WriteSettings("[OPTIONS]\nMULTITASK=0\n");
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    // Full-screen view first, play second: the play then has to give back the full-screen view on
    // ending, not the window.
    frame.fullScreenAction()->trigger();
    frame.LoadAndPlay(folders_->files.Write("short.qrx", kShortPlay));
    QVERIFY(frame.fullScreenPlay());
    QVERIFY(QTest::qWaitFor([&] { return !frame.playing(); }, 3000));
    QVERIFY(!frame.fullScreenPlay());
    QVERIFY(frame.fullScreenView());
    QVERIFY(frame.isFullScreen());
    QVERIFY(!frame.menuBar()->isVisible());
    // During full-screen play the client area has the screen's size, so it must return to 640 x
    // 400 here although the window stays full screen.
    QCOMPARE(frame.view().GetClientSize().width, 640);
    QCOMPARE(frame.view().GetClientSize().height, 400);
    QCOMPARE(frame.view().CurrentLayout().scale, static_cast<int>(4 * gRatio));
    frame.fullScreenAction()->trigger();
    QVERIFY(!frame.isFullScreen());
    QVERIFY(frame.menuBar()->isVisible());
    QCOMPARE(frame.view().size(), QSize(640, 400));
  }

  void theWindowManagersFullScreenIsFollowed() {
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    // pos() counts the window's frame and size() does not, so this is not geometry(). The check at
    // the end puts the same two together.
    const QRect before(frame.pos(), frame.size());
    // As a window manager's own key would: the window's state changes from outside.
    frame.windowHandle()->setWindowStates(Qt::WindowFullScreen);
    QVERIFY(QTest::qWaitFor([&] { return frame.fullScreenView(); }, 2000));
    QVERIFY(!frame.menuBar()->isVisible());
    QCOMPARE(frame.view().GetClientSize().width, 640);
    frame.windowHandle()->setWindowStates(Qt::WindowNoState);
    QVERIFY(QTest::qWaitFor([&] { return !frame.fullScreenView(); }, 2000));
    QVERIFY(frame.menuBar()->isVisible());
    // The result is kept so that the message is put together after the wait and shows where the
    // window ended up.
    const bool restored =
        QTest::qWaitFor([&] { return QRect(frame.pos(), frame.size()) == before; }, 2000);
    QVERIFY2(restored, qPrintable(QStringLiteral("%1,%2 %3x%4 instead of %5,%6 %7x%8")
                                      .arg(frame.x())
                                      .arg(frame.y())
                                      .arg(frame.width())
                                      .arg(frame.height())
                                      .arg(before.x())
                                      .arg(before.y())
                                      .arg(before.width())
                                      .arg(before.height())));
  }

  void fullScreenPlayIsScaledToTheScreen_data() {
    // `scale` is per logical pixel: 2560 / 640 = 4, and 2560 / 320 = 8 with Reduce. The 0 of the
    // fill row is not used. In the last row Fill screen must have no effect, because scaling of
    // full-screen play is off.
    QTest::addColumn<bool>("scaled");
    QTest::addColumn<bool>("reduce");
    QTest::addColumn<int>("scale");
    QTest::addColumn<bool>("fill");  // View > Fill screen
    QTest::newRow("scaled") << true << false << 4 << false;
    QTest::newRow("scaled, reduce") << true << true << 8 << false;
    QTest::newRow("unscaled") << false << false << 1 << false;
    QTest::newRow("scaled, fill screen") << true << false << 0 << true;
    QTest::newRow("unscaled, fill screen: not scaled") << false << false << 1 << true;
  }
  void fullScreenPlayIsScaledToTheScreen() {
    QFETCH(bool, scaled);
    QFETCH(bool, reduce);
    QFETCH(int, scale);
    QFETCH(bool, fill);
    folders_->config.WriteSettings(QStringLiteral("[OPTIONS]\nMULTITASK=0\nREDUCE=%1\n"
                                                  "[VIEW]\nFULLSCREENSCALE=%2\n%3")
                                       .arg(reduce)
                                       .arg(scaled)
                                       .arg(fill ? "FILLSCREEN=1\n" : "")
                                       .toUtf8());
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    // Looked at from inside the play's loop, once the picture is up.
    ViewLayout layout;
    QSize client;
    bool seen = false;
    QTimer probe;
    probe.setInterval(20);
    connect(&probe, &QTimer::timeout, [&] {
      // Does nothing until full-screen play is on and the script has reached its idle state, so
      // the layout is not taken before the picture is up.
      if (seen || !frame.fullScreenPlay() || frame.engine()->state().idle != 0) return;
      layout = frame.view().CurrentLayout();
      client = QSize(frame.view().GetClientSize().width, frame.view().GetClientSize().height);
      // Set before Escape is sent: should the key's handling let the timer fire again, that call
      // returns at once and keeps the recorded values.
      seen = true;
      QTest::keyClick(&frame.view(), Qt::Key_Escape);
    });
    // Has to run before LoadAndPlay, which may stay in the play's loop until the probe's Escape
    // ends it.
    probe.start();
    frame.LoadAndPlay(folders_->files.Write("still.qrx", kStillPicture));
    QVERIFY(QTest::qWaitFor([&] { return !frame.playing(); }, 5000));
    // Without this, a probe that never got to look would leave a default layout to be compared
    // below, and the failure would point at the wrong thing.
    QVERIFY(seen);
    // The engine presents into a client area of the screen's size either way.
    QCOMPARE(client, kScreen);
    const QSize device = kScreen * gRatio;
    if (!scaled) {
      QCOMPARE(layout.source, QRect(QPoint(0, 0), kScreen));
      QCOMPARE(layout.scale, static_cast<int>(gRatio));
      QVERIFY(!layout.smooth);
      return;
    }
    QCOMPARE(layout.smooth, fill);
    if (fill) {
      // The picture as large as the screen takes, the proportions kept: a whole multiple here.
      QCOMPARE(layout.source, QRect(960, 600, 640, 400));
      QCOMPARE(layout.target, QRect(QPoint(0, 0), device));
      return;
    }
    // The picture lies in the middle of the screen-sized client area: (2560 - 640) / 2 = 960 and
    // (1600 - 400) / 2 = 600, or 1120 and 700 for 320 x 200. Only this part is magnified.
    const QRect picture = reduce ? QRect(1120, 700, 320, 200) : QRect(960, 600, 640, 400);
    QCOMPARE(layout.source, picture);
    QCOMPARE(layout.scale, static_cast<int>(scale * gRatio));
    QCOMPARE(layout.target, QRect(QPoint(0, 0), device));
  }

  void hiDpiBlocksAreWholeDevicePixels() {
    if (gRatio == 1) QSKIP("needs --device-pixel-ratio=2");
    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    QCOMPARE(frame.view().devicePixelRatioF(), gRatio);
    // 1x in logical terms is two device pixels per surface pixel here, so 640 x 400 covers 1280 x
    // 800.
    QCOMPARE(frame.view().CurrentLayout().scale, 2);
    QCOMPARE(frame.view().CurrentLayout().target, QRect(0, 0, 1280, 800));
  }

  void f12SavesTheSurfaceAsAPng() {
    QTemporaryDir home;
    // Where the desktop's user folders say the pictures go.
    QDir(folders_->config.settingsPath()).mkpath("../..");
    // QStandardPaths looks up the user's folders in this file under XDG_CONFIG_HOME, which
    // TempConfigHome has pointed at a temporary folder.
    QFile dirs(QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath("user-dirs.dirs"));
    QVERIFY(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_PICTURES_DIR=\"" + home.path().toUtf8() + "/Bilder\"\n");
    // Closing writes the buffered text out; before that, the lookup on the next line could find an
    // empty file.
    dirs.close();
    QCOMPARE(ScreenshotFolder(), home.path() + "/Bilder/WinVELM");

    PlayerWindow window;
    CPlayerFrame& frame = *window.frame;
    frame.scaleAction(2)->trigger();
    frame.LoadAndPlay(folders_->files.Write("still.qrx", kStillPicture));
    // Waits until the script has drawn and idles, so that the surface does not change between the
    // screenshots and the comparison.
    QVERIFY(QTest::qWaitFor([&] { return frame.engine()->state().idle == 0; }, 2000));
    QVERIFY(frame.screenshotAction()->isEnabled());
    const QSize windowBefore = frame.size();
    QTest::keyClick(&frame.view(), Qt::Key_F12);
    QTest::keyClick(&frame.view(), Qt::Key_F12);
    const QStringList files = QDir(ScreenshotFolder()).entryList({"*.png"}, QDir::Files);
    QCOMPARE(files.size(), 2);
    // Two presses within one second share a time stamp, and the second file gets -2. If the second
    // turns over between them, both names go without it, so the suffix is optional.
    const QRegularExpression rule("^still-\\d{8}-\\d{6}(-2)?\\.png$");
    for (const QString& name : files) QVERIFY2(rule.match(name).hasMatch(), qPrintable(name));
    // The surface's own pixels, unscaled.
    const QImage saved(QDir(ScreenshotFolder()).filePath(files.first()));
    const Surface& surface = frame.view().surface();
    QCOMPARE(saved.size(), QSize(640, 400));
    QString why;
    // Compared at scale 1 although the window is at 2x: neither the window's scale nor the
    // screen's ratio may get into the file.
    QVERIFY2(ShowsMagnified(saved, surface, 1, false, {}, why), qPrintable(why));
    // The status line shows over the picture; the window keeps its size.
    QVERIFY(frame.statusLine()->isVisible());
    QVERIFY(frame.statusLine()->text().contains(ScreenshotFolder()));
    QCOMPARE(frame.size(), windowBefore);
    QCOMPARE(frame.view().size(), QSize(1280, 800));
  }

  void screenshotNamesCountUpAndFailuresAreReported() {
    QTemporaryDir dir;
    Surface surface(4, 2);
    surface.Fill(0x102030);
    // A fixed time makes the names exact, and its one-digit hour, minute and second show the
    // padding: 9:05:07 becomes 090507.
    const QDateTime when(QDate(2026, 12, 20), QTime(9, 5, 7));
    // Folder and extension are dropped, the latter also in capitals; only the last one goes, so
    // "a.b.qrx" keeps "a.b". The first file has no number, and later ones end in theirs.
    QCOMPARE(ScreenshotFileName("/x/My Show.QRX", when, 1), "My Show-20261220-090507.png");
    QCOMPARE(ScreenshotFileName("/x/a.b.qrx", when, 3), "a.b-20261220-090507-3.png");
    // Neither of these two folders exists yet, so the first save has to create both.
    const QString folder = dir.filePath("new/WinVELM");
    // Both passes use the same time. The first takes the plain name, the second finds it in use
    // and must move on to -2 without overwriting it.
    for (const char* name : {"s-20261220-090507.png", "s-20261220-090507-2.png"}) {
      const ScreenshotResult result = SaveScreenshot(surface, folder, "s.qrx", when);
      QVERIFY2(result.ok(), qPrintable(result.error));
      QCOMPARE(result.path, QDir(folder).filePath(name));
    }
    // A file where the folder should be.
    QFile blocker(dir.filePath("file"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // No folder can be made below an ordinary file, whatever rights the user running the tests
    // has, so the save is sure to fail.
    const ScreenshotResult failed =
        SaveScreenshot(surface, dir.filePath("file/WinVELM"), "s", when);
    QVERIFY(!failed.ok());
    QVERIFY(failed.path.isEmpty());
  }

  // The picture starts at (2, 3) in a 60 x 70 buffer. "Clip cuts blocks" begins inside a block:
  // with 3x, x = 4 is the last column of the first one, which covers 2 to 4. The clip of the last
  // row lies beyond the buffer, where nothing may be written.
  void magnifierWritesWholeBlocksInsideTheClip_data() {
    QTest::addColumn<int>("scale");
    QTest::addColumn<bool>("aspect");
    QTest::addColumn<QRect>("clip");
    QTest::newRow("1x") << 1 << false << QRect(0, 0, 40, 30);
    QTest::newRow("3x") << 3 << false << QRect(0, 0, 40, 30);
    QTest::newRow("3x, clip cuts blocks") << 3 << false << QRect(4, 5, 23, 17);
    QTest::newRow("2x aspect") << 2 << true << QRect(0, 0, 40, 30);
    QTest::newRow("7x aspect, clip cuts blocks") << 7 << true << QRect(8, 13, 20, 40);
    QTest::newRow("clip outside") << 2 << false << QRect(100, 100, 5, 5);
  }
  void magnifierWritesWholeBlocksInsideTheClip() {
    QFETCH(int, scale);
    QFETCH(bool, aspect);
    QFETCH(QRect, clip);
    Surface source(6, 7);
    FillPattern(source);
    constexpr int kDestWidth = 60;
    constexpr int kDestHeight = 70;
    // A value the magnifier cannot produce from this pattern, whose pixels come out with 0xFF on
    // top, so a stray write shows wherever it lands in the buffer.
    constexpr uint32_t kUntouched = 0x5A5A5A5A;
    std::vector<uint32_t> dest(kDestWidth * kDestHeight, kUntouched);
    const QPoint at(2, 3);
    // The clip's ends are exclusive, while QRect::right() and bottom() name the last pixel inside;
    // hence the + 1. QRect(0, 0, 40, 30) is passed as 0, 0, 40, 30.
    Magnify({source.row(0), 6, 7, 6}, {dest.data(), kDestWidth, kDestHeight, kDestWidth}, scale,
            aspect, {at.x(), at.y(), clip.left(), clip.top(), clip.right() + 1, clip.bottom() + 1});
    // The aspect lengthens the picture: 7 source rows become 8, since five give six and the two
    // left over stay two. At 7x that is 56 rows.
    const QRect picture(at, QSize(6 * scale, AspectRows(7, aspect) * scale));
    for (int y = 0; y < kDestHeight; ++y) {
      for (int x = 0; x < kDestWidth; ++x) {
        const uint32_t got = dest[y * kDestWidth + x];
        const QPoint p(x, y);
        if (!clip.contains(p) || !picture.contains(p)) {
          QCOMPARE(got, kUntouched);
          continue;
        }
        const int sx = (x - at.x()) / scale;
        const int sy = ExpectedSourceRow(y - at.y(), scale, aspect);
        // The magnifier sets the top byte of what it writes, so the expected colour gets 0xFF
        // there. ShowsMagnified masks it off instead.
        QCOMPARE(got, PatternAt(sx, sy) | 0xFF000000u);
      }
    }
  }

  void fullScreenPlayLayoutOnScreensOfEachSize_data() {
    // 1920 x 1080 holds 640 x 400 three times across but twice down, so the scale is 2 and the
    // target (1920 - 1280) / 2 = 320, (1080 - 800) / 2 = 140. Where no more than 1x fits and the
    // aspect is off, the source is the whole screen-sized surface, not the picture cut out of it.
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<bool>("aspect");
    QTest::addColumn<QRect>("source");
    QTest::addColumn<int>("scale");
    QTest::addColumn<QRect>("target");
    QTest::newRow("1920 x 1080: 2x, centred")
        << QSize(1920, 1080) << false << QRect(640, 340, 640, 400) << 2
        << QRect(320, 140, 1280, 800);
    QTest::newRow("1024 x 768: no larger, the surface as presented")
        << QSize(1024, 768) << false << QRect(0, 0, 1024, 768) << 1 << QRect(0, 0, 1024, 768);
    QTest::newRow("1024 x 768 with the aspect: 640 x 480 centred")
        << QSize(1024, 768) << true << QRect(192, 184, 640, 400) << 1 << QRect(192, 144, 640, 480);
    QTest::newRow("600 x 400, narrower than the picture: the surface as presented")
        << QSize(600, 400) << false << QRect(0, 0, 600, 400) << 1 << QRect(0, 0, 600, 400);
    QTest::newRow("3840 x 2160: 5x") << QSize(3840, 2160) << false << QRect(1600, 880, 640, 400)
                                     << 5 << QRect(320, 80, 3200, 2000);
  }
  void fullScreenPlayLayoutOnScreensOfEachSize() {
    QFETCH(QSize, screen);
    QFETCH(bool, aspect);
    QFETCH(QRect, source);
    QFETCH(int, scale);
    QFETCH(QRect, target);
    ViewMode mode;
    mode.pictureOnly = true;
    // 0 asks for the largest whole scale that fits, as the expected scales of the table show.
    mode.scale = 0;
    mode.aspect = aspect;
    // Calls the layout function directly with a ratio of 1, so screens other than the one the
    // platform offers can be checked, and gRatio plays no part.
    const ViewLayout layout = LayoutFor(mode, screen, screen, 1);
    QCOMPARE(layout.source, source);
    QCOMPARE(layout.scale, scale);
    QCOMPARE(layout.target, target);
  }

  void aspectRowsRepeatOneRowInFive() {
    QCOMPARE(AspectRows(400, true), 480);
    QCOMPARE(AspectRows(200, true), 240);
    QCOMPARE(AspectRows(400, false), 400);
    // The repeat comes after the third row of each five, so three rows already make four while two
    // stay two.
    QCOMPARE(AspectRows(3, true), 4);
    QCOMPARE(AspectRows(2, true), 2);
    QList<int> rows;
    for (int y = 0; y < 12; ++y) rows << SourceRowOf(y, true);
    // Source rows 2 and 7 come twice: once in every five, at the same place each time.
    QCOMPARE(rows, QList<int>({0, 1, 2, 2, 3, 4, 5, 6, 7, 7, 8, 9}));
  }
};

// Prepares the screen in the order Qt needs: option, screen file, environment, then the
// QApplication, which reads the environment as it starts. Environment changes made after that
// would not alter the screen.
int main(int argc, char** argv) {
  // The screen this test needs, whatever platform the caller's environment names.
  std::vector<char*> args(argv, argv + argc);
  for (auto it = args.begin(); it != args.end(); ++it) {
    if (std::strcmp(*it, "--device-pixel-ratio=2") == 0) {
      gRatio = 2;
      // Qt Test rejects options it does not know, so this one is taken out of the copied list.
      // Erasing invalidates the iterator, hence the break.
      args.erase(it);
      break;
    }
  }
  // Declared before the application, so it is destroyed after it and the screen file is there for
  // as long as the platform runs.
  QTemporaryDir platform;
  QFile config(platform.filePath("screen.json"));
  if (!config.open(QIODevice::WriteOnly)) return 1;
  // The size is given in device pixels: 5120 x 3200 at a ratio of 2, which QT_SCALE_FACTOR then
  // brings back to 2560 x 1600 logical. "dpr" stays 1, or the ratio would be applied twice.
  config.write(QStringLiteral("{\"screens\": [{\"name\": \"test\", \"x\": 0, \"y\": 0, "
                              "\"width\": %1, \"height\": %2, \"logicalDpi\": 96, \"dpr\": %3}]}")
                   .arg(kScreen.width() * gRatio)
                   .arg(kScreen.height() * gRatio)
                   .arg(1)
                   .toUtf8());
  // Writes the text out before the platform plugin reads the file.
  config.close();
  qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toUtf8());
  // The toolkit's own scaling: a screen of twice the pixels shown at the same logical size.
  qputenv("QT_SCALE_FACTOR", QByteArray::number(gRatio));
  // These variables from the caller's desktop could add scaling of their own, and the logical size
  // would no longer be kScreen.
  qunsetenv("QT_SCREEN_SCALE_FACTORS");
  qunsetenv("QT_ENABLE_HIGHDPI_SCALING");
  qunsetenv("QT_AUTO_SCREEN_SCALE_FACTOR");
  qputenv("SDL_AUDIODRIVER", "dummy");
  // A pictures folder named in the caller's environment must not compete with the one the
  // screenshot test writes into its user-dirs.dirs.
  qunsetenv("XDG_PICTURES_DIR");
  // QApplication takes the count by reference and keeps using it, so it needs a variable that
  // outlives the application. Options Qt handles itself are removed from it, and qExec gets what
  // is left.
  int count = static_cast<int>(args.size());
  QApplication app(count, args.data());
  ViewTest test;
  return QTest::qExec(&test, count, args.data());
}

#include "view_test.moc"
