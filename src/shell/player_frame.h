// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: menu, settings, the engine, the drive loop and file opening.

#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "engine/scenario_engine.h"
#include "shell/player_settings.h"
#include "shell/qt_host.h"
#include "shell/status_line.h"
#include "shell/view_layout.h"
#include "shell/view_options.h"

class QAction;
class QDateTime;
class QLabel;
class QMenu;

namespace velm {

class PictureView;
class VideoRecorder;
class HelpWindow;
class RecentFiles;
struct PlayerCommandLine;

// What the open-file dialog is asked to show.
struct FileDialogRequest {
  QString filter;         // the one filter, "VELM's .QRX type (...)"
  QString folder;         // where it starts; empty for the toolkit's choice
  QString name;           // the name field's first text, "*.QRX"
  QString defaultSuffix;  // added to a name typed without one, "QRX"
};

class CPlayerFrame : public QMainWindow {
  Q_OBJECT

 public:
  // Shows the open-file dialog; returns the chosen path, or an empty string when it was
  // cancelled.
  using FileDialog = std::function<QString(QWidget* parent, const FileDialogRequest& request)>;

  // Reads the settings, sizes and places the window, and creates the engine on `device`
  // (the SDL 2 sound output when none is given).
  explicit CPlayerFrame(QtHost& host, std::unique_ptr<WaveDevice> device = nullptr);
  ~CPlayerFrame() override;

  // The command line's options, for this run only (before the window is shown).
  void ApplyCommandLine(const PlayerCommandLine& line);

  // Stops a running play, loads the file and plays it when it loaded.
  void LoadAndPlay(const QString& path);

  void SetFileDialog(FileDialog dialog) { fileDialog_ = std::move(dialog); }
  static const QString kFileFilter;
  // The drive timer's period in the window, and the script time that Next frame runs.
  static constexpr int kDriveTimerMs = 10;
  // The toolkit's dialog. It keeps no state in a file of its own.
  static QString DefaultFileDialog(QWidget* parent, const FileDialogRequest& request);
  // Called after every Step of a play with its result (tests follow the drive loop so).
  // File -> Record video... (player_recording.cpp). The save dialog gets the suggested path.
  using VideoDialog = std::function<QString(QWidget* parent, const QString& suggested)>;
  void SetVideoDialog(VideoDialog dialog) { videoDialog_ = std::move(dialog); }
  static QString DefaultVideoDialog(QWidget* parent, const QString& suggested);
  // Where videos go: WinVELM in the desktop's videos folder.
  static QString VideoFolder();
  static QString SuggestedVideoPath(const QString& scenario, const QDateTime& when);
  QAction* recordAction() const { return recordAction_; }
  bool recording() const;
  const VideoRecorder* recorder() const { return recorder_.get(); }
  void OnRecordVideo();
  void OnUpdateRecord(QAction* action) const;

  void SetStepObserver(std::function<void(int result)> observer) {
    stepObserver_ = std::move(observer);
  }

  // State, for the menu rules and for tests.
  bool loaded() const { return loaded_ != 0; }
  bool playing() const { return playing_ != 0; }
  int32_t reduce() const { return reduce_; }
  int32_t multitask() const { return multitask_; }
  bool fullScreenPlay() const { return fullScreen_; }
  bool paused() const { return userPause_ || inactivePause_; }
  bool pauseWhenInactive() const { return pauseWhenInactive_; }
  bool muted() const { return muted_; }
  int volume() const { return volume_; }
  RecentFiles& recentFiles() { return *recent_; }
  CScenarioEngine* engine() { return engine_.get(); }
  PictureView& view() { return *view_; }
  HelpWindow* helpWindow() const;

  QMenu* fileMenu() const { return fileMenu_; }
  QMenu* optionsMenu() const { return optionsMenu_; }
  QMenu* helpMenu() const { return helpMenu_; }
  QAction* openAction() const { return openAction_; }
  QAction* playAction() const { return playAction_; }
  QAction* stopAction() const { return stopAction_; }
  QAction* exitAction() const { return exitAction_; }
  QAction* pauseAction() const { return pauseAction_; }
  QAction* nextFrameAction() const { return nextFrameAction_; }
  QAction* pauseInactiveAction() const { return pauseInactiveAction_; }
  QAction* muteAction() const { return muteAction_; }
  QAction* volumeUpAction() const { return volumeUpAction_; }
  QAction* volumeDownAction() const { return volumeDownAction_; }
  QAction* reduceAction() const { return reduceAction_; }
  QAction* multitaskAction() const { return multitaskAction_; }
  QAction* helpIndexAction() const { return helpIndexAction_; }
  QAction* aboutAction() const { return aboutAction_; }

  // The View menu and the screenshot (player_view_menu.cpp).
  QMenu* viewMenu() const { return viewMenu_; }
  QAction* scaleAction(int scale) const { return scaleActions_.at(scale - 1); }
  QAction* fullScreenAction() const { return fullScreenAction_; }
  QAction* fullScreenScaleAction() const { return fullScreenScaleAction_; }
  QAction* aspectAction() const { return aspectAction_; }
  QAction* screenshotAction() const { return screenshotAction_; }
  const ViewOptions& viewOptions() const { return viewOptions_; }
  // The windowed picture's scale now: the chosen one, or the largest below it that fits.
  int windowScale() const;
  // Whether the window at this scale fits on the screen's available area.
  bool ScaleFits(int scale) const;
  // The full-screen view of windowed play (F11, Alt+Enter or the window manager's own).
  bool fullScreenView() const { return viewFullScreen_; }
  // Whether the window may still be centred again once its frame's size is known.
  bool centringPending() const { return centring_.isActive(); }
  // "Paused" while paused; for a moment the volume, a screenshot's file.
  StatusLine* statusLine() const { return statusLine_; }

  void OnScale(int scale);
  void OnFullScreen();
  void OnFullScreenScale();
  void OnAspect();
  void OnSaveScreenshot();
  void OnUpdateViewMenu();
  // --scale and --fullscreen: for this run; the settings keep their scale.
  void ApplyViewCommandLine(const PlayerCommandLine& line);

  // Menu commands.
  void OnFileOpen();
  void OnPlay();
  void OnStop();
  void OnExit();
  void OnReduce();
  void OnMultitask();
  void OnHelpIndex();
  void OnAbout();
  void OnPause();
  void OnNextFrame();
  void OnPauseWhenInactive();
  void OnMute();
  void OnVolumeStep(int percent);
  // Pause when inactive: the application lost or got back the focus.
  void OnApplicationState(Qt::ApplicationState state);

  // Command-update rules.
  void OnUpdatePlay(QAction* action) const;
  void OnUpdateStop(QAction* action) const;
  void OnUpdateReduce(QAction* action) const;
  void OnUpdateMultitask(QAction* action) const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Marks the engine as inside a call: repaints and close requests wait until it returns.
  class EngineCall;

  void CreateMenus();
  void CreatePlayerActions();
  void UpdateCommandStates();
  void OnTimer();
  int RunOneStep();
  void RunBlockingPlay();
  void OnPaint();
  void StopDriveTimer();

  // Pause: the user's own and the one of a window without the focus; paused while either
  // holds, and only while a play runs.
  void SetPause(bool user, bool inactive);
  void EndPause() { SetPause(false, false); }
  void ShowPauseState();
  void ApplyOutputLevel();
  void FlashVolume();

  void ApplyWindowedGeometry();
  QPoint CentredPosition() const;
  void PlaceAtStartPosition();
  // Centres the window, and again once the window manager has told the frame's real size.
  void CentreWindow();
  void CentreAgainIfTheFrameChanged();
  // Whether some part of the caption of a window at `topLeft` lies on a screen.
  bool CaptionOnSomeScreen(QPoint topLeft) const;
  void FullScreenSwitch();
  void ReturnToWindowed();
  void SaveSettings();
  void TrackKey(QEvent* event);

  void CreateViewMenu();
  QSize PictureSize() const;
  QSize WindowExtra() const;
  ViewMode FullScreenPlayMode() const;
  ViewMode FullScreenViewMode() const;
  void ApplyViewMode();
  void EnterFullScreenView(bool byWindowManager);
  void LeaveFullScreenView(bool byWindowManager);
  void FollowWindowManagerState();
  void ShowStatus(const QString& text);

  void CreateRecordAction();
  // The surface after a step, to the recording; a change of its size ends the recording.
  void RecordPicture();
  // Ends a recording that runs; `why` shows until the file is complete (empty: saving).
  void StopRecording(const QString& why);
  void RecordingEnded(const QString& text);
  void ShowRecordingTime();

  QtHost& host_;
  PictureView* view_ = nullptr;
  std::unique_ptr<CScenarioEngine> engine_;
  int32_t reduce_ = 0;
  int32_t multitask_ = 1;
  int32_t playing_ = 0;
  int32_t loaded_ = 0;
  bool fullScreen_ = false;
  bool shownBefore_ = false;
  std::optional<int32_t> storedLeft_;
  std::optional<int32_t> storedTop_;
  // What the settings file held; options given on the command line are written back as
  // they were stored unless the user toggles them.
  PlayerSettings settings_;
  bool reduceFromCommandLine_ = false;
  bool multitaskFromCommandLine_ = false;
  bool userPause_ = false;
  bool inactivePause_ = false;
  bool pauseWhenInactive_ = false;
  int framesToRun_ = 0;  // Next frame while a full-screen play is paused
  bool muted_ = false;
  int volume_ = 100;
  RecentFiles* recent_ = nullptr;
  StatusLine* statusLine_ = nullptr;
  std::function<void(int)> stepObserver_;
  std::unique_ptr<VideoRecorder> recorder_;
  QAction* recordAction_ = nullptr;
  QLabel* recordingLine_ = nullptr;  // the elapsed time, over the picture's top right
  QTimer recordingStatus_;
  VideoDialog videoDialog_ = &CPlayerFrame::DefaultVideoDialog;
  QTimer centring_;         // looks for the frame's real size after centring
  QSize centredFrameSize_;  // the frame size the last centring used
  int centringChecksLeft_ = 0;
  int engineCalls_ = 0;
  bool blockingPlay_ = false;
  bool closePending_ = false;
  QTimer driveTimer_;
  FileDialog fileDialog_ = &CPlayerFrame::DefaultFileDialog;
  QPointer<HelpWindow> help_;

  QMenu* fileMenu_ = nullptr;
  QMenu* optionsMenu_ = nullptr;
  QMenu* helpMenu_ = nullptr;
  QAction* openAction_ = nullptr;
  QAction* playAction_ = nullptr;
  QAction* stopAction_ = nullptr;
  QAction* exitAction_ = nullptr;
  QAction* reduceAction_ = nullptr;
  QAction* multitaskAction_ = nullptr;
  QAction* helpIndexAction_ = nullptr;
  QAction* aboutAction_ = nullptr;

  ViewOptions viewOptions_;
  bool viewFullScreen_ = false;
  bool scaleFromCommandLine_ = false;
  bool requestedFullScreen_ = false;
  QPoint windowedPosition_;
  mutable QSize windowExtra_;
  QTimer windowStateCheck_;
  QString scenarioPath_;
  QMenu* viewMenu_ = nullptr;
  std::array<QAction*, ViewOptions::kMaxScale> scaleActions_{};
  QAction* fullScreenAction_ = nullptr;
  QAction* fullScreenScaleAction_ = nullptr;
  QAction* aspectAction_ = nullptr;
  QAction* screenshotAction_ = nullptr;
  QMenu* recentMenu_ = nullptr;
  QAction* pauseAction_ = nullptr;
  QAction* nextFrameAction_ = nullptr;
  QAction* pauseInactiveAction_ = nullptr;
  QAction* muteAction_ = nullptr;
  QAction* volumeUpAction_ = nullptr;
  QAction* volumeDownAction_ = nullptr;
};

}  // namespace velm
