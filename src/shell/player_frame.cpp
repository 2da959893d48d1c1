#include "shell/player_frame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QUrl>

#include "shell/about_dialog.h"
#include "shell/command_line.h"
#include "shell/help_window.h"
#include "shell/picture_view.h"
#include "shell/player_settings.h"
#include "shell/wave_output.h"

namespace velm {

namespace {

constexpr int kDriveTimerMs = 10;
// With Multitask off the steps run back to back; window events get through this often.
constexpr qint64 kBlockingSliceMs = 10;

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
  host_.SetOwner(this);
  qApp->installEventFilter(this);
  CreateMenus();

  settings_ = ReadSettings(SettingsFilePath());
  reduce_ = settings_.reduce;
  multitask_ = settings_.multitask;
  viewOptions_ = settings_.view;
  ApplyWindowedGeometry();
  storedLeft_ = settings_.left;
  storedTop_ = settings_.top;
  PlaceAtStartPosition();

  driveTimer_.setTimerType(Qt::PreciseTimer);
  driveTimer_.setInterval(kDriveTimerMs);
  connect(&driveTimer_, &QTimer::timeout, this, &CPlayerFrame::OnTimer);

  if (!device) device = MakeSoundOutput();
  const auto reduced = static_cast<int16_t>(reduce_ != 0 ? 1 : 0);
  engine_ = std::make_unique<CScenarioEngine>(*view_, reduced, host_, std::move(device));
  view_->setFocus();
  UpdateCommandStates();
}

CPlayerFrame::~CPlayerFrame() {
  driveTimer_.stop();
  engine_.reset();  // before the view it presents into
}

HelpWindow* CPlayerFrame::helpWindow() const { return help_.data(); }

void CPlayerFrame::CreateMenus() {
  fileMenu_ = menuBar()->addMenu(QStringLiteral("&File"));
  openAction_ = fileMenu_->addAction(QStringLiteral("&Open"), this, &CPlayerFrame::OnFileOpen);
  playAction_ = fileMenu_->addAction(QStringLiteral("&Play"), this, &CPlayerFrame::OnPlay);
  stopAction_ = fileMenu_->addAction(QStringLiteral("&Stop"), this, &CPlayerFrame::OnStop);
  fileMenu_->addSeparator();
  exitAction_ = fileMenu_->addAction(QStringLiteral("e&Xit"), this, &CPlayerFrame::OnExit);

  optionsMenu_ = menuBar()->addMenu(QStringLiteral("&Options"));
  reduceAction_ = optionsMenu_->addAction(QStringLiteral("&Reduce"), this, &CPlayerFrame::OnReduce);
  multitaskAction_ =
      optionsMenu_->addAction(QStringLiteral("&Multitask"), this, &CPlayerFrame::OnMultitask);
  reduceAction_->setCheckable(true);
  multitaskAction_->setCheckable(true);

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
  // Without its menu (full-screen play) the window takes no commands, F1 included.
  const bool reachable = !fullScreen_;
  for (QAction* always : {openAction_, exitAction_, reduceAction_, multitaskAction_,
                          helpIndexAction_, aboutAction_}) {
    always->setEnabled(reachable);
  }
  if (!reachable) {
    playAction_->setEnabled(false);
    stopAction_->setEnabled(false);
  }
  OnUpdateViewMenu();
}

void CPlayerFrame::ApplyCommandLine(const PlayerCommandLine& line) {
  if (line.reduce && reduce_ == 0) {
    reduce_ = 1;
    reduceFromCommandLine_ = true;
    if (engine_) engine_->reduced = 1;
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
  if (playing_ != 0) StopDriveTimer();
  int result = 0;
  {
    EngineCall call(*this);
    result = engine_->Load(QFile::encodeName(path).toStdString());
  }
  loaded_ = result != 0 ? 1 : 0;
  scenarioPath_ = loaded_ != 0 ? path : QString();
  UpdateCommandStates();
  if (loaded_ != 0) OnPlay();
  if (closePending_) {
    closePending_ = false;
    close();
  }
}

void CPlayerFrame::OnFileOpen() {
  const QString path = fileDialog_(this, kFileFilter);
  if (path.isEmpty()) return;
  LoadAndPlay(path);
}

QString CPlayerFrame::DefaultFileDialog(QWidget* parent, const QString& filter) {
  return QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
}

void CPlayerFrame::OnPlay() {
  if (playing_ != 0 || !engine_ || engineCalls_ > 0) return;
  if (multitask_ == 0) FullScreenSwitch();
  {
    EngineCall call(*this);
    engine_->Reset();
  }
  driveTimer_.start();
  playing_ = 1;
  activateWindow();
  view_->Invalidate(true);
  UpdateCommandStates();
}

void CPlayerFrame::OnStop() {
  if (blockingPlay_) return;
  StopDriveTimer();
  if (engine_) engine_->StopSound();
}

void CPlayerFrame::StopDriveTimer() {
  driveTimer_.stop();
  playing_ = 0;
  UpdateCommandStates();
}

// --- the drive loop ---

void CPlayerFrame::OnTimer() {
  // Ticks that a nested event loop delivers while the engine is busy wait for the next one.
  if (!engine_ || playing_ == 0 || engineCalls_ > 0 || blockingPlay_) return;
  if (multitask_ == 0) {
    RunBlockingPlay();
    return;
  }
  // A paint that is due runs before the next step, as the window system would order them.
  view_->RunPendingPaint();
  int result = 0;
  {
    EngineCall call(*this);
    result = engine_->Step();
  }
  if (result == 0) StopDriveTimer();
}

void CPlayerFrame::RunBlockingPlay() {
  blockingPlay_ = true;
  driveTimer_.stop();
  view_->RunPendingPaint();
  QElapsedTimer slice;
  for (;;) {
    int result = 1;
    slice.start();
    {
      EngineCall call(*this);
      while (result == 1 && !slice.hasExpired(kBlockingSliceMs)) result = engine_->Step();
    }
    if (result == 0) break;
    // Key events, repaints and resizes; commands are disabled and a close waits.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  blockingPlay_ = false;
  playing_ = 0;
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
  move(storedLeft_.value_or(centred.x()), storedTop_.value_or(centred.y()));
}

void CPlayerFrame::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The window frame's size is known once the window is shown: centre with it.
  if (!shownBefore_ && !fullScreen_) PlaceAtStartPosition();
  shownBefore_ = true;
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
  move(CentredPosition());
  view_->Invalidate(true);
  UpdateCommandStates();
}

// --- options ---

void CPlayerFrame::OnReduce() {
  reduce_ = reduce_ == 0 ? 1 : 0;
  reduceFromCommandLine_ = false;
  if (engine_) engine_->reduced = static_cast<int16_t>(reduce_);
  UpdateCommandStates();
  if (fullScreen_) return;  // the window is resized when full-screen play ends
  if (viewFullScreen_) {
    view_->SetViewMode(FullScreenViewMode());
    view_->Invalidate(true);
    return;
  }
  ApplyWindowedGeometry();
  move(CentredPosition());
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
    event->ignore();
    return;
  }
  driveTimer_.stop();
  playing_ = 0;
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
  WriteSettings(SettingsFilePath(), now, position);
}

// --- drops and keys ---

void CPlayerFrame::dragEnterEvent(QDragEnterEvent* event) {
  if (!blockingPlay_ && engineCalls_ == 0 && !FirstLocalFile(event->mimeData()).isEmpty()) {
    event->acceptProposedAction();
  }
}

void CPlayerFrame::dropEvent(QDropEvent* event) {
  const QString path = FirstLocalFile(event->mimeData());
  if (path.isEmpty() || blockingPlay_ || engineCalls_ > 0) return;
  event->acceptProposedAction();
  LoadAndPlay(path);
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

void CPlayerFrame::TrackKey(QEvent* event) {
  const auto* keyEvent = static_cast<QKeyEvent*>(event);
  const std::optional<Key> key = ScriptKeyFor(keyEvent->key());
  if (!key) return;
  if (event->type() == QEvent::KeyPress) {
    host_.keys.Press(*key);
  } else if (!keyEvent->isAutoRepeat()) {
    host_.keys.Release(*key);
  }
}

}  // namespace velm
