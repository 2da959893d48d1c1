// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/player_frame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include "shell/about_dialog.h"
#include "shell/command_line.h"
#include "shell/help_window.h"
#include "shell/picture_view.h"
#include "shell/player_settings.h"
#include "shell/recent_files.h"
#include "shell/status_line.h"
#include "shell/video_recorder.h"
#include "shell/wave_output.h"

namespace velm {

namespace {

constexpr int kVolumeStep = 10;
// After centring, how often and how long to look for the frame size that the window
// manager reports.
constexpr int kCentringCheckMs = 20;
constexpr int kCentringChecks = 50;
// When the caption's height is not known yet (no window manager has framed the window).
constexpr int kAssumedCaptionHeight = 20;

// Only the first dropped file counts.
QString FirstLocalFile(const QMimeData* data) {
  if (data == nullptr || data->urls().isEmpty()) return {};
  const QUrl first = data->urls().constFirst();
  return first.isLocalFile() ? first.toLocalFile() : QString();
}

QIcon PlayerIcon() {
  QIcon icon;
  for (int size : {16, 32, 48, 64, 128, 256}) {
    icon.addFile(QStringLiteral(":/icons/winvelm-%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

}  // namespace

const QString CPlayerFrame::kFileFilter = QStringLiteral("VELM's .QRX type (*.qrx *.QRX)");

class CPlayerFrame::EngineCall {
 public:
  explicit EngineCall(CPlayerFrame& frame) : frame_(frame) {
    if (frame_.engineCalls_++ == 0) frame_.view_->SetPaintHandlerBlocked(true);
  }
  ~EngineCall() {
    if (--frame_.engineCalls_ == 0) frame_.view_->SetPaintHandlerBlocked(false);
  }
  EngineCall(const EngineCall&) = delete;
  EngineCall& operator=(const EngineCall&) = delete;

 private:
  CPlayerFrame& frame_;
};

CPlayerFrame::CPlayerFrame(QtHost& host, std::unique_ptr<WaveDevice> device) : host_(host) {
  setWindowTitle(QStringLiteral("WinVELM"));
  setWindowIcon(PlayerIcon());
  // Caption, system menu, minimise and close; no maximise, no sizing.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setAcceptDrops(true);

  view_ = new PictureView(this);
  view_->onPaint = [this] { OnPaint(); };
  setCentralWidget(view_);
  statusLine_ = new StatusLine(this);
  host_.SetOwner(this);
  qApp->installEventFilter(this);
  // Inactive means no window of the player has the focus: its own dialogs and the help do
  // not pause the play.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, &CPlayerFrame::OnApplicationState);
  CreateMenus();

  settings_ = ReadSettings(SettingsFilePath());
  reduce_ = settings_.reduce;
  multitask_ = settings_.multitask;
  viewOptions_ = settings_.view;
  pauseWhenInactive_ = settings_.pauseWhenInactive;
  muted_ = settings_.mute;
  volume_ = settings_.volume;
  recent_->SetFiles(settings_.recentFiles);
  ApplyWindowedGeometry();
  storedLeft_ = settings_.left;
  storedTop_ = settings_.top;
  PlaceAtStartPosition();

  driveTimer_.setTimerType(Qt::PreciseTimer);
  driveTimer_.setInterval(kDriveTimerMs);
  connect(&driveTimer_, &QTimer::timeout, this, &CPlayerFrame::OnTimer);
  centring_.setInterval(kCentringCheckMs);
  connect(&centring_, &QTimer::timeout, this, &CPlayerFrame::CentreAgainIfTheFrameChanged);

  if (!device) device = MakeSoundOutput();
  const auto reduced = static_cast<int16_t>(reduce_ != 0 ? 1 : 0);
  engine_ = std::make_unique<CScenarioEngine>(*view_, reduced, host_, std::move(device));
  ApplyOutputLevel();
  view_->setFocus();
  UpdateCommandStates();
}

CPlayerFrame::~CPlayerFrame() {
  driveTimer_.stop();
  StopRecording({});
  recorder_.reset();  // completes the file
  engine_.reset();    // before the view it presents into
}

HelpWindow* CPlayerFrame::helpWindow() const { return help_.data(); }

void CPlayerFrame::CreateMenus() {
  fileMenu_ = menuBar()->addMenu(QStringLiteral("&File"));
  openAction_ = fileMenu_->addAction(QStringLiteral("&Open"), this, &CPlayerFrame::OnFileOpen);
  recentMenu_ = fileMenu_->addMenu(QStringLiteral("R&ecent files"));
  recent_ = new RecentFiles(recentMenu_, [this](const QString& path) { LoadAndPlay(path); });
  playAction_ = fileMenu_->addAction(QStringLiteral("&Play"), this, &CPlayerFrame::OnPlay);
  stopAction_ = fileMenu_->addAction(QStringLiteral("&Stop"), this, &CPlayerFrame::OnStop);
  pauseAction_ = fileMenu_->addAction(QStringLiteral("P&ause"), this, &CPlayerFrame::OnPause);
  nextFrameAction_ =
      fileMenu_->addAction(QStringLiteral("Next &frame"), this, &CPlayerFrame::OnNextFrame);
  fileMenu_->addSeparator();
  exitAction_ = fileMenu_->addAction(QStringLiteral("e&Xit"), this, &CPlayerFrame::OnExit);

  optionsMenu_ = menuBar()->addMenu(QStringLiteral("&Options"));
  reduceAction_ = optionsMenu_->addAction(QStringLiteral("&Reduce"), this, &CPlayerFrame::OnReduce);
  multitaskAction_ =
      optionsMenu_->addAction(QStringLiteral("&Multitask"), this, &CPlayerFrame::OnMultitask);
  reduceAction_->setCheckable(true);
  multitaskAction_->setCheckable(true);
  optionsMenu_->addSeparator();
  pauseInactiveAction_ = optionsMenu_->addAction(QStringLiteral("Pause when &inactive"), this,
                                                 &CPlayerFrame::OnPauseWhenInactive);
  pauseInactiveAction_->setCheckable(true);
  optionsMenu_->addSeparator();
  muteAction_ = optionsMenu_->addAction(QStringLiteral("Mu&te"), this, &CPlayerFrame::OnMute);
  muteAction_->setCheckable(true);
  volumeUpAction_ = optionsMenu_->addAction(QStringLiteral("Volume &up"), this,
                                            [this] { OnVolumeStep(kVolumeStep); });
  volumeDownAction_ = optionsMenu_->addAction(QStringLiteral("Volume &down"), this,
                                              [this] { OnVolumeStep(-kVolumeStep); });

  helpMenu_ = menuBar()->addMenu(QStringLiteral("&Help"));
  helpIndexAction_ =
      helpMenu_->addAction(QStringLiteral("Help &index\tF1"), this, &CPlayerFrame::OnHelpIndex);
  helpIndexAction_->setShortcut(QKeySequence(Qt::Key_F1));
  addAction(helpIndexAction_);
  helpMenu_->addSeparator();
  aboutAction_ = helpMenu_->addAction(QStringLiteral("&About"), this, &CPlayerFrame::OnAbout);
  CreateViewMenu();

  connect(fileMenu_, &QMenu::aboutToShow, this, [this] {
    OnUpdatePlay(playAction_);
    OnUpdateStop(stopAction_);
  });
  connect(optionsMenu_, &QMenu::aboutToShow, this, [this] {
    OnUpdateReduce(reduceAction_);
    OnUpdateMultitask(multitaskAction_);
  });
  CreatePlayerActions();
  CreateRecordAction();
}

// The usual shortcuts. None takes Space, Enter or Escape: those belong to the scenario.
void CPlayerFrame::CreatePlayerActions() {
  openAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  exitAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  playAction_->setShortcut(QKeySequence(Qt::Key_F5));
  stopAction_->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F5));
  pauseAction_->setShortcuts({QKeySequence(Qt::Key_Pause), QKeySequence(Qt::CTRL | Qt::Key_P)});
  pauseAction_->setCheckable(true);
  nextFrameAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
  muteAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
  volumeUpAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Up));
  volumeDownAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Down));
  // The window itself holds them too, so that they work while the menu bar is hidden.
  for (QAction* action : {openAction_, exitAction_, playAction_, stopAction_, pauseAction_,
                          nextFrameAction_, muteAction_, volumeUpAction_, volumeDownAction_}) {
    action->setShortcutContext(Qt::WindowShortcut);
    addAction(action);
  }
}

// --- command-update rules ---

void CPlayerFrame::OnUpdatePlay(QAction* action) const {
  action->setEnabled(playing_ == 0 && loaded_ != 0);
}

void CPlayerFrame::OnUpdateStop(QAction* action) const { action->setEnabled(playing_ != 0); }

void CPlayerFrame::OnUpdateReduce(QAction* action) const { action->setChecked(reduce_ != 0); }

void CPlayerFrame::OnUpdateMultitask(QAction* action) const { action->setChecked(multitask_ != 0); }

void CPlayerFrame::UpdateCommandStates() {
  OnUpdatePlay(playAction_);
  OnUpdateStop(stopAction_);
  OnUpdateReduce(reduceAction_);
  OnUpdateMultitask(multitaskAction_);
  pauseAction_->setEnabled(playing_ != 0);
  pauseAction_->setChecked(userPause_);
  nextFrameAction_->setEnabled(playing_ != 0 && paused());
  pauseInactiveAction_->setChecked(pauseWhenInactive_);
  muteAction_->setChecked(muted_);
  volumeUpAction_->setEnabled(volume_ < kFullVolume);
  volumeDownAction_->setEnabled(volume_ > 0);
  // Without its menu (full-screen play) the window takes no commands, F1 included; only
  // pausing and the sound keys go on working there.
  const bool reachable = !fullScreen_;
  for (QAction* always : {openAction_, exitAction_, reduceAction_, multitaskAction_,
                          helpIndexAction_, aboutAction_, pauseInactiveAction_}) {
    always->setEnabled(reachable);
  }
  recentMenu_->setEnabled(reachable);
  if (!reachable) {
    playAction_->setEnabled(false);
    stopAction_->setEnabled(false);
  }
  if (recordAction_ != nullptr) OnUpdateRecord(recordAction_);
  OnUpdateViewMenu();
}

void CPlayerFrame::ApplyCommandLine(const PlayerCommandLine& line) {
  if (line.reduce && reduce_ == 0) {
    reduce_ = 1;
    reduceFromCommandLine_ = true;
    if (engine_) engine_->SetReduced(1);
    ApplyWindowedGeometry();
    PlaceAtStartPosition();
  }
  if (line.noMultitask && multitask_ != 0) {
    multitask_ = 0;
    multitaskFromCommandLine_ = true;
  }
  ApplyViewCommandLine(line);
  UpdateCommandStates();
}

// --- opening and playing ---

void CPlayerFrame::LoadAndPlay(const QString& path) {
  if (!engine_ || engineCalls_ > 0 || blockingPlay_) return;
  EndPause();
  if (playing_ != 0) StopDriveTimer();
  int result = 0;
  {
    EngineCall call(*this);
    result = engine_->Load(QFile::encodeName(path).toStdString());
  }
  loaded_ = result != 0 ? 1 : 0;
  scenarioPath_ = loaded_ != 0 ? path : QString();
  if (loaded_ != 0) {
    recent_->Add(path);
  } else {
    // The previous scenario is gone: the window shows the black background only.
    view_->Invalidate(true);
  }
  UpdateCommandStates();
  if (loaded_ != 0) OnPlay();
  if (closePending_) {
    closePending_ = false;
    close();
  }
}

void CPlayerFrame::OnFileOpen() {
  FileDialogRequest request;
  request.filter = kFileFilter;
  request.folder = recent_->LastFolder();
  request.name = QStringLiteral("*.QRX");
  request.defaultSuffix = QStringLiteral("QRX");
  const QString path = fileDialog_(this, request);
  if (path.isEmpty()) return;
  LoadAndPlay(path);
}

QString CPlayerFrame::DefaultFileDialog(QWidget* parent, const FileDialogRequest& request) {
  // The toolkit's own dialog keeps its last folder and sizes in a settings file of its own;
  // the player writes no file besides its settings, so that file lives in a temporary
  // folder for as long as the dialog does. (The player itself uses no QSettings.)
  QTemporaryDir dialogState;
  for (const QSettings::Format format : {QSettings::IniFormat, QSettings::NativeFormat}) {
    QSettings::setPath(format, QSettings::UserScope, dialogState.path());
  }
  QString chosen;
  {
    QFileDialog dialog(parent, QString(), request.folder, request.filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setDefaultSuffix(request.defaultSuffix);
    if (!request.name.isEmpty()) dialog.selectFile(request.name);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
      chosen = dialog.selectedFiles().constFirst();
    }
  }
  return chosen;
}

void CPlayerFrame::OnPlay() {
  if (playing_ != 0 || !engine_ || engineCalls_ > 0) return;
  EndPause();
  if (multitask_ == 0) FullScreenSwitch();
  {
    EngineCall call(*this);
    engine_->Reset();
  }
  // Taps made before the play do not count in it; keys held down still do.
  host_.keys.ForgetTaps();
  driveTimer_.start();
  playing_ = 1;
  activateWindow();
  view_->Invalidate(true);
  UpdateCommandStates();
}

void CPlayerFrame::OnStop() {
  if (blockingPlay_) return;
  EndPause();
  StopDriveTimer();
  if (engine_) engine_->StopSound();
}

void CPlayerFrame::StopDriveTimer() {
  driveTimer_.stop();
  playing_ = 0;
  StopRecording({});
  UpdateCommandStates();
}

// --- the drive loop ---

void CPlayerFrame::OnTimer() {
  // Ticks that a nested event loop delivers while the engine is busy wait for the next one.
  if (!engine_ || playing_ == 0 || engineCalls_ > 0 || blockingPlay_ || paused()) return;
  if (multitask_ == 0) {
    RunBlockingPlay();
    return;
  }
  // A paint that is due runs before the next step, as the window system would order them.
  view_->RunPendingPaint();
  if (RunOneStep() == 0) StopDriveTimer();
}

int CPlayerFrame::RunOneStep() {
  int result = 0;
  {
    EngineCall call(*this);
    result = engine_->Step();
  }
  RecordPicture();
  if (stepObserver_) stepObserver_(result);
  return result;
}

// Full-screen play calls Step once in every millisecond of the clock, as long as it returns
// 1. Nothing that a step looks at (the clock, a sound's position, the keys) can change
// within a millisecond, so the loop sleeps until the next one and lets window events in
// meanwhile: key state, repaints, a close request (it ends the play as Escape would).
// It never re-enters itself: commands are disabled and timer ticks are passed over.
void CPlayerFrame::RunBlockingPlay() {
  blockingPlay_ = true;
  driveTimer_.stop();
  view_->RunPendingPaint();
  PlayerClock& clock = host_.clock();
  for (;;) {
    if (paused() && framesToRun_ == 0) {
      clock.WaitForEvents();
      continue;
    }
    if (framesToRun_ > 0) --framesToRun_;
    const int64_t calledAt = clock.NowMs();
    if (RunOneStep() == 0) break;
    if (!paused()) clock.WaitUntil(calledAt + 1);
  }
  blockingPlay_ = false;
  framesToRun_ = 0;
  playing_ = 0;
  EndPause();  // a Next frame may have ended the play while paused
  StopRecording({});
  ReturnToWindowed();
  if (closePending_) {
    closePending_ = false;
    close();
  }
}

void CPlayerFrame::OnPaint() {
  if (engine_) Present(*engine_);
}

// --- geometry ---

void CPlayerFrame::ApplyWindowedGeometry() {
  const int scale = windowScale();
  view_->SetViewMode({PictureSize(), false, false, scale, viewOptions_.aspect});
  view_->setFixedSize(MagnifiedSize(PictureSize(), scale, viewOptions_.aspect));
  menuBar()->show();
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  adjustSize();
  setFixedSize(sizeHint());
}

void CPlayerFrame::PlaceAtStartPosition() {
  const QPoint centred = CentredPosition();
  const QPoint stored(storedLeft_.value_or(centred.x()), storedTop_.value_or(centred.y()));
  // A stored position from which no part of the caption could be reached (another screen
  // layout, a hand-edited file) would lose the window: centre it instead.
  if ((!storedLeft_ && !storedTop_) || !CaptionOnSomeScreen(stored)) {
    CentreWindow();
  } else {
    move(stored);
  }
}

bool CPlayerFrame::CaptionOnSomeScreen(QPoint topLeft) const {
  const int caption = geometry().top() - frameGeometry().top();
  const QRect strip(topLeft,
                    QSize(frameGeometry().width(), caption > 0 ? caption : kAssumedCaptionHeight));
  for (const QScreen* each : QGuiApplication::screens()) {
    if (each->geometry().intersects(strip)) return true;
  }
  return false;
}

void CPlayerFrame::CentreWindow() {
  move(CentredPosition());
  // A window manager frames the window after it is shown and tells the frame's size only
  // then; centre again with that size when it comes.
  centredFrameSize_ = frameGeometry().size() - size();
  centringChecksLeft_ = kCentringChecks;
  centring_.start();
}

void CPlayerFrame::CentreAgainIfTheFrameChanged() {
  // Only the frame's own edges count: a window state of its own (full screen, minimised)
  // ends the centring.
  if (--centringChecksLeft_ <= 0 || fullScreen_ || windowState() != Qt::WindowNoState) {
    centring_.stop();
    return;
  }
  const QSize edges = frameGeometry().size() - size();
  if (!isVisible() || edges == centredFrameSize_) return;
  centredFrameSize_ = edges;
  move(CentredPosition());
}

void CPlayerFrame::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The window frame's size is known once the window is shown: centre with it.
  if (!shownBefore_ && !fullScreen_) PlaceAtStartPosition();
  shownBefore_ = true;
}

void CPlayerFrame::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  statusLine_->PlaceOver(view_->geometry());
}

QPoint CPlayerFrame::CentredPosition() const {
  const QScreen* target = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
  const QRect area = target != nullptr ? target->geometry() : QRect(0, 0, 640, 480);
  const QSize frame = frameGeometry().size();
  return {area.x() + (area.width() - frame.width()) / 2,
          area.y() + (area.height() - frame.height()) / 2};
}

void CPlayerFrame::FullScreenSwitch() {
  fullScreen_ = true;
  centring_.stop();
  menuBar()->hide();
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  view_->setMinimumSize(0, 0);
  view_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  // Cover the screen first: without a window manager nobody acts on the full-screen state.
  if (const QScreen* target = screen()) setGeometry(target->geometry());
  view_->SetViewMode(FullScreenPlayMode());
  requestedFullScreen_ = true;
  showFullScreen();
  view_->Invalidate(true);
  UpdateCommandStates();
}

void CPlayerFrame::ReturnToWindowed() {
  fullScreen_ = false;
  if (viewFullScreen_) {
    // Back to the full-screen view that play started from.
    view_->SetViewMode(FullScreenViewMode());
    view_->Invalidate(true);
    UpdateCommandStates();
    return;
  }
  requestedFullScreen_ = false;
  showNormal();
  ApplyWindowedGeometry();
  CentreWindow();
  view_->Invalidate(true);
  UpdateCommandStates();
}

// --- options ---

void CPlayerFrame::OnReduce() {
  reduce_ = reduce_ == 0 ? 1 : 0;
  reduceFromCommandLine_ = false;
  if (engine_) engine_->SetReduced(static_cast<int16_t>(reduce_));
  UpdateCommandStates();
  if (fullScreen_) return;  // the window is resized when full-screen play ends
  if (viewFullScreen_) {
    view_->SetViewMode(FullScreenViewMode());
    view_->Invalidate(true);
    return;
  }
  ApplyWindowedGeometry();
  CentreWindow();
  view_->Invalidate(true);
}

void CPlayerFrame::OnMultitask() {
  multitask_ = multitask_ == 0 ? 1 : 0;
  multitaskFromCommandLine_ = false;
  UpdateCommandStates();
  if (multitask_ == 0 && playing_ != 0) FullScreenSwitch();
}

// --- help, about, exit, close ---

void CPlayerFrame::OnHelpIndex() {
  if (!help_) help_ = new HelpWindow(this);
  help_->ShowContents();
}

void CPlayerFrame::OnAbout() {
  CAboutDialog about(this);
  about.exec();
}

void CPlayerFrame::OnExit() {
  // The same path as a close from the window system, once the current event is done.
  QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void CPlayerFrame::closeEvent(QCloseEvent* event) {
  if (engineCalls_ > 0 || blockingPlay_) {
    closePending_ = true;  // served when the engine returns
    // Full-screen play ends as Escape ends it, at the script's next look at the key.
    if (blockingPlay_) {
      EndPause();
      host_.keys.Tap(Key::Escape);
    }
    event->ignore();
    return;
  }
  EndPause();
  centring_.stop();
  driveTimer_.stop();
  playing_ = 0;
  StopRecording({});
  engine_.reset();
  if (help_) help_->close();
  SaveSettings();
  event->accept();
}

void CPlayerFrame::SaveSettings() {
  std::optional<QPoint> position;
  if (!isMinimized()) position = viewFullScreen_ ? windowedPosition_ : pos();
  PlayerSettings now = settings_;
  now.reduce = reduceFromCommandLine_ ? settings_.reduce : reduce_;
  now.multitask = multitaskFromCommandLine_ ? settings_.multitask : multitask_;
  now.view = viewOptions_;
  if (scaleFromCommandLine_) now.view.scale = settings_.view.scale;
  now.pauseWhenInactive = pauseWhenInactive_;
  now.mute = muted_;
  now.volume = volume_;
  now.recentFiles = recent_->files();
  WriteSettings(SettingsFilePath(), now, position);
}

// --- drops and keys ---

// A drop is a copy: the source keeps its file.
void CPlayerFrame::dragEnterEvent(QDragEnterEvent* event) {
  if (!blockingPlay_ && engineCalls_ == 0 && !FirstLocalFile(event->mimeData()).isEmpty() &&
      (event->possibleActions() & Qt::CopyAction)) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  }
}

void CPlayerFrame::dropEvent(QDropEvent* event) {
  const QString path = FirstLocalFile(event->mimeData());
  if (path.isEmpty() || blockingPlay_ || engineCalls_ > 0 ||
      !(event->possibleActions() & Qt::CopyAction)) {
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
  // The drop is finished first, so that the source does not wait on the load (and on its
  // message box, when the file does not load).
  QMetaObject::invokeMethod(
      this, [this, path] { LoadAndPlay(path); }, Qt::QueuedConnection);
}

bool CPlayerFrame::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
    if (watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == this) {
      TrackKey(event);
    }
  } else if (event->type() == QEvent::WindowDeactivate && watched == this) {
    host_.keys.Clear();
  }
  return QMainWindow::eventFilter(watched, event);
}

void CPlayerFrame::OnApplicationState(Qt::ApplicationState state) {
  if (state == Qt::ApplicationActive) {
    if (inactivePause_) SetPause(userPause_, false);
  } else if (pauseWhenInactive_ && playing_ != 0) {
    SetPause(userPause_, true);
  }
}

void CPlayerFrame::TrackKey(QEvent* event) {
  const auto* keyEvent = static_cast<QKeyEvent*>(event);
  const std::optional<Key> key = ScriptKeyFor(keyEvent->key());
  if (!key) return;
  if (event->type() == QEvent::KeyPress) {
    host_.keys.Press(*key, keyEvent->isAutoRepeat());
    // Escape ends a pause, and with it the play, at the script's next look at the key.
    if (*key == Key::Escape && paused()) EndPause();
  } else if (!keyEvent->isAutoRepeat()) {
    host_.keys.Release(*key);
  }
}

}  // namespace velm
