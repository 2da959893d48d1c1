// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One player's engine and its play state, shared by every front end (the desktop window, the
// browser page, the headless render): loading, play, stop and the end of a play, pause and
// Next frame, Reduce and Multitask, the output level and the client area. The front end owns
// the window, the host and the drive loop (DrivePolicy); it hands the wave device over and
// is told at the session's turns through FrontEnd.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/host.h"
#include "engine/scenario_engine.h"
#include "sound/wave_device.h"

namespace velm {

// The client area of the play window: the picture's size (half of it with Reduce), or the
// screen's during full-screen play.
ClientSize PlayClientArea(bool reduce, bool fullScreen, ClientSize screen);

class PlaySession {
 public:
  // What the front end does at the session's turns; each hook runs inside the operation that
  // names it, at the point it says.
  class FrontEnd {
   public:
    virtual ~FrontEnd() = default;
    // Play: playing() and fullScreenPlay() already hold, the engine is not Reset yet. The
    // window takes the client area of the play (the screen's with Multitask off).
    virtual void PlayStarting() {}
    // Stop, Finish, or a Load while a play ran: playing() is false and a pause has ended.
    // The front end stops its drive loop and what followed the play (before Stop silences
    // the sound).
    virtual void PlayEnded() {}
    // The outermost call into the engine begins (true) or has returned (false): repaints
    // and close requests wait meanwhile.
    virtual void EngineBusy(bool /*busy*/) {}
    // paused() changed; the wave device pauses or restarts right after this returns.
    virtual void PauseChanged(bool /*paused*/) {}
  };

  // The engine draws into `window` and asks `host`; both outlive the session. It plays its
  // sounds on `device`.
  PlaySession(IWindow& window, IHost& host, std::unique_ptr<WaveDevice> device, bool reduce,
              bool multitask);
  ~PlaySession();
  PlaySession(const PlaySession&) = delete;
  PlaySession& operator=(const PlaySession&) = delete;

  // Not owned; null for none.
  void SetFrontEnd(FrontEnd* frontEnd) { frontEnd_ = frontEnd; }

  // --- loading and playing (never while busy(); the front end checks) ---

  // Ends a play that runs (PlayEnded), then loads. 1 when the file loaded; otherwise the
  // previous scenario is gone as well and loaded() is false.
  int Load(const std::string& path);
  int LoadBytes(std::vector<uint8_t> bytes);
  // Starts a play: the pause ends, the play state is set, PlayStarting, then the engine's
  // Reset. False (nothing done) while a play runs or the engine is busy. A front end that
  // plays only what loaded checks loaded() first.
  bool Play();
  // Ends the play and silences its sound (after PlayEnded).
  void Stop();
  // Ends the play after Step returned 0 (or the render's time is up); the engine is not
  // called. Nothing happens when no play runs.
  void Finish();
  // One call of the engine's Step; 0 when the script has ended (the front end then calls
  // Finish, once it has taken what the last step showed).
  int Step();
  // The paint handler's presentation of the display page (nothing once closed).
  void Paint();

  // --- pause and Next frame ---

  // The user's pause and the one of a window without the focus: paused while either holds,
  // and only while a play runs. When paused() changes, PauseChanged, then the wave device
  // pauses or restarts.
  void SetPause(bool user, bool inactive);
  void EndPause() { SetPause(false, false); }
  // Next frame: while a play is paused, grants one more call, for which the front end moves
  // its clock on by DrivePolicy::kTickMs; the wave device skips as much of its output in
  // silence (SkipPaused). False (nothing granted) when no play is paused.
  bool NextFrame();
  // Whether the drive loop may call Step now: not paused, or a granted frame waits (this
  // takes it). A loop that is paused waits for events and asks again.
  bool TakeCall();

  // --- options ---

  void SetReduce(bool on);
  void SetMultitask(bool on) { multitask_ = on; }
  // The sound's output level, 0..100 (muted: 0).
  void SetOutputLevel(int percent);

  // --- state ---

  bool loaded() const { return loaded_; }
  bool playing() const { return playing_; }
  // A play with Multitask off: on the whole screen, calls back to back.
  bool fullScreenPlay() const { return playing_ && !multitask_; }
  bool reduce() const { return reduce_; }
  bool multitask() const { return multitask_; }
  bool paused() const { return userPause_ || inactivePause_; }
  bool userPaused() const { return userPause_; }
  bool inactivePaused() const { return inactivePause_; }
  // Inside a call into the engine (Load, Reset, Step).
  bool busy() const { return engineCalls_ > 0; }
  // The client area for the state now; `screen` is the full-screen one.
  ClientSize ClientArea(ClientSize screen) const {
    return PlayClientArea(reduce_, fullScreenPlay(), screen);
  }

  // The engine, until Close.
  CScenarioEngine& engine() { return *engine_; }
  const CScenarioEngine& engine() const { return *engine_; }
  // The engine's wave device, for the front end's recording tap; nullptr once closed.
  WaveDevice* waveDevice() const { return engine_ ? engine_->waveDevice() : nullptr; }
  // Destroys the engine (the window is closing); the front end has ended a pause and its
  // drive loop. The play ends without PlayEnded; only the state queries work after it.
  void Close();
  bool closed() const { return engine_ == nullptr; }

 private:
  // Marks the engine as inside a call for its lifetime.
  class EngineCall;
  int LoadWith(const std::function<int(CScenarioEngine&)>& load);

  std::unique_ptr<CScenarioEngine> engine_;
  FrontEnd* frontEnd_ = nullptr;
  bool reduce_;
  bool multitask_;
  bool loaded_ = false;
  bool playing_ = false;
  bool userPause_ = false;
  bool inactivePause_ = false;
  int framesToRun_ = 0;  // Next frames granted and not yet taken
  int engineCalls_ = 0;
};

}  // namespace velm
