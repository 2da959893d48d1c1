// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/play_session.h"

#include "player/drive_policy.h"

namespace velm {

// Carries a play from loading to its end, between a front end that drives it and the engine that
// runs it. Play resets the engine, Step advances it, and Finish or Stop ends the play. While
// paused, NextFrame grants single calls that TakeCall hands out. Close destroys the engine, which
// is why many methods test engine_ first.
ClientSize PlayClientArea(bool reduce, bool fullScreen, ClientSize screen) {
  if (fullScreen) return screen;
  return reduce ? ClientSize{kPageWidth / 2, kPictureRows / 2}
                : ClientSize{kPageWidth, kPictureRows};
}

// Marks the engine as busy for its own lifetime. Calls may nest: only the outermost one tells the
// front end, at the change from 0 to 1 and back.
class PlaySession::EngineCall {
 public:
  explicit EngineCall(PlaySession& session) : session_(session) {
    if (session_.engineCalls_++ == 0 && session_.frontEnd_) session_.frontEnd_->EngineBusy(true);
  }
  ~EngineCall() {
    if (--session_.engineCalls_ == 0 && session_.frontEnd_) session_.frontEnd_->EngineBusy(false);
  }
  EngineCall(const EngineCall&) = delete;
  EngineCall& operator=(const EngineCall&) = delete;

 private:
  PlaySession& session_;
};

PlaySession::PlaySession(IWindow& window, IHost& host, std::unique_ptr<WaveDevice> device,
                         bool reduce, bool multitask)
    : engine_(std::make_unique<CScenarioEngine>(window, reduce ? 1 : 0, host, std::move(device))),
      reduce_(reduce),
      multitask_(multitask) {}

PlaySession::~PlaySession() = default;

int PlaySession::LoadWith(const std::function<int(CScenarioEngine&)>& load) {
  EndPause();
  if (playing_) {
    playing_ = false;
    framesToRun_ = 0;
    if (frontEnd_) frontEnd_->PlayEnded();
  }
  int result = 0;
  {
    // The inner scope ends the busy state before loaded_ changes.
    EngineCall call(*this);
    result = load(*engine_);
  }
  // Only a result of exactly 1 counts as loaded.
  loaded_ = result == 1;
  return result;
}

int PlaySession::Load(const std::string& path) {
  return LoadWith([&path](CScenarioEngine& engine) { return engine.Load(path); });
}

int PlaySession::LoadBytes(std::vector<uint8_t> bytes) {
  return LoadWith([&bytes](CScenarioEngine& engine) { return engine.LoadBytes(std::move(bytes)); });
}

bool PlaySession::Play() {
  if (playing_ || busy() || closed()) return false;
  EndPause();
  // Set before the front end and Reset run, so a Play made from inside either is refused.
  playing_ = true;
  if (frontEnd_) frontEnd_->PlayStarting();
  EngineCall call(*this);
  engine_->Reset();
  return true;
}

// Unlike Finish, this also silences the sound, and it tells the front end even when nothing was
// playing.
void PlaySession::Stop() {
  EndPause();
  playing_ = false;
  framesToRun_ = 0;
  if (frontEnd_) frontEnd_->PlayEnded();
  if (engine_) engine_->StopSound();
}

void PlaySession::Finish() {
  if (!playing_) return;
  playing_ = false;
  framesToRun_ = 0;
  EndPause();  // a Next frame may have ended the play while paused
  if (frontEnd_) frontEnd_->PlayEnded();
}

int PlaySession::Step() {
  // Needs a live engine, so it must not be called after Close.
  EngineCall call(*this);
  return engine_->Step();
}

void PlaySession::Paint() {
  if (engine_) Present(*engine_);
}

void PlaySession::SetPause(bool user, bool inactive) {
  const bool wasPaused = paused();
  // Without a play, neither reason to pause can be set.
  userPause_ = playing_ && user;
  inactivePause_ = playing_ && inactive;
  // The front end and the device hear only of real changes, not of repeated requests.
  if (paused() == wasPaused) return;
  if (frontEnd_) frontEnd_->PauseChanged(paused());
  WaveDevice* device = engine_ ? engine_->waveDevice() : nullptr;
  if (device == nullptr) return;
  if (paused()) {
    device->Pause();
  } else {
    device->Restart();
  }
}

bool PlaySession::NextFrame() {
  if (!playing_ || !paused() || closed()) return false;
  ++framesToRun_;
  // The sound moves on with the script clock, so that a wait for a sound's end can be
  // stepped past as a clock wait is. The slice goes by in silence: a 10 ms scrap of sound
  // between two still frames is a click, not the sound, and the device stays paused.
  if (WaveDevice* device = engine_->waveDevice()) device->SkipPaused(DrivePolicy::kTickMs);
  return true;
}

bool PlaySession::TakeCall() {
  // Two NextFrame calls while paused let two calls through, then the answer is false again.
  if (paused() && framesToRun_ == 0) return false;
  if (framesToRun_ > 0) --framesToRun_;
  return true;
}

void PlaySession::SetReduce(bool on) {
  reduce_ = on;
  if (engine_) engine_->SetReduced(on ? 1 : 0);
}

void PlaySession::SetOutputLevel(int percent) {
  if (engine_) engine_->SetOutputLevel(percent);
}

void PlaySession::Close() {
  playing_ = false;
  userPause_ = false;
  inactivePause_ = false;
  framesToRun_ = 0;
  engine_.reset();
}

}  // namespace velm
