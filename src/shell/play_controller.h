// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's driver of the play session: the session's turns in the window (the paint
// handler waits while the engine is busy, the clock stands still while paused, full-screen
// play), both drive loops, and the option values as the settings hold them.

#include <QString>
#include <functional>
#include <memory>

#include "player/play_session.h"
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

class PlayController : private PlaySession::FrontEnd {
 public:
  // The engine draws into `view` and plays on `device`. Reduce and Multitask are the
  // settings' values: any number other than 0 is on.
  PlayController(QtHost& host, PictureView& view, std::unique_ptr<WaveDevice> device,
                 int32_t reduce, int32_t multitask, PlayEvents events);
  ~PlayController() override;

  // Ends a play that runs, loads the file and plays it when it loaded. False when the engine
  // is busy or gone (and nothing was done).
  bool LoadAndPlay(const QString& path);
  void Play();
  void Stop();
  // Ends a play at once without a call into the engine (the window closes).
  void Halt();
  void StopTicks() { drive_.StopTicks(); }
  void ReleaseEngine() { session_.Close(); }

  // The user's pause and the one of a window without the focus.
  void SetPause(bool user, bool inactive);
  void EndPause() { SetPause(false, false); }
  void TogglePause();
  void NextFrame();

  void SetReduce(int32_t reduce);
  void SetMultitask(int32_t multitask);
  void SetOutputLevel(bool muted, int volume);

  // Inside a call into the engine, or inside the full-screen loop: no load, play or close now.
  bool busy() const { return session_.busy() || drive_.blocking(); }
  bool blockingPlay() const { return drive_.blocking(); }
  bool loaded() const { return session_.loaded(); }
  bool playing() const { return session_.playing(); }
  bool paused() const { return session_.paused(); }
  bool userPause() const { return session_.userPaused(); }
  bool inactivePause() const { return session_.inactivePaused(); }
  // The values as the settings hold them (written back unless changed).
  int32_t reduce() const { return reduce_; }
  int32_t multitask() const { return multitask_; }
  bool muted() const { return muted_; }
  int volume() const { return volume_; }
  const QString& scenarioPath() const { return scenarioPath_; }
  // The client area of windowed play: the picture's size, half of it with Reduce.
  ClientSize WindowedClientArea() const { return PlayClientArea(session_.reduce(), false, {}); }
  CScenarioEngine* engine() { return session_.closed() ? nullptr : &session_.engine(); }
  // The engine's sound output; none once the engine is gone.
  WaveDevice* waveDevice() const;
  void Present() { session_.Paint(); }

 private:
  void PlayStarting() override;
  void PlayEnded() override;
  void EngineBusy(bool busy) override;
  void PauseChanged(bool paused) override;

  void OnTick();
  int RunOneStep();
  void RunBlockingPlay();
  // The "Paused" line and the commands follow the pause (whether or not it changed).
  void ShowPause();

  QtHost& host_;
  PictureView& view_;
  PlayEvents events_;
  DriveLoop drive_;
  PlaySession session_;
  int32_t reduce_;
  int32_t multitask_;
  bool muted_ = false;
  int volume_ = 100;
  QString scenarioPath_;
};

}  // namespace velm
