// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's controls beyond the menu of old: pause and next frame, pause when
// inactive, mute and volume.
#include <QAction>

#include "shell/picture_view.h"
#include "shell/player_frame.h"
#include "shell/status_line.h"

namespace velm {

void CPlayerFrame::SetPause(bool user, bool inactive) {
  const bool wasPaused = paused();
  userPause_ = playing_ != 0 && user;
  inactivePause_ = playing_ != 0 && inactive;
  const bool nowPaused = paused();
  if (nowPaused != wasPaused) {
    WaveDevice* device = engine_ ? engine_->waveDevice() : nullptr;
    if (nowPaused) {
      host_.PauseClock();
      if (device != nullptr) device->Pause();
      driveTimer_.stop();
    } else {
      host_.ResumeClock();
      if (device != nullptr) device->Restart();
      if (playing_ != 0 && !blockingPlay_) driveTimer_.start();
    }
  }
  ShowPauseState();
  UpdateCommandStates();
}

void CPlayerFrame::ShowPauseState() {
  statusLine_->PlaceOver(view_->geometry());
  statusLine_->SetLasting(paused() ? QStringLiteral("Paused") : QString());
}

void CPlayerFrame::OnPause() {
  if (playing_ == 0) return;
  SetPause(!userPause_, inactivePause_);
}

void CPlayerFrame::OnNextFrame() {
  if (playing_ == 0 || !paused() || !engine_) return;
  // One drive tick: the script clock moves on by one tick's time, the sound stays paused.
  host_.AdvancePausedClock(kDriveTimerMs);
  if (blockingPlay_) {
    ++framesToRun_;  // the full-screen loop runs it
    return;
  }
  if (engineCalls_ > 0) return;
  view_->RunPendingPaint();
  if (RunOneStep() == 0) {
    EndPause();
    StopDriveTimer();
  }
}

void CPlayerFrame::OnPauseWhenInactive() {
  pauseWhenInactive_ = !pauseWhenInactive_;
  if (!pauseWhenInactive_ && inactivePause_) SetPause(userPause_, false);
  UpdateCommandStates();
}

void CPlayerFrame::OnMute() {
  muted_ = !muted_;
  ApplyOutputLevel();
  FlashVolume();
}

void CPlayerFrame::OnVolumeStep(int percent) {
  volume_ = std::clamp(volume_ + percent, 0, kFullVolume);
  ApplyOutputLevel();
  FlashVolume();
}

void CPlayerFrame::ApplyOutputLevel() {
  if (engine_) engine_->SetOutputLevel(muted_ ? 0 : volume_);
  UpdateCommandStates();
}

void CPlayerFrame::FlashVolume() {
  statusLine_->PlaceOver(view_->geometry());
  statusLine_->Flash(muted_ ? QStringLiteral("Muted (volume %1 %)").arg(volume_)
                            : QStringLiteral("Volume %1 %").arg(volume_));
}

}  // namespace velm
