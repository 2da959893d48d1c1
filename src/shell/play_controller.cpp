// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/play_controller.h"

#include <QFile>
#include <QWidget>

#include "player/drive_policy.h"
#include "shell/picture_view.h"

namespace velm {

PlayController::PlayController(QtHost& host, PictureView& view, std::unique_ptr<WaveDevice> device,
                               int32_t reduce, int32_t multitask, PlayEvents events)
    : host_(host),
      view_(view),
      events_(std::move(events)),
      drive_([this] { OnTick(); }),
      session_(view, host, std::move(device), reduce != 0, multitask != 0),
      reduce_(reduce),
      multitask_(multitask) {
  session_.SetFrontEnd(this);
}

PlayController::~PlayController() {
  drive_.StopTicks();
  session_.SetFrontEnd(nullptr);
}

WaveDevice* PlayController::waveDevice() const { return session_.waveDevice(); }

// --- the session's turns ---

void PlayController::PlayStarting() {
  if (!session_.multitask()) events_.fullScreenPlayStarts();
}

void PlayController::PlayEnded() {
  drive_.StopTicks();
  events_.stopped();
  events_.stateChanged();
}

void PlayController::EngineBusy(bool busy) { view_.SetPaintHandlerBlocked(busy); }

void PlayController::PauseChanged(bool paused) {
  if (paused) {
    host_.PauseClock();
    drive_.StopTicks();
  } else {
    host_.ResumeClock();
    if (session_.playing() && !drive_.blocking()) drive_.StartTicks();
  }
}

// --- opening and playing ---

bool PlayController::LoadAndPlay(const QString& path) {
  if (session_.closed() || busy()) return false;
  EndPause();
  session_.Load(QFile::encodeName(path).toStdString());
  scenarioPath_ = session_.loaded() ? path : QString();
  if (session_.loaded()) {
    events_.loaded(path);
  } else {
    // The previous scenario is gone: the window shows the black background only.
    view_.Invalidate(true);
  }
  events_.stateChanged();
  if (session_.loaded()) Play();
  return true;
}

void PlayController::Play() {
  if (session_.playing() || session_.busy() || session_.closed()) return;
  EndPause();
  session_.Play();
  // Taps made before the play do not count in it; keys held down still do.
  host_.keys.ForgetTaps();
  drive_.StartTicks();
  view_.window()->activateWindow();
  view_.Invalidate(true);
  events_.stateChanged();
}

void PlayController::Stop() {
  if (drive_.blocking()) return;
  EndPause();
  session_.Stop();
}

void PlayController::Halt() {
  drive_.StopTicks();
  session_.Finish();
}

// --- the drive loops ---

void PlayController::OnTick() {
  // Ticks that a nested event loop delivers while the engine is busy wait for the next one.
  if (session_.closed() || !session_.playing() || busy() || session_.paused()) return;
  if (!session_.multitask()) {
    RunBlockingPlay();
    return;
  }
  // A paint that is due runs before the next step, as the window system would order them.
  view_.RunPendingPaint();
  if (RunOneStep() == 0) session_.Finish();
}

int PlayController::RunOneStep() {
  const int result = session_.Step();
  events_.stepped(result);
  return result;
}

// Full-screen play calls Step back to back for as long as it returns 1. A close request ends
// it as Escape would. It never re-enters itself: commands are disabled and timer ticks are
// passed over.
void PlayController::RunBlockingPlay() {
  drive_.BeginBlocking();
  view_.RunPendingPaint();
  drive_.RunBlocking(
      host_.clock(), [this] { return session_.TakeCall(); }, [this] { return session_.paused(); },
      [this] { return RunOneStep(); });
  session_.Finish();  // ends a pause too: a Next frame may have ended the play while paused
  ShowPause();
  events_.fullScreenPlayEnded();
}

// --- pause and Next frame ---

void PlayController::SetPause(bool user, bool inactive) {
  session_.SetPause(user, inactive);
  ShowPause();
}

void PlayController::ShowPause() {
  events_.pauseChanged();
  events_.stateChanged();
}

void PlayController::TogglePause() {
  if (!session_.playing()) return;
  SetPause(!session_.userPaused(), session_.inactivePaused());
}

void PlayController::NextFrame() {
  if (!session_.NextFrame()) return;
  // One drive tick: the script clock moves on by one tick's time, the sound stays paused.
  host_.AdvancePausedClock(DrivePolicy::kTickMs);
  if (drive_.blocking()) return;  // the full-screen loop makes the call
  // Windowed, the call is made here or not at all.
  session_.TakeCall();
  if (session_.busy()) return;
  view_.RunPendingPaint();
  if (RunOneStep() == 0) {
    EndPause();
    session_.Finish();
  }
}

// --- options ---

void PlayController::SetReduce(int32_t reduce) {
  reduce_ = reduce;
  session_.SetReduce(reduce_ != 0);
}

void PlayController::SetMultitask(int32_t multitask) {
  multitask_ = multitask;
  session_.SetMultitask(multitask_ != 0);
}

void PlayController::SetOutputLevel(bool muted, int volume) {
  muted_ = muted;
  volume_ = volume;
  session_.SetOutputLevel(muted_ ? 0 : volume_);
}

}  // namespace velm
