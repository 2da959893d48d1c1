// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's command table and the commands that are the window's own. None takes
// Space, Enter or Escape as a shortcut: those belong to the scenario.
#include <QDateTime>
#include <QMessageBox>

#include "shell/full_screen.h"
#include "shell/picture_view.h"
#include "shell/player_frame.h"
#include "shell/screenshot.h"
#include "shell/window_placement.h"

namespace velm {

namespace {

// In percent points, the unit of PlayController::volume().
constexpr int kVolumeStep = 10;
// How long ShowStatus() keeps a message, in milliseconds. FlashVolume() passes no time and takes
// the status line's default.
constexpr int kStatusMs = 4000;
// The groups of items of which at most one is checked.
constexpr int kWindowScaleGroup = 1;
// Group numbers must differ from each other and from 0, which means "no group" in MenuCommandRow.
constexpr int kFullScreenPictureGroup = 2;

bool Reachable(const CommandState& s) { return s.reachable(); }

QKeySequence Keys(QKeyCombination combination) { return QKeySequence(combination); }

}  // namespace

// Each row is filled in the field order of MenuCommandRow: command, menu, text, shortcuts,
// handler, enabled rule, checked rule, separator, group. An empty {} in a rule's place leaves that
// rule out, and fields left off at the end keep their defaults. The handlers capture this and look
// up play_, recording_ and fullScreen_ when they run, so the frame must outlive the actions.
std::vector<MenuCommandRow> CPlayerFrame::CommandRows() {
  using S = const CommandState&;
  // Rows of one menu appear in it in the order they have here. Rules that skip Reachable, such as
  // those of Pause, Mute and the volume, keep their commands usable in full-screen play.
  std::vector<MenuCommandRow> rows = {
      {MenuCommand::Open,
       MenuId::File,
       QStringLiteral("&Open"),
       {Keys(Qt::CTRL | Qt::Key_O)},
       [this] { OnFileOpen(); },
       Reachable,
       {}},
      {MenuCommand::Play,
       MenuId::File,
       QStringLiteral("&Play"),
       {Keys(Qt::Key_F5)},
       [this] { play_->Play(); },
       [](S s) { return s.reachable() && !s.playing && s.loaded; },
       {}},
      {MenuCommand::Stop,
       MenuId::File,
       QStringLiteral("&Stop"),
       {Keys(Qt::SHIFT | Qt::Key_F5)},
       [this] { play_->Stop(); },
       [](S s) { return s.reachable() && s.playing; },
       {}},
      {MenuCommand::Pause,
       MenuId::File,
       QStringLiteral("P&ause"),
       {Keys(Qt::Key_Pause), Keys(Qt::CTRL | Qt::Key_P)},
       [this] { play_->TogglePause(); },
       [](S s) { return s.playing; },
       [](S s) { return s.userPause; }},
      {MenuCommand::NextFrame,
       MenuId::File,
       QStringLiteral("Next &frame"),
       {Keys(Qt::CTRL | Qt::Key_N)},
       [this] { play_->NextFrame(); },
       [](S s) { return s.playing && s.paused; },
       {}},
      {MenuCommand::Screenshot,
       MenuId::File,
       QStringLiteral("Sa&ve screenshot"),
       {Keys(Qt::Key_F12)},
       [this] { OnSaveScreenshot(); },
       [](S s) { return s.loaded; },
       {}},
      {MenuCommand::Record,
       MenuId::File,
       QStringLiteral("&Record video\u2026"),
       {Keys(Qt::CTRL | Qt::Key_R)},
       [this] { recording_->Toggle(); },
       [](S s) { return s.reachable() && (s.recording || s.playing); },
       [](S s) { return s.recording; }},
      {MenuCommand::Exit,
       MenuId::File,
       QStringLiteral("e&Xit"),
       {Keys(Qt::CTRL | Qt::Key_Q)},
       [this] { OnExit(); },
       Reachable,
       {},
       true},

      {MenuCommand::Reduce,
       MenuId::Options,
       QStringLiteral("&Reduce"),
       {},
       [this] { OnReduce(); },
       Reachable,
       [](S s) { return s.reduce; }},
      {MenuCommand::Multitask,
       MenuId::Options,
       QStringLiteral("&Multitask"),
       {},
       [this] { OnMultitask(); },
       Reachable,
       [](S s) { return s.multitask; }},
      {MenuCommand::PauseWhenInactive,
       MenuId::Options,
       QStringLiteral("Pause when &inactive"),
       {},
       [this] { OnPauseWhenInactive(); },
       Reachable,
       [](S s) { return s.pauseWhenInactive; },
       true},
      {MenuCommand::Mute,
       MenuId::Options,
       QStringLiteral("Mu&te"),
       {Keys(Qt::CTRL | Qt::Key_M)},
       [this] { OnMute(); },
       {},
       [](S s) { return s.muted; },
       true},
      {MenuCommand::VolumeUp,
       MenuId::Options,
       QStringLiteral("Volume &up"),
       {Keys(Qt::CTRL | Qt::Key_Up)},
       [this] { OnVolumeStep(kVolumeStep); },
       [](S s) { return s.volume < kFullVolume; },
       {}},
      {MenuCommand::VolumeDown,
       MenuId::Options,
       QStringLiteral("Volume &down"),
       {Keys(Qt::CTRL | Qt::Key_Down)},
       [this] { OnVolumeStep(-kVolumeStep); },
       [](S s) { return s.volume > 0; },
       {}},
  };
  // The enumerators Scale1 to Scale4 must stay consecutive, and kMaxScale must not pass the last,
  // or the cast would run into Larger. For scale 3 the row gets Scale1 + 3 - 1 = Scale3, the text
  // "Scale &3×" and the shortcut Ctrl+3, from Key_0 + 3. The lambdas capture scale by value
  // because they outlive the loop.
  for (int scale = ViewOptions::kMinScale; scale <= ViewOptions::kMaxScale; ++scale) {
    rows.push_back({static_cast<MenuCommand>(static_cast<int>(MenuCommand::Scale1) + scale - 1),
                    MenuId::View,
                    QStringLiteral("Scale &%1\u00D7").arg(scale),
                    {Keys(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_0 + scale))},
                    [this, scale] { OnScale(scale); },
                    [scale](S s) { return s.reachable() && s.scaleFits(scale); },
                    [scale](S s) { return !s.view.fitWindow && s.windowScale == scale; },
                    false,
                    kWindowScaleGroup});
  }
  // A second list, because the scale rows made by the loop have to stand ahead of the other View
  // items.
  const std::vector<MenuCommandRow> rest = {
      // Beyond the four scales, up to the largest that fits the screen.
      {MenuCommand::Larger,
       MenuId::View,
       QStringLiteral("&Larger"),
       {Keys(Qt::CTRL | Qt::Key_Plus), Keys(Qt::CTRL | Qt::Key_Equal)},
       [this] { OnScale(windowScale() + 1); },
       [](S s) {
         // The limit is tested first, so scaleFits is never asked about a scale above
         // kLargestScale.
         return s.reachable() && s.windowScale < ViewOptions::kLargestScale &&
                s.scaleFits(s.windowScale + 1);
       },
       {}},
      {MenuCommand::Smaller,
       MenuId::View,
       QStringLiteral("S&maller"),
       {Keys(Qt::CTRL | Qt::Key_Minus)},
       [this] { OnScale(std::max(ViewOptions::kMinScale, windowScale() - 1)); },
       [](S s) {
         // With "Scale to fit" on, the command stays enabled even at kMinScale. OnScale() then
         // gets kMinScale again, but clears fitWindow and so returns the window to a fixed scale.
         return s.reachable() && (s.windowScale > ViewOptions::kMinScale || s.view.fitWindow);
       },
       {}},
      {MenuCommand::ScaleToFit,
       MenuId::View,
       QStringLiteral("&Scale to fit"),
       {Keys(Qt::CTRL | Qt::Key_0)},
       [this] { OnScaleToFit(); },
       Reachable,
       [](S s) { return s.view.fitWindow; },
       false,
       kWindowScaleGroup},
      {MenuCommand::FullScreen,
       MenuId::View,
       QStringLiteral("&Full screen"),
       {Keys(Qt::Key_F11), Keys(Qt::ALT | Qt::Key_Return), Keys(Qt::ALT | Qt::Key_Enter)},
       [this] { fullScreen_->ToggleView(); },
       Reachable,
       [](S s) { return s.fullScreenView; },
       true},
      {MenuCommand::FullScreenScale,
       MenuId::View,
       QStringLiteral("Scale full-screen &play"),
       {},
       [this] { OnFullScreenScale(); },
       Reachable,
       [](S s) { return s.view.fullScreenScale; }},
      // How the full-screen forms show the picture.
      {MenuCommand::WholePixels,
       MenuId::View,
       QStringLiteral("&Whole pixels"),
       {},
       [this] { OnFillScreen(false); },
       Reachable,
       [](S s) { return !s.view.fillScreen; },
       true,
       kFullScreenPictureGroup},
      {MenuCommand::FillScreen,
       MenuId::View,
       QStringLiteral("Fill scr&een"),
       {},
       [this] { OnFillScreen(true); },
       Reachable,
       [](S s) { return s.view.fillScreen; },
       false,
       kFullScreenPictureGroup},
      {MenuCommand::Aspect,
       MenuId::View,
       QStringLiteral("&Aspect 4:3"),
       {},
       [this] { OnAspect(); },
       Reachable,
       [](S s) { return s.view.aspect; },
       true},

      {MenuCommand::HelpIndex,
       MenuId::Help,
       QStringLiteral("Help &index\tF1"),
       {Keys(Qt::Key_F1)},
       [this] { OnHelpIndex(); },
       Reachable,
       {}},
      {MenuCommand::About,
       MenuId::Help,
       QStringLiteral("&About"),
       {},
       [this] { OnAbout(); },
       Reachable,
       {},
       true},
  };
  // Appending keeps the View menu's order: the fixed scales first, then Larger, Smaller and the
  // rest.
  rows.insert(rows.end(), rest.begin(), rest.end());
  return rows;
}

// Takes a snapshot of the player for one update pass. The rules read only this state, so whatever
// a new rule needs must be copied in here.
CommandState CPlayerFrame::CurrentCommandState() const {
  CommandState state;
  state.loaded = play_->loaded();
  state.playing = play_->playing();
  state.paused = play_->paused();
  state.userPause = play_->userPause();
  // recording_ may still be null when the states are asked for, which counts as not recording.
  state.recording = recording_ && recording_->recording();
  state.reduce = play_->reduce() != 0;
  state.multitask = play_->multitask() != 0;
  state.pauseWhenInactive = pauseWhenInactive_;
  state.muted = play_->muted();
  state.volume = play_->volume();
  state.fullScreenPlay = mode_.playFullScreen;
  state.fullScreenView = mode_.viewFullScreen;
  state.view = viewOptions_;
  state.windowScale = placement_->windowScale();
  // The scales are tested only when a rule asks. The lambda holds this, so a state must not be
  // kept longer than the frame.
  state.scaleFits = [this](int scale) { return placement_->ScaleFits(scale); };
  return state;
}

// May be called before the actions are made; the loaded scenario is shown in either case. Handlers
// that change an option call this so that the menu marks and shortcuts follow at once, without
// waiting for a menu to open.
void CPlayerFrame::UpdateCommandStates() {
  if (actions_) actions_->Update(CurrentCommandState());
  ShowWhatIsLoaded();
}

// --- options ---

void CPlayerFrame::OnReduce() {
  // The settings may hold any number, and all but 0 mean on. A stored 5 therefore becomes 0 on the
  // first toggle and 1 on the next, never 5 again.
  play_->SetReduce(play_->reduce() == 0 ? 1 : 0);
  settings_.ChosenByUser(SettingsBinding::Option::Reduce);
  UpdateCommandStates();
  // Reduce halves the picture of windowed play, so the window has to be told of the new size after
  // the option is set.
  fullScreen_->PictureSizeChanged();
}

void CPlayerFrame::OnMultitask() {
  play_->SetMultitask(play_->multitask() == 0 ? 1 : 0);
  settings_.ChosenByUser(SettingsBinding::Option::Multitask);
  UpdateCommandStates();
  // A play that began windowed did not ask for the full screen at its start, so the window is
  // switched here. PlayController::OnTick() looks at the mode on each tick and moves to the
  // blocking loop by itself.
  if (play_->multitask() == 0 && play_->playing()) fullScreen_->EnterPlay();
}

void CPlayerFrame::OnPauseWhenInactive() {
  pauseWhenInactive_ = !pauseWhenInactive_;
  // A pause caused by lost focus is lifted together with the option, as it would otherwise have
  // lost its reason. The user's own pause is passed back unchanged, so a play paused by hand stays
  // paused.
  if (!pauseWhenInactive_ && play_->inactivePause()) play_->SetPause(play_->userPause(), false);
  UpdateCommandStates();
}

void CPlayerFrame::OnMute() {
  // Only the flag flips. The controller keeps the volume and sends the session 0 while muted, so a
  // volume of 70 is back at 70 after unmuting.
  play_->SetOutputLevel(!play_->muted(), play_->volume());
  UpdateCommandStates();
  FlashVolume();
}

// Takes a signed step. The clamp stops it at the ends of the range: from 5, a step of -10 gives -5
// and is held at 0. The muted flag is passed on as it is, so changing the volume does not unmute.
void CPlayerFrame::OnVolumeStep(int percent) {
  play_->SetOutputLevel(play_->muted(), std::clamp(play_->volume() + percent, 0, kFullVolume));
  UpdateCommandStates();
  FlashVolume();
}

// --- the View menu ---

void CPlayerFrame::OnScale(int scale) {
  // The enabled rules date from the last update pass, so the limits are tested again with the
  // current values. A refused click has already changed the item's check mark, and the update sets
  // it back.
  if (mode_.playFullScreen || scale > ViewOptions::kLargestScale || !ScaleFits(scale)) {
    UpdateCommandStates();
    return;
  }
  viewOptions_.scale = scale;
  // A chosen scale and fitting the window exclude each other. Without this the "Scale to fit" mark
  // would stay and no fixed scale would show as checked.
  viewOptions_.fitWindow = false;
  settings_.ChosenByUser(SettingsBinding::Option::Scale);
  fullScreen_->ApplyViewMode();
}

void CPlayerFrame::OnScaleToFit() {
  // The command is disabled in full-screen play, but by the last update pass. Testing mode_ here
  // keeps the option unchanged should the command still arrive then.
  if (!mode_.playFullScreen) viewOptions_.fitWindow = !viewOptions_.fitWindow;
  fullScreen_->ApplyViewMode();
}

// Sets the value instead of toggling it, because "Whole pixels" and "Fill screen" are two items
// for one option. Choosing the item that is already active changes nothing.
void CPlayerFrame::OnFillScreen(bool fill) {
  if (!mode_.playFullScreen) viewOptions_.fillScreen = fill;
  // The window itself stays as it is.
  if (mode_.windowed()) {
    // Fill screen concerns only the full-screen forms, so in a window just the check marks need to
    // follow. This also restores the mark of an active item that was clicked again, since its
    // group allows none to be checked.
    UpdateCommandStates();
  } else {
    fullScreen_->ApplyViewMode();
  }
}

void CPlayerFrame::OnAspect() {
  if (!mode_.playFullScreen) viewOptions_.aspect = !viewOptions_.aspect;
  fullScreen_->ApplyViewMode();
}

void CPlayerFrame::OnFullScreenScale() {
  // Not changeable during full-screen play, like the other View options. Only the menu follows
  // here; no view mode is applied.
  if (!mode_.playFullScreen) viewOptions_.fullScreenScale = !viewOptions_.fullScreenScale;
  UpdateCommandStates();
}

void CPlayerFrame::OnSaveScreenshot() {
  // The shortcut works without the menu, so the handler tests for a loaded scenario itself.
  if (!play_->loaded()) return;
  const ScreenshotResult result = SaveScreenshot(
      view_->surface(), ScreenshotFolder(), play_->scenarioPath(), QDateTime::currentDateTime());
  // A failure takes the same way as a success, and ShowStatus() moves an error of several lines
  // into a box.
  ShowStatus(result.ok() ? QStringLiteral("Screenshot saved: %1").arg(result.path)
                         : QStringLiteral("Screenshot not saved: %1").arg(result.error));
}

// --- the status line ---

void CPlayerFrame::ShowPauseState() {
  // The line is placed again before each text, because the view may have moved or changed its size
  // since the last one.
  statusLine_->PlaceOver(view_->geometry());
  // When the play is not paused the lasting text is set to an empty string, so this one call
  // serves both the start and the end of a pause.
  statusLine_->SetLasting(play_->paused() ? QStringLiteral("Paused") : QString());
}

void CPlayerFrame::FlashVolume() {
  statusLine_->PlaceOver(view_->geometry());
  // The muted text still names the stored volume, the one that returns after unmuting. Only %1 is
  // replaced; the single % after it stays as the percent sign.
  statusLine_->Flash(play_->muted() ? QStringLiteral("Muted (volume %1 %)").arg(play_->volume())
                                    : QStringLiteral("Volume %1 %").arg(play_->volume()));
}

void CPlayerFrame::ShowStatus(const QString& text) {
  statusLine_->PlaceOver(view_->geometry());
  statusLine_->Flash(text, kStatusMs);
  // A report of several lines (a failure with what it needs) is read in a box of its own.
  if (StatusLine::HasSeveralLines(text)) ShowReport(text);
}

void CPlayerFrame::ShowReport(const QString& text) {
  // Made on the heap because open() returns at once and the box must outlive this function. The
  // window is its parent and would delete it if it were still open at the end.
  auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("WinVELM"), text.trimmed(),
                              QMessageBox::Ok, this);
  // Without this every closed report would remain as a hidden child until the window itself is
  // destroyed.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();  // the play goes on meanwhile
}

}  // namespace velm
