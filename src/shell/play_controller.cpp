// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/play_controller.h"

#include <QFile>
#include <QWidget>

#include "shell/picture_view.h"

namespace velm {

class PlayController::EngineCall {
 public:
  explicit EngineCall(PlayController& play) : play_(play) {
    if (play_.engineCalls_++ == 0) play_.view_.SetPaintHandlerBlocked(true);
  }
  ~EngineCall() {
    if (--play_.engineCalls_ == 0) play_.view_.SetPaintHandlerBlocked(false);
  }
  EngineCall(const EngineCall&) = delete;
  EngineCall& operator=(const EngineCall&) = delete;

 private:
  PlayController& play_;
};

PlayController::PlayController(QtHost& host, PictureView& view, PlayEvents events)
    : host_(host), view_(view), events_(std::move(events)), drive_([this] { OnTick(); }) {}

PlayController::~PlayController() { drive_.StopTicks(); }

void PlayController::CreateEngine(std::unique_ptr<WaveDevice> device) {
  const auto reduced = static_cast<int16_t>(reduce_ != 0 ? 1 : 0);
  engine_ = std::make_unique<CScenarioEngine>(view_, reduced, host_, std::move(device));
}

void PlayController::Present() {
  if (engine_) velm::Present(*engine_);
}

// --- opening and playing ---

bool PlayController::LoadAndPlay(const QString& path) {
  if (!engine_ || busy()) return false;
  EndPause();
  if (playing_ != 0) StopDriving();
  int result = 0;
  {
    EngineCall call(*this);
    result = engine_->Load(QFile::encodeName(path).toStdString());
  }
  loaded_ = result != 0 ? 1 : 0;
  scenarioPath_ = loaded_ != 0 ? path : QString();
  if (loaded_ != 0) {
    events_.loaded(path);
  } else {
    // The previous scenario is gone: the window shows the black background only.
    view_.Invalidate(true);
  }
  events_.stateChanged();
  if (loaded_ != 0) Play();
  return true;
}

void PlayController::Play() {
  if (playing_ != 0 || !engine_ || engineCalls_ > 0) return;
  EndPause();
  if (multitask_ == 0) events_.fullScreenPlayStarts();
  {
    EngineCall call(*this);
    engine_->Reset();
  }
  // Taps made before the play do not count in it; keys held down still do.
  host_.keys.ForgetTaps();
  drive_.StartTicks();
  playing_ = 1;
  view_.window()->activateWindow();
  view_.Invalidate(true);
  events_.stateChanged();
}

void PlayController::Stop() {
  if (drive_.blocking()) return;
  EndPause();
  StopDriving();
  if (engine_) engine_->StopSound();
}

void PlayController::Halt() {
  drive_.StopTicks();
  playing_ = 0;
}

void PlayController::StopDriving() {
  Halt();
  events_.stopped();
  events_.stateChanged();
}

// --- the drive loops ---

void PlayController::OnTick() {
  // Ticks that a nested event loop delivers while the engine is busy wait for the next one.
  if (!engine_ || playing_ == 0 || busy() || paused()) return;
  if (multitask_ == 0) {
    RunBlockingPlay();
    return;
  }
  // A paint that is due runs before the next step, as the window system would order them.
  view_.RunPendingPaint();
  if (RunOneStep() == 0) StopDriving();
}

int PlayController::RunOneStep() {
  int result = 0;
  {
    EngineCall call(*this);
    result = engine_->Step();
  }
  events_.stepped(result);
  return result;
}

// Full-screen play calls Step once in every millisecond of the clock, as long as it returns
// 1. A close request ends it as Escape would. It never re-enters itself: commands are
// disabled and timer ticks are passed over.
void PlayController::RunBlockingPlay() {
  drive_.BeginBlocking();
  view_.RunPendingPaint();
  drive_.RunBlocking(
      host_.clock(), [this] { return paused(); }, [this] { return RunOneStep(); });
  playing_ = 0;
  EndPause();  // a Next frame may have ended the play while paused
  events_.stopped();
  events_.fullScreenPlayEnded();
}

// --- pause and Next frame ---

void PlayController::SetPause(bool user, bool inactive) {
  const bool wasPaused = paused();
  userPause_ = playing_ != 0 && user;
  inactivePause_ = playing_ != 0 && inactive;
  const bool nowPaused = paused();
  if (nowPaused != wasPaused) {
    WaveDevice* device = waveDevice();
    if (nowPaused) {
      host_.PauseClock();
      if (device != nullptr) device->Pause();
      drive_.StopTicks();
    } else {
      host_.ResumeClock();
      if (device != nullptr) device->Restart();
      if (playing_ != 0 && !drive_.blocking()) drive_.StartTicks();
    }
  }
  events_.pauseChanged();
  events_.stateChanged();
}

void PlayController::TogglePause() {
  if (playing_ == 0) return;
  SetPause(!userPause_, inactivePause_);
}

void PlayController::NextFrame() {
  if (playing_ == 0 || !paused() || !engine_) return;
  // One drive tick: the script clock moves on by one tick's time, the sound stays paused.
  host_.AdvancePausedClock(DriveLoop::kTickMs);
  if (drive_.blocking()) {
    drive_.RunOneMore();
    return;
  }
  if (engineCalls_ > 0) return;
  view_.RunPendingPaint();
  if (RunOneStep() == 0) {
    EndPause();
    StopDriving();
  }
}

// --- options ---

void PlayController::SetReduce(int32_t reduce) {
  reduce_ = reduce;
  if (engine_) engine_->reduced = static_cast<int16_t>(reduce_);
}

void PlayController::SetOutputLevel(bool muted, int volume) {
  muted_ = muted;
  volume_ = volume;
  if (WaveDevice* device = waveDevice()) device->SetOutputLevel(muted_ ? 0 : volume_);
}

}  // namespace velm
