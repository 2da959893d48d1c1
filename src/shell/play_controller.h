// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The play in the window: the engine and its state (loaded, playing, Reduce, Multitask),
// load, play and stop with the guard against re-entering the engine, pause and Next frame,
// the output level, and both drive loops.

#include <QString>
#include <functional>
#include <memory>

#include "engine/scenario_engine.h"
#include "shell/drive_loop.h"
#include "shell/qt_host.h"

namespace velm {

class PictureView;

// What the window does when the play changes.
struct PlayEvents {
  std::function<void()> stateChanged;          // the commands' states follow
  std::function<void()> pauseChanged;          // the "Paused" line follows
  std::function<void()> fullScreenPlayStarts;  // Multitask off: the window covers the screen
  std::function<void()> fullScreenPlayEnded;   // after the full-screen loop has returned
  std::function<void(const QString&)> loaded;  // a file loaded
  std::function<void(int result)> stepped;     // after every Step, with its result
  std::function<void()> stopped;               // the play has ended
};

class PlayController {
 public:
  PlayController(QtHost& host, PictureView& view, PlayEvents events);
  ~PlayController();

  // The engine on `device`, with the Reduce state as it is now.
  void CreateEngine(std::unique_ptr<WaveDevice> device);
  void ReleaseEngine() { engine_.reset(); }

  // False when the engine is busy (and nothing was done).
  bool LoadAndPlay(const QString& path);
  void Play();
  void Stop();
  // Ends a play at once without a call into the engine (the window closes).
  void Halt();

  // Pause: the user's own and the one of a window without the focus; paused while either
  // holds, and only while a play runs.
  void SetPause(bool user, bool inactive);
  void EndPause() { SetPause(false, false); }
  void TogglePause();
  void NextFrame();

  void SetReduce(int32_t reduce);
  void SetMultitask(int32_t multitask) { multitask_ = multitask; }
  void SetOutputLevel(bool muted, int volume);

  // Inside a call into the engine, or inside the full-screen loop: no load, play or close now.
  bool busy() const { return engineCalls_ > 0 || drive_.blocking(); }
  bool blockingPlay() const { return drive_.blocking(); }
  bool loaded() const { return loaded_ != 0; }
  bool playing() const { return playing_ != 0; }
  bool paused() const { return userPause_ || inactivePause_; }
  bool userPause() const { return userPause_; }
  bool inactivePause() const { return inactivePause_; }
  int32_t reduce() const { return reduce_; }
  int32_t multitask() const { return multitask_; }
  bool muted() const { return muted_; }
  int volume() const { return volume_; }
  const QString& scenarioPath() const { return scenarioPath_; }
  CScenarioEngine* engine() { return engine_.get(); }
  // The engine's sound output; none before the engine is made or after it is gone.
  WaveDevice* waveDevice() const { return engine_ ? engine_->waveOut.get() : nullptr; }
  void Present();

 private:
  // Marks the engine as inside a call: repaints and close requests wait until it returns.
  class EngineCall;

  void OnTick();
  int RunOneStep();
  void RunBlockingPlay();
  void StopDriving();

  QtHost& host_;
  PictureView& view_;
  PlayEvents events_;
  DriveLoop drive_;
  std::unique_ptr<CScenarioEngine> engine_;
  int32_t reduce_ = 0;
  int32_t multitask_ = 1;
  int32_t playing_ = 0;
  int32_t loaded_ = 0;
  bool userPause_ = false;
  bool inactivePause_ = false;
  bool muted_ = false;
  int volume_ = 100;
  int engineCalls_ = 0;
  QString scenarioPath_;
};

}  // namespace velm
