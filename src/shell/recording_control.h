// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// File -> Record video...: what the window's picture shows and the sound output plays, with
// the timing as it happens, into a video file (the encoding runs on the recorder's worker).
// The elapsed time shows over the picture's top right while it records.

#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

class QAction;
class QDateTime;
class QLabel;
class QWidget;

namespace velm {

class PictureView;
class PlayController;
class VideoRecorder;
struct WindowMode;

class RecordingControl {
 public:
  // The save dialog; it gets the suggested path and returns the chosen one (empty: cancelled).
  using Dialog = std::function<QString(QWidget* parent, const QString& suggested)>;

  RecordingControl(QWidget& window, PictureView& view, PlayController& play, const WindowMode& mode,
                   std::function<void()> changed, std::function<void(const QString&)> showStatus);
  ~RecordingControl();

  void SetDialog(Dialog dialog) { dialog_ = std::move(dialog); }
  static QString DefaultDialog(QWidget* parent, const QString& suggested);
  // Where videos go: WinVELM in the desktop's videos folder.
  static QString VideoFolder();
  static QString SuggestedPath(const QString& scenario, const QDateTime& when);

  bool recording() const;
  const VideoRecorder* recorder() const { return recorder_.get(); }
  // The menu command: starts a recording of the play that runs, or ends the one that runs.
  void Toggle();
  // The surface after a step, to the recording; a change of its size ends the recording.
  void RecordPicture();
  // Ends a recording that runs; `why` shows until the file is complete (empty: saving).
  void Stop(const QString& why);
  // Completes the file (the window goes).
  void Finish();

 private:
  void Ended(const QString& text);
  void ShowTime();

  QWidget& window_;
  PictureView& view_;
  PlayController& play_;
  const WindowMode& mode_;
  std::function<void()> changed_;
  std::function<void(const QString&)> showStatus_;
  std::unique_ptr<VideoRecorder> recorder_;
  QLabel* line_ = nullptr;  // the elapsed time, over the picture's top right
  QTimer status_;
  Dialog dialog_ = &RecordingControl::DefaultDialog;
};

}  // namespace velm
