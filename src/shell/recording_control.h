// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// File -> Record video...: what the window's picture shows and the sound output plays, with
// the timing as it happens, into a video file (the encoding runs on the recorder's worker).
// The elapsed time shows over the picture's top right while it records.

#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "shell/video_recorder.h"

class QAction;
class QDateTime;
class QLabel;
class QWidget;

namespace velm {

class PictureView;
class PlayController;
struct WindowMode;

// What the save dialog chose.
struct VideoChoice {
  VideoChoice() = default;
  // A path alone: as shown, from now on.
  VideoChoice(QString chosen) : path(std::move(chosen)) {}  // NOLINT(google-explicit-constructor)

  QString path;            // empty: cancelled
  bool asShown = true;     // the window's scale and aspect; else the native 640 x 400
  bool fromStart = false;  // the scenario loaded again and recorded from its beginning
};

class RecordingControl {
 public:
  // The save dialog; it gets the suggested path.
  using Dialog = std::function<VideoChoice(QWidget* parent, const QString& suggested)>;
  using Shape = VideoRecorder::Shape;

  // `shown` tells the window's scale and aspect now.
  RecordingControl(QWidget& window, PictureView& view, PlayController& play, const WindowMode& mode,
                   std::function<Shape()> shown, std::function<void()> changed,
                   std::function<void(const QString&)> showStatus);
  ~RecordingControl();

  void SetDialog(Dialog dialog) { dialog_ = std::move(dialog); }
  // The toolkit's save dialog with the choices; `shownSize` names the size "as shown" gives.
  static VideoChoice DefaultDialog(QWidget* parent, const QString& suggested,
                                   const QString& shownSize);
  // Where videos go: WinVELM in the desktop's videos folder.
  static QString VideoFolder();
  static QString SuggestedPath(const QString& scenario, const QDateTime& when);

  bool recording() const;
  const VideoRecorder* recorder() const { return recorder_.get(); }
  // The menu command: starts a recording of the play that runs, or ends the one that runs.
  void Toggle();
  // The surface after a step, to the recording (which a recording from the start begins with);
  // a change of its size ends the recording.
  void RecordPicture();
  // Ends a recording that runs; `why` shows until the file is complete (empty: saving).
  void Stop(const QString& why);
  // Completes the file (the window goes).
  void Finish();

 private:
  // Asks for the file with the play paused.
  VideoChoice AskPaused();
  // Starts the recorder on the surface as it is now; false when it could not start.
  bool Begin(const QString& path, Shape shape);
  void Ended(const QString& text);
  void ShowTime();

  QWidget& window_;
  PictureView& view_;
  PlayController& play_;
  const WindowMode& mode_;
  std::function<Shape()> shown_;
  std::function<void()> changed_;
  std::function<void(const QString&)> showStatus_;
  std::unique_ptr<VideoRecorder> recorder_;
  QLabel* line_ = nullptr;  // the elapsed time, over the picture's top right
  QTimer status_;
  Dialog dialog_;
  // A recording from the start waits for the reloaded play's first picture.
  struct Pending {
    QString path;
    Shape shape;
  };
  std::optional<Pending> pending_;
};

}  // namespace velm
