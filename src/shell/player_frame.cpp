// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/player_frame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QMimeData>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>
#include <cstdio>

#include "shell/about_dialog.h"
#include "shell/command_line.h"
#include "shell/full_screen.h"
#include "shell/help_window.h"
#include "shell/key_tracker.h"
#include "shell/open_dialog.h"
#include "shell/picture_view.h"
#include "shell/recent_files.h"
#include "shell/wave_output.h"
#include "shell/window_placement.h"

namespace velm {

namespace {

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
const QString CPlayerFrame::kEmptyHint =
    QStringLiteral("Open a scenario with Ctrl+O, or drop a .QRX file here");

CPlayerFrame::CPlayerFrame(QtHost& host, std::unique_ptr<WaveDevice> device) : host_(host) {
  setWindowTitle(QStringLiteral("WinVELM"));
  setWindowIcon(PlayerIcon());
  setAcceptDrops(true);

  view_ = new PictureView(this);
  view_->onPaint = [this] { play_->Present(); };
  setCentralWidget(view_);
  statusLine_ = new StatusLine(this);
  host_.SetOwner(this);
  // Escape ends a pause, and with it the play, at the script's next look at the key.
  keys_ = std::make_unique<KeyTracker>(*this, host_.keys, [this] {
    if (play_->paused()) play_->EndPause();
  });
  // Inactive means no window of the player has the focus: its own dialogs and the help do
  // not pause the play.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, &CPlayerFrame::OnApplicationState);

  if (!device) device = MakeSoundOutput();
  const PlayerSettings& stored = settings_.stored();
  play_ = std::make_unique<PlayController>(host_, *view_, std::move(device), stored.reduce,
                                           stored.multitask, MakePlayEvents());
  placement_ = std::make_unique<WindowPlacement>(*this, *view_, *play_, viewOptions_, mode_);
  // Caption, system menu, minimise and close; no maximise, no sizing (but with Scale to fit).
  placement_->SetResizable(false);
  fullScreen_ = std::make_unique<FullScreenController>(
      *this, *view_, *placement_, *play_, viewOptions_, mode_, [this] { UpdateCommandStates(); });
  actions_ =
      std::make_unique<PlayerActions>(*this, CommandRows(), [this] { UpdateCommandStates(); });
  recent_ =
      new RecentFiles(actions_->recentMenu(), [this](const QString& path) { LoadAndPlay(path); });
  recording_ = std::make_unique<RecordingControl>(
      *this, *view_, *play_, mode_,
      [this] {
        return RecordingControl::Shape{windowScale(), viewOptions_.aspect};
      },
      [this] { UpdateCommandStates(); }, [this](const QString& text) { ShowStatus(text); });

  ApplySettings(stored);
  view_->setFocus();
  UpdateCommandStates();
}

CPlayerFrame::~CPlayerFrame() {
  play_->StopTicks();
  recording_->Finish();
  view_->onPaint = nullptr;
  play_->ReleaseEngine();  // before the view it presents into
}

PlayEvents CPlayerFrame::MakePlayEvents() {
  PlayEvents events;
  events.stateChanged = [this] { UpdateCommandStates(); };
  events.pauseChanged = [this] { ShowPauseState(); };
  events.fullScreenPlayStarts = [this] { fullScreen_->EnterPlay(); };
  events.fullScreenPlayEnded = [this] {
    fullScreen_->LeavePlay();
    ServePendingClose();
  };
  events.loaded = [this](const QString& path) { recent_->Add(path); };
  events.stepped = [this](int result) {
    recording_->RecordPicture();
    if (stepObserver_) stepObserver_(result);
  };
  events.stopped = [this] { recording_->Stop({}); };
  return events;
}

void CPlayerFrame::ApplySettings(const PlayerSettings& settings) {
  viewOptions_ = settings.view;
  pauseWhenInactive_ = settings.pauseWhenInactive;
  play_->SetOutputLevel(settings.mute, settings.volume);
  recent_->SetFiles(settings.recentFiles);
  placement_->ApplyWindowedGeometry();
  placement_->SetStoredPosition(settings.left, settings.top);
  placement_->PlaceAtStartPosition();
}

void CPlayerFrame::ApplyCommandLine(const PlayerCommandLine& line) {
  if (line.reduce && play_->reduce() == 0) {
    play_->SetReduce(1);
    settings_.SetForThisRun(SettingsBinding::Option::Reduce);
    placement_->ApplyWindowedGeometry();
    placement_->PlaceAtStartPosition();
  }
  if (line.noMultitask && play_->multitask() != 0) {
    play_->SetMultitask(0);
    settings_.SetForThisRun(SettingsBinding::Option::Multitask);
  }
  if (line.scale != 0 && line.scale != viewOptions_.scale) {
    viewOptions_.scale = line.scale;
    settings_.SetForThisRun(SettingsBinding::Option::Scale);
    placement_->ApplyWindowedGeometry();
    placement_->PlaceAtStartPosition();
  }
  if (line.scale != 0 && windowScale() < line.scale) NoteScaleDoesNotFit(line.scale);
  if (line.fullScreen && !mode_.viewFullScreen) fullScreen_->EnterView(false);
  UpdateCommandStates();
}

void CPlayerFrame::NoteScaleDoesNotFit(int asked) {
  const QString note =
      QStringLiteral(
          "Scale %1\u00D7 does not fit on this screen; the window shows the picture at "
          "%2\u00D7.")
          .arg(asked)
          .arg(windowScale());
  std::fprintf(stderr, "winvelm: %s\n", note.toLocal8Bit().constData());
  std::fflush(stderr);
  // Once the window is up, over its picture.
  QMetaObject::invokeMethod(
      this, [this, note] { ShowStatus(note); }, Qt::QueuedConnection);
}

void CPlayerFrame::SaveSettings() {
  std::optional<QPoint> position;
  if (!isMinimized()) position = mode_.viewFullScreen ? placement_->windowedPosition() : pos();
  PlayerSettings now = settings_.stored();
  now.reduce = play_->reduce();
  now.multitask = play_->multitask();
  now.view = viewOptions_;
  now.pauseWhenInactive = pauseWhenInactive_;
  now.mute = play_->muted();
  now.volume = play_->volume();
  now.recentFiles = recent_->files();
  const QString error = settings_.Write(now, position);
  if (error.isEmpty()) return;
  const QString text = QStringLiteral("Settings not saved: %1").arg(error);
  std::fprintf(stderr, "winvelm: %s\n", qPrintable(text));
  ShowStatus(text);
}

int CPlayerFrame::windowScale() const { return placement_->windowScale(); }

bool CPlayerFrame::ScaleFits(int scale) const { return placement_->ScaleFits(scale); }

QAction* CPlayerFrame::scaleAction(int scale) const {
  return action(static_cast<MenuCommand>(static_cast<int>(MenuCommand::Scale1) + scale - 1));
}

HelpWindow* CPlayerFrame::helpWindow() const { return help_.data(); }
bool CPlayerFrame::centringPending() const { return placement_->centringPending(); }

void CPlayerFrame::ShowWhatIsLoaded() {
  const bool loaded = play_ && play_->loaded();
  const QString title =
      loaded ? QStringLiteral("%1 \u2014 WinVELM").arg(QFileInfo(play_->scenarioPath()).fileName())
             : QStringLiteral("WinVELM");
  if (windowTitle() != title) setWindowTitle(title);
  if (view_ != nullptr) view_->SetHint(loaded ? QString() : kEmptyHint);
}

// --- opening ---

void CPlayerFrame::LoadAndPlay(const QString& path) {
  if (play_->LoadAndPlay(path)) ServePendingClose();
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
    ScenarioOpenDialog dialog(parent, QString(), request.folder, request.filter);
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

void CPlayerFrame::ServePendingClose() {
  if (!closePending_) return;
  closePending_ = false;
  close();
}

void CPlayerFrame::closeEvent(QCloseEvent* event) {
  if (play_->busy()) {
    closePending_ = true;  // served when the engine returns
    // Full-screen play ends as Escape ends it, at the script's next look at the key.
    if (play_->blockingPlay()) {
      play_->EndPause();
      host_.keys.Tap(Key::Escape);
    }
    event->ignore();
    return;
  }
  play_->EndPause();
  placement_->StopCentring();
  play_->Halt();
  recording_->Stop({});
  play_->ReleaseEngine();
  if (help_) help_->close();
  SaveSettings();
  event->accept();
}

// --- the window system's events ---

void CPlayerFrame::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The window frame's size is known once the window is shown: centre with it.
  placement_->Shown();
}

void CPlayerFrame::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  statusLine_->PlaceOver(view_->geometry());
}

void CPlayerFrame::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && fullScreen_) fullScreen_->WindowStateChanged();
}

void CPlayerFrame::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  if (placement_) placement_->Moved();
}

// A drop is a copy: the source keeps its file.
void CPlayerFrame::dragEnterEvent(QDragEnterEvent* event) {
  if (!play_->busy() && !FirstLocalFile(event->mimeData()).isEmpty() &&
      (event->possibleActions() & Qt::CopyAction)) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  }
}

void CPlayerFrame::dropEvent(QDropEvent* event) {
  const QString path = FirstLocalFile(event->mimeData());
  if (path.isEmpty() || play_->busy() || !(event->possibleActions() & Qt::CopyAction)) return;
  event->setDropAction(Qt::CopyAction);
  event->accept();
  // The drop is finished first, so that the source does not wait on the load (and on its
  // message box, when the file does not load).
  QMetaObject::invokeMethod(
      this, [this, path] { LoadAndPlay(path); }, Qt::QueuedConnection);
}

void CPlayerFrame::OnApplicationState(Qt::ApplicationState state) {
  if (state == Qt::ApplicationActive) {
    if (play_->inactivePause()) play_->SetPause(play_->userPause(), false);
  } else if (pauseWhenInactive_ && play_->playing()) {
    play_->SetPause(play_->userPause(), true);
  }
}

}  // namespace velm
