// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/headless_session.h"

#include "player/drive_policy.h"

namespace velm {

ClientSize ClientAreaFor(const SessionOptions& options) {
  return PlayClientArea(options.reduce, options.fullscreen, options.screen);
}

HeadlessSession::HeadlessSession(const SessionOptions& options)
    : options_(options),
      host_(options.seed),
      window_(ClientAreaFor(options).width, ClientAreaFor(options).height),
      session_(window_, host_, NewDevice(), options.reduce, !options.fullscreen) {
  window_.pixelsSeen = options.drawPicture;
  window_.onPaint = [this] { session_.Paint(); };
}

std::unique_ptr<WaveDevice> HeadlessSession::NewDevice() {
  auto device = std::make_unique<VirtualWaveDevice>();
  device_ = device.get();
  return device;
}

int HeadlessSession::Load(const std::string& path) {
  host_.messages.clear();
  return session_.Load(path);
}

int HeadlessSession::LoadBytes(std::vector<uint8_t> bytes) {
  host_.messages.clear();
  return session_.LoadBytes(std::move(bytes));
}

void HeadlessSession::MoveClockTo(uint32_t ms) {
  host_.now = ms;
  device_->SetTime(deviceBase_ + ms);
}

void HeadlessSession::HandOverAudio(RenderObserver& observer) {
  audio_.clear();
  device_->AppendOutput(audio_);
  if (!audio_.empty()) observer.AudioPlayed(audio_);
}

RenderResult HeadlessSession::Run(RenderObserver* observer) {
  RenderObserver silent;
  RenderObserver& watch = observer ? *observer : silent;
  // The device's clock never goes back, so a later run continues from where it stands.
  deviceBase_ = device_->time();
  MoveClockTo(0);
  if (options_.recordAudio) device_->StartRecording(kFixedRate);

  session_.Play();
  window_.RunPendingPaint();
  watch.AfterReset(window_.surface());

  RenderResult result;
  const uint32_t gap = DrivePolicy::GapMs(session_.fullScreenPlay());
  // 64-bit so that the step past the last call cannot wrap around the limit.
  for (uint64_t ms = DrivePolicy::kFirstCallMs; ms <= options_.limitMs; ms += gap) {
    const auto now = static_cast<uint32_t>(ms);
    watch.BeforeCall(now, window_.surface());
    MoveClockTo(now);
    const int activity = PaintActivity();
    const int more = session_.Step();
    window_.RunPendingPaint();
    result.ms = now;
    ++result.steps;
    watch.AfterCall(now, window_.surface(), PaintActivity() != activity);
    if (more == 0) {
      result.ended = true;
      break;
    }
    if (!watch.KeepGoing()) break;
    // About a second of samples at a time keeps long renders small in memory.
    if (options_.recordAudio && ms % 1000 < gap) HandOverAudio(watch);
  }
  session_.Finish();  // the render's time is up, or the script has ended

  if (options_.recordAudio) {
    device_->SetTime(deviceBase_ + result.ms);
    HandOverAudio(watch);
    device_->StartRecording(0);
  }
  return result;
}

}  // namespace velm
