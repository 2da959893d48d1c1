// SPDX-License-Identifier: GPL-3.0-or-later
// File -> Record video...: what the window's picture shows and the sound output plays, with
// the timing as it happens, into a video file (the encoding runs on the recorder's worker).
#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QStandardPaths>

#include "shell/picture_view.h"
#include "shell/player_frame.h"
#include "shell/video_recorder.h"

namespace velm {

namespace {

// The elapsed time counts in whole seconds, so four refreshes a second keep it at most about a
// quarter of a second behind.
constexpr int kRecordingStatusMs = 250;

// The part of a second is cut off and minutes never roll over into hours: 65900 ms gives "1:05",
// 3600000 ms gives "60:00".
QString ElapsedText(uint32_t ms) {
  const uint32_t seconds = ms / 1000;
  return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

QString CPlayerFrame::VideoFolder() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation))
      .filePath(QStringLiteral("WinVELM"));
}

QString CPlayerFrame::SuggestedVideoPath(const QString& scenario, const QDateTime& when) {
  // Only the last suffix goes, so "a.b.qrx" gives "a.b".
  const QString base =
      scenario.isEmpty() ? QStringLiteral("WinVELM") : QFileInfo(scenario).completeBaseName();
  return QDir(VideoFolder())
      .filePath(base + when.toString(QStringLiteral("-yyyyMMdd-HHmmss")) + QStringLiteral(".mp4"));
}

QString CPlayerFrame::DefaultVideoDialog(QWidget* parent, const QString& suggested) {
  return QFileDialog::getSaveFileName(
      parent, QStringLiteral("Record video"), suggested,
      QStringLiteral("Videos (*.mp4 *.webm *.mkv *.gif);;MP4, H.264 and AAC (*.mp4);;"
                     "WebM, VP9 and Opus (*.webm);;Matroska, lossless (*.mkv);;GIF (*.gif)"));
}

// The File menu must already hold its items, since the place of the new one is found by scanning
// them.
void CPlayerFrame::CreateRecordAction() {
  recorder_ = std::make_unique<VideoRecorder>();
  recordAction_ = new QAction(QStringLiteral("&Record video\u2026"), this);
  recordAction_->setCheckable(true);
  recordAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  connect(recordAction_, &QAction::triggered, this, &CPlayerFrame::OnRecordVideo);
  // After Stop and the items that follow it, before the separator of Exit.
  const QList<QAction*> items = fileMenu_->actions();
  // Stays null when the menu has no separator; insertAction then appends at the end.
  QAction* before = nullptr;
  for (QAction* item : items) {
    if (item->isSeparator()) {
      before = item;
      break;
    }
  }
  fileMenu_->insertAction(before, recordAction_);
  // The window holds the action too, so its shortcut does not depend on the menu being visible.
  addAction(recordAction_);

  recordingLine_ = new QLabel(this);
  recordingLine_->setObjectName(QStringLiteral("recordingLine"));
  recordingLine_->setStyleSheet(QStringLiteral(
      "QLabel { background: rgba(0, 0, 0, 160); color: #ff5050; padding: 2px 6px; }"));
  recordingLine_->hide();
  recordingStatus_.setInterval(kRecordingStatusMs);
  connect(&recordingStatus_, &QTimer::timeout, this, &CPlayerFrame::ShowRecordingTime);
}

bool CPlayerFrame::recording() const { return recorder_ && recorder_->recording(); }

void CPlayerFrame::OnUpdateRecord(QAction* action) const {
  // A running recording keeps the item enabled after the play ends, so that it can still be
  // stopped.
  action->setEnabled(!fullScreen_ && (recording() || playing_ != 0));
  action->setChecked(recording());
}

// One command starts and stops. Qt has already flipped the check mark of the checkable action when
// this runs, so the paths that start nothing refresh the command states as well.
void CPlayerFrame::OnRecordVideo() {
  if (recording()) {
    StopRecording(QString());
    return;
  }
  if (playing_ == 0 || fullScreen_ || !engine_) {
    UpdateCommandStates();
    return;
  }
  // Made before the dialog opens, so that the suggested folder exists; it stays even when the
  // dialog is cancelled.
  QDir().mkpath(VideoFolder());
  const QString path =
      videoDialog_(this, SuggestedVideoPath(scenarioPath_, QDateTime::currentDateTime()));
  // The play may have ended while the dialog was open.
  if (path.isEmpty() || playing_ == 0 || fullScreen_) {
    UpdateCommandStates();
    return;
  }
  const Surface& surface = view_->surface();
  WaveDevice& device = *engine_->waveDevice();
  const uint32_t rate = device.rate() != 0 ? device.rate() : kFixedRate;
  const std::string error = recorder_->Start(
      QFile::encodeName(path).toStdString(), surface.width(), surface.height(), rate,
      [this, path](const std::string& failure) {
        // On the recorder's worker: tell the window once the file is complete.
        const QString text = failure.empty() ? QStringLiteral("Video saved: %1").arg(path)
                                             : QString::fromStdString(failure);
        // Widgets may only be touched on the window's own thread, hence the queued call.
        QMetaObject::invokeMethod(
            this, [this, text] { RecordingEnded(text); }, Qt::QueuedConnection);
      });
  if (!error.empty()) {
    ShowStatus(QString::fromStdString(error));
    UpdateCommandStates();
    return;
  }
  VideoRecorder* recorder = recorder_.get();
  // The tap holds a bare pointer, so it must be gone before the recorder is; StopRecording takes
  // it off.
  device.SetPlayedTap([recorder](std::span<const uint8_t> bytes) { recorder->Sound(bytes); });
  // The first picture goes in at once instead of waiting for the play's next one.
  recorder_->Picture(surface);
  ShowRecordingTime();
  recordingStatus_.start();
  UpdateCommandStates();
}

void CPlayerFrame::RecordPicture() {
  if (!recording()) return;
  const Surface& surface = view_->surface();
  // The size was fixed at Start, so a picture of another size ends the recording and is not added.
  if (!recorder_->SizeMatches(surface)) {
    StopRecording(QStringLiteral("Recording stopped: the picture changed its size"));
    return;
  }
  recorder_->Picture(surface);
}

void CPlayerFrame::StopRecording(const QString& why) {
  if (!recording()) return;
  // The tap comes off first, so that no sound is handed to a recorder already told to stop.
  if (engine_) engine_->waveDevice()->SetPlayedTap({});
  recorder_->Stop();
  recordingStatus_.stop();
  // This line stays up until RecordingEnded hides it, once the file is complete.
  recordingLine_->setText(why.isEmpty() ? QStringLiteral("Saving the video\u2026") : why);
  recordingLine_->adjustSize();
  UpdateCommandStates();
}

void CPlayerFrame::RecordingEnded(const QString& text) {
  // The label now belongs to the new recording, so the earlier result is not shown.
  if (recording()) return;  // a new recording began meanwhile
  recordingLine_->hide();
  ShowStatus(text);
}

void CPlayerFrame::ShowRecordingTime() {
  if (!recording()) return;
  QString text = QStringLiteral("\u25cf REC %1").arg(ElapsedText(recorder_->elapsedMs()));
  if (const uint64_t dropped = recorder_->droppedPictures(); dropped > 0) {
    text += QStringLiteral(" (%1 pictures left out)").arg(dropped);
  }
  recordingLine_->setText(text);
  recordingLine_->adjustSize();
  const QRect area = view_->geometry();
  // QRect::right() is the last column inside: with left 0 and width 640 it is 639, so a label 100
  // wide starts at 540 and ends flush with the picture.
  recordingLine_->move(area.right() + 1 - recordingLine_->width(), area.top());
  recordingLine_->show();
  recordingLine_->raise();
}

}  // namespace velm
