// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window. It composes the parts of the player and passes the window system's events
// to them: the play (PlayController), the command table (PlayerActions), the window's
// placement, the full-screen forms, the recording, the settings of the run and the keys.

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>

#include "shell/play_controller.h"
#include "shell/player_actions.h"
#include "shell/qt_host.h"
#include "shell/recording_control.h"
#include "shell/settings_binding.h"
#include "shell/status_line.h"
#include "shell/view_options.h"
#include "shell/window_mode.h"

namespace velm {

class FullScreenController;
class HelpWindow;
class KeyTracker;
class PictureView;
class RecentFiles;
class WindowPlacement;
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
  // File -> Record video...: the save dialog gets the suggested path.
  using VideoDialog = RecordingControl::Dialog;

  // Reads the settings, sizes and places the window, and creates the engine on `device`
  // (the SDL 2 sound output when none is given).
  explicit CPlayerFrame(QtHost& host, std::unique_ptr<WaveDevice> device = nullptr);
  ~CPlayerFrame() override;

  // The command line's options, for this run only (before the window is shown): Reduce,
  // Multitask off, the scale and the full-screen view. The settings keep their own values.
  void ApplyCommandLine(const PlayerCommandLine& line);

  // Stops a running play, loads the file and plays it when it loaded. Does nothing while
  // the engine is busy or a full-screen play blocks (see canLoad()).
  void LoadAndPlay(const QString& path);
  // False while LoadAndPlay would do nothing.
  bool canLoad() const { return !play_->busy(); }

  void SetFileDialog(FileDialog dialog) { fileDialog_ = std::move(dialog); }
  static const QString kFileFilter;
  // What an empty window shows.
  static const QString kEmptyHint;
  // The toolkit's dialog. It keeps no state in a file of its own.
  static QString DefaultFileDialog(QWidget* parent, const FileDialogRequest& request);
  void SetVideoDialog(VideoDialog dialog) { recording_->SetDialog(std::move(dialog)); }
  // Called after every Step of a play with its result (tests follow the drive loop so).
  void SetStepObserver(std::function<void(int result)> observer) {
    stepObserver_ = std::move(observer);
  }

  // State, for tests.
  bool loaded() const { return play_->loaded(); }
  bool playing() const { return play_->playing(); }
  int32_t reduce() const { return play_->reduce(); }
  int32_t multitask() const { return play_->multitask(); }
  bool fullScreenPlay() const { return mode_.playFullScreen; }
  // The full-screen view of windowed play (F11, Alt+Enter or the window manager's own).
  bool fullScreenView() const { return mode_.viewFullScreen; }
  bool paused() const { return play_->paused(); }
  bool pauseWhenInactive() const { return pauseWhenInactive_; }
  bool muted() const { return play_->muted(); }
  int volume() const { return play_->volume(); }
  bool recording() const { return recording_->recording(); }
  const VideoRecorder* recorder() const { return recording_->recorder(); }
  const ViewOptions& viewOptions() const { return viewOptions_; }
  // The windowed picture's scale now: the chosen one, or the largest below it that fits.
  int windowScale() const;
  // Whether the window at this scale fits on the screen's available area.
  bool ScaleFits(int scale) const;
  RecentFiles& recentFiles() { return *recent_; }
  CScenarioEngine* engine() { return play_->engine(); }
  PictureView& view() { return *view_; }
  HelpWindow* helpWindow() const;
  // Whether the window may still be centred again once its frame's size is known.
  bool centringPending() const;
  // "Paused" while paused; for a moment the volume, a screenshot's file.
  StatusLine* statusLine() const { return statusLine_; }

  QMenu* fileMenu() const { return actions_->menu(MenuId::File); }
  QMenu* optionsMenu() const { return actions_->menu(MenuId::Options); }
  QMenu* viewMenu() const { return actions_->menu(MenuId::View); }
  QMenu* helpMenu() const { return actions_->menu(MenuId::Help); }
  QAction* action(MenuCommand command) const { return actions_->action(command); }
  QAction* openAction() const { return action(MenuCommand::Open); }
  QAction* playAction() const { return action(MenuCommand::Play); }
  QAction* stopAction() const { return action(MenuCommand::Stop); }
  QAction* exitAction() const { return action(MenuCommand::Exit); }
  QAction* pauseAction() const { return action(MenuCommand::Pause); }
  QAction* nextFrameAction() const { return action(MenuCommand::NextFrame); }
  QAction* recordAction() const { return action(MenuCommand::Record); }
  QAction* pauseInactiveAction() const { return action(MenuCommand::PauseWhenInactive); }
  QAction* muteAction() const { return action(MenuCommand::Mute); }
  QAction* volumeUpAction() const { return action(MenuCommand::VolumeUp); }
  QAction* volumeDownAction() const { return action(MenuCommand::VolumeDown); }
  QAction* reduceAction() const { return action(MenuCommand::Reduce); }
  QAction* multitaskAction() const { return action(MenuCommand::Multitask); }
  QAction* helpIndexAction() const { return action(MenuCommand::HelpIndex); }
  QAction* aboutAction() const { return action(MenuCommand::About); }
  QAction* scaleAction(int scale) const;
  QAction* fullScreenAction() const { return action(MenuCommand::FullScreen); }
  QAction* fullScreenScaleAction() const { return action(MenuCommand::FullScreenScale); }
  QAction* aspectAction() const { return action(MenuCommand::Aspect); }
  QAction* largerAction() const { return action(MenuCommand::Larger); }
  QAction* smallerAction() const { return action(MenuCommand::Smaller); }
  QAction* scaleToFitAction() const { return action(MenuCommand::ScaleToFit); }
  QAction* wholePixelsAction() const { return action(MenuCommand::WholePixels); }
  QAction* fillScreenAction() const { return action(MenuCommand::FillScreen); }
  QAction* screenshotAction() const { return action(MenuCommand::Screenshot); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // The command table (player_commands.cpp).
  std::vector<MenuCommandRow> CommandRows();
  CommandState CurrentCommandState() const;
  void UpdateCommandStates();

  PlayEvents MakePlayEvents();
  void ApplySettings(const PlayerSettings& settings);
  // The command line asked for a scale at which the window does not fit: it says so.
  void NoteScaleDoesNotFit(int asked);
  void SaveSettings();
  void ServePendingClose();

  // Menu commands.
  void OnFileOpen();
  void OnExit();
  void OnReduce();
  void OnMultitask();
  void OnPauseWhenInactive();
  void OnMute();
  void OnVolumeStep(int percent);
  void OnScale(int scale);
  void OnScaleToFit();
  void OnFillScreen(bool fill);
  void OnAspect();
  void OnFullScreenScale();
  void OnSaveScreenshot();
  void OnHelpIndex();
  void OnAbout();
  // Pause when inactive: the application lost or got back the focus.
  void OnApplicationState(Qt::ApplicationState state);

  // The title names the loaded scenario; an empty window shows how to open one.
  void ShowWhatIsLoaded();
  void ShowPauseState();
  void FlashVolume();
  // A line over the bottom of the picture for a few seconds; the client area keeps its size.
  // A text of several lines also shows whole in a message box (ShowReport).
  void ShowStatus(const QString& text);
  void ShowReport(const QString& text);

  QtHost& host_;
  PictureView* view_ = nullptr;
  StatusLine* statusLine_ = nullptr;
  RecentFiles* recent_ = nullptr;
  SettingsBinding settings_;
  ViewOptions viewOptions_;
  WindowMode mode_;
  bool pauseWhenInactive_ = false;
  bool closePending_ = false;
  std::unique_ptr<PlayController> play_;
  std::unique_ptr<PlayerActions> actions_;
  std::unique_ptr<WindowPlacement> placement_;
  std::unique_ptr<FullScreenController> fullScreen_;
  std::unique_ptr<RecordingControl> recording_;
  std::unique_ptr<KeyTracker> keys_;
  std::function<void(int)> stepObserver_;
  FileDialog fileDialog_ = &CPlayerFrame::DefaultFileDialog;
  QPointer<HelpWindow> help_;
};

}  // namespace velm
