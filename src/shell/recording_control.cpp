// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/recording_control.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QStandardPaths>
#include <algorithm>

#include "media/video_encoder.h"
#include "shell/picture_view.h"
#include "shell/play_controller.h"
#include "shell/video_name.h"
#include "shell/video_recorder.h"
#include "shell/view_layout.h"
#include "shell/window_mode.h"

namespace velm {

namespace {

// Takes a video recording from the save dialog to the finished file. Toggle asks for a path with
// the play paused; Begin then starts the recorder and taps the wave device for sound, while
// RecordPicture hands over the surface at each call. A recording from the start waits in pending_
// until the reloaded play brings its first picture. Stop ends the sound and the recorder, and the
// recorder's completion callback is queued back to the window, where Ended shows the outcome.
constexpr int kRecordingStatusMs = 250;

// Whole seconds, rounded down: 125900 ms is 125 s and gives "2:05". Minutes do not roll over into
// hours, so 3600000 ms gives "60:00".
QString ElapsedText(uint32_t ms) {
  const uint32_t seconds = ms / 1000;
  return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

RecordingControl::RecordingControl(QWidget& window, PictureView& view, PlayController& play,
                                   const WindowMode& mode, std::function<Shape()> shown,
                                   std::function<void()> changed,
                                   std::function<void(const QString&)> showStatus)
    : window_(window),
      view_(view),
      play_(play),
      mode_(mode),
      shown_(std::move(shown)),
      changed_(std::move(changed)),
      showStatus_(std::move(showStatus)),
      recorder_(std::make_unique<VideoRecorder>()) {
  line_ = new QLabel(&window_);
  line_->setObjectName(QStringLiteral("recordingLine"));
  line_->setStyleSheet(QStringLiteral(
      "QLabel { background: rgba(0, 0, 0, 160); color: #ff5050; padding: 2px 6px; }"));
  line_->hide();
  status_.setInterval(kRecordingStatusMs);
  QObject::connect(&status_, &QTimer::timeout, &status_, [this] { ShowTime(); });
  // The size offered is worked out when the dialog opens, from the surface and shape of that
  // moment, with the scale capped at kMaxVideoScale. SetDialog replaces this whole function.
  dialog_ = [this](QWidget* parent, const QString& suggested) {
    const Shape shape = shown_();
    const Surface& surface = view_.surface();
    const QSize size = MagnifiedSize(QSize(surface.width(), surface.height()),
                                     std::min(shape.scale, kMaxVideoScale), shape.aspect);
    return DefaultDialog(parent, suggested,
                         QStringLiteral("%1 \u00D7 %2").arg(size.width()).arg(size.height()));
  };
}

RecordingControl::~RecordingControl() = default;

QString RecordingControl::VideoFolder() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation))
      .filePath(QStringLiteral("WinVELM"));
}

QString RecordingControl::SuggestedPath(const QString& scenario, const QDateTime& when) {
  // Only the last extension goes: "demo.v2.QRX" suggests a name that begins with "demo.v2-".
  const QString base =
      scenario.isEmpty() ? QStringLiteral("WinVELM") : QFileInfo(scenario).completeBaseName();
  return QDir(VideoFolder())
      .filePath(base + when.toString(QStringLiteral("-yyyyMMdd-HHmmss")) + QStringLiteral(".mp4"));
}

VideoChoice RecordingControl::DefaultDialog(QWidget* parent, const QString& suggested,
                                            const QString& shownSize) {
  QFileDialog dialog(
      parent, QStringLiteral("Record video"), suggested,
      QStringLiteral("Videos (*.mp4 *.webm *.mkv *.gif);;MP4, H.264 and AAC (*.mp4);;"
                     "WebM, VP9 and Opus (*.webm);;Matroska, lossless (*.mkv);;GIF (*.gif)"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // The toolkit's own dialog, so that the choices below can join it.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setDefaultSuffix(QStringLiteral("mp4"));
  auto* choices = new QWidget(&dialog);
  auto* asShown = new QRadioButton(QStringLiteral("As &shown (%1)").arg(shownSize), choices);
  auto* native = new QRadioButton(QStringLiteral("&Native 640 \u00D7 400"), choices);
  auto* fromStart = new QCheckBox(QStringLiteral("From the s&tart"), choices);
  asShown->setChecked(true);
  auto* row = new QHBoxLayout(choices);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(asShown);
  row->addWidget(native);
  row->addStretch();
  row->addWidget(fromStart);
  // rowCount() is the first free row, so the choices land below the dialog's own widgets and span
  // its full width.
  if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
    grid->addWidget(choices, grid->rowCount(), 0, 1, grid->columnCount());
  } else if (dialog.layout() != nullptr) {
    dialog.layout()->addWidget(choices);
  }
  // Cancelling returns a choice with an empty path, which Toggle takes as the sign to do nothing.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  VideoChoice choice(dialog.selectedFiles().constFirst());
  choice.asShown = asShown->isChecked();
  choice.fromStart = fromStart->isChecked();
  return choice;
}

// Finish leaves recorder_ null, hence the check before it is asked.
bool RecordingControl::recording() const { return recorder_ && recorder_->recording(); }

// Every way out reports through changed_, either here or within Stop, so the listener hears of a
// refusal or a cancelled dialog as well as of a start.
void RecordingControl::Toggle() {
  if (recording()) {
    Stop(QString());
    return;
  }
  if (!play_.playing() || mode_.playFullScreen || play_.waveDevice() == nullptr) {
    changed_();
    return;
  }
  QDir().mkpath(VideoFolder());
  const VideoChoice choice = AskPaused();
  // The play may have ended while the dialog was open.
  if (choice.path.isEmpty() || !play_.playing() || mode_.playFullScreen) {
    changed_();
    return;
  }
  const QString path = WithVideoExtension(choice.path);
  // The default Shape stands for the native size. The window's shape is read after the dialog has
  // closed, so a change made meanwhile is taken in.
  const Shape shape = choice.asShown ? shown_() : Shape{};
  if (choice.fromStart) {
    // Loaded again; the recording begins with the first picture of the new play.
    const QString scenario = play_.scenarioPath();
    play_.LoadAndPlay(scenario);
    // Set after the load, because Stop clears pending_ and would drop it if the end of the old
    // play led there. A load that leaves nothing playing leaves nothing pending.
    if (play_.playing() && !mode_.playFullScreen) pending_ = Pending{path, shape};
    changed_();
    return;
  }
  // The present surface goes in at once, so the video has a picture before the next step calls
  // RecordPicture.
  if (Begin(path, shape)) recorder_->Picture(view_.surface());
  changed_();
}

// Forces only the user's pause and passes the inactive pause through. Afterwards the user's pause
// goes back to what it was, so a play that was already paused stays so, while the inactive pause
// is read afresh as it may have changed under the dialog. A play that ended meanwhile is left
// alone.
VideoChoice RecordingControl::AskPaused() {
  const bool userPause = play_.userPause();
  play_.SetPause(true, play_.inactivePause());
  VideoChoice choice =
      dialog_(&window_, SuggestedPath(play_.scenarioPath(), QDateTime::currentDateTime()));
  if (play_.playing()) play_.SetPause(userPause, play_.inactivePause());
  return choice;
}

bool RecordingControl::Begin(const QString& path, Shape shape) {
  WaveDevice* device = play_.waveDevice();
  if (device == nullptr) return false;
  const Surface& surface = view_.surface();
  // A device that reports a rate of 0 is recorded at kFixedRate.
  const uint32_t rate = device->rate() != 0 ? device->rate() : kFixedRate;
  const std::string error = recorder_->Start(
      QFile::encodeName(path).toStdString(), surface.width(), surface.height(), rate,
      [this, path](const std::string& failure) {
        // On the recorder's worker: tell the window once the file is complete.
        const QString text = failure.empty() ? QStringLiteral("Video saved: %1").arg(path)
                                             : QString::fromStdString(failure);
        // The queued call moves Ended to the window's thread, since widgets must not be touched
        // from the worker.
        QMetaObject::invokeMethod(
            &window_, [this, text] { Ended(text); }, Qt::QueuedConnection);
      },
      shape);
  if (!error.empty()) {
    showStatus_(QString::fromStdString(error));
    return false;
  }
  VideoRecorder* recorder = recorder_.get();
  // The tap holds a bare pointer, so the recorder has to outlive it. It is set only once the
  // recorder has started, so a failed start leaves the device as it was.
  device->SetPlayedTap([recorder](std::span<const uint8_t> bytes) { recorder->Sound(bytes); });
  ShowTime();
  status_.start();
  return true;
}

void RecordingControl::RecordPicture() {
  if (pending_) {
    // Taken out before Begin, so that a start that fails is not tried again with the next picture.
    // After a good start the same surface goes on below as the video's first picture.
    const Pending start = *pending_;
    pending_.reset();
    const bool begun = Begin(start.path, start.shape);
    changed_();
    if (!begun) return;
  }
  if (!recording()) return;
  const Surface& surface = view_.surface();
  // The recorder was started with a fixed width and height, so a surface of another size cannot
  // join the same video.
  if (!recorder_->SizeMatches(surface)) {
    Stop(QStringLiteral("Recording stopped: the picture changed its size"));
    return;
  }
  recorder_->Picture(surface);
}

void RecordingControl::Stop(const QString& why) {
  pending_.reset();  // a play that ended before its first picture
  if (!recording()) return;
  // The tap comes off first, so that no more sound is sent to a recorder that is stopping.
  if (WaveDevice* device = play_.waveDevice()) device->SetPlayedTap({});
  recorder_->Stop();
  status_.stop();
  // This text stays up after the timer has stopped, until Ended hides the line.
  line_->setText(why.isEmpty() ? QStringLiteral("Saving the video\u2026") : why);
  line_->adjustSize();
  changed_();
}

// Stop has to come first: it takes the tap off the device while the recorder it points to still
// exists.
void RecordingControl::Finish() {
  Stop({});
  recorder_.reset();  // completes the file
}

// While a new recording runs, line_ belongs to that one, so the earlier file's message is dropped
// without being shown.
void RecordingControl::Ended(const QString& text) {
  if (recording()) return;  // a new recording began meanwhile
  line_->hide();
  showStatus_(text);
}

void RecordingControl::ShowTime() {
  if (!recording()) return;
  QString text = QStringLiteral("\u25cf REC %1").arg(ElapsedText(recorder_->elapsedMs()));
  if (const uint64_t dropped = recorder_->droppedPictures(); dropped > 0) {
    text += QStringLiteral(" (%1 pictures left out)").arg(dropped);
  }
  line_->setText(text);
  line_->adjustSize();
  const QRect area = view_.geometry();
  line_->move(area.right() + 1 - line_->width(), area.top());
  line_->show();
  line_->raise();
}

}  // namespace velm
