// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/web_player.h"

#include "tools/headless_session.h"
#include "web/web_wave_device.h"

namespace velm {
namespace {

// Steps back to back (Multitask off) run for at most this long before the page gets the
// thread back for its events and the next frame.
constexpr double kSliceMs = 10;
// Ticks missed while the page could not run (a hidden tab gets no frames) are dropped
// rather than run all at once when it comes back.
constexpr double kMostTicksBehindMs = 250;

constexpr const char* kMissingPath = "/no-scenario.qrx";

}  // namespace

void SurfaceToRgba(const Surface& surface, std::vector<uint8_t>& rgba) {
  rgba.resize(surface.pixels().size() * 4);
  uint8_t* out = rgba.data();
  for (const uint32_t pixel : surface.pixels()) {
    out[0] = static_cast<uint8_t>(pixel >> 16);
    out[1] = static_cast<uint8_t>(pixel >> 8);
    out[2] = static_cast<uint8_t>(pixel);
    out[3] = 255;
    out += 4;
  }
}

WebPlayer::WebPlayer(bool reduce, bool multitask) : reduce_(reduce), multitask_(multitask) {
  FitClientArea();
  engine_ = std::make_unique<CScenarioEngine>(window_, reduce ? 1 : 0, host_,
                                              std::make_unique<WebWaveDevice>());
  window_.onPaint = [this] { Present(*engine_); };
}

WebPlayer::~WebPlayer() { engine_.reset(); }

int WebPlayer::LoadAndPlay(std::span<const uint8_t> bytes, bool fileFound) {
  playing_ = false;
  // A file that could not be fetched loads as one that does not exist, so the loader's own
  // message says so.
  const int result =
      fileFound ? engine_->LoadBytes({bytes.begin(), bytes.end()}) : engine_->Load(kMissingPath);
  loaded_ = result == 1;
  if (loaded_) {
    Play();
  } else {
    // The previous scenario is gone: the window shows the black background only.
    FitClientArea();
    window_.Invalidate(true);
  }
  return result;
}

void WebPlayer::Play() {
  if (playing_ || !loaded_) return;
  playing_ = true;
  FitClientArea();  // Multitask off plays in the full-screen client area
  engine_->Reset();
  // Taps made before the play do not count in it; keys held down still do.
  host_.ForgetTaps();
  nextTickMs_ = PageNowMs() + kTickMs;
  window_.Invalidate(true);
}

void WebPlayer::Stop() {
  playing_ = false;
  engine_->StopSound();
  FitClientArea();
}

void WebPlayer::Finish() {
  playing_ = false;
  FitClientArea();  // back from full screen
}

void WebPlayer::SetReduce(bool on) {
  reduce_ = on;
  engine_->SetReduced(on ? 1 : 0);
  FitClientArea();
  window_.Invalidate(true);
}

void WebPlayer::SetMultitask(bool on) {
  multitask_ = on;
  // The ticks start again from now: the steps back to back have read the real clock.
  nextTickMs_ = PageNowMs() + kTickMs;
  FitClientArea();
}

void WebPlayer::FitClientArea() {
  SessionOptions options;
  options.reduce = reduce_;
  options.fullscreen = !multitask_ && playing_;
  const ClientSize size = ClientAreaFor(options);
  const ClientSize now = window_.GetClientSize();
  if (size.width == now.width && size.height == now.height) return;
  window_.Resize(size.width, size.height);
  window_.Invalidate(true);
}

void WebPlayer::Frame() {
  // A paint that is due runs before the next step, as the window system would order them.
  window_.RunPendingPaint();
  if (!playing_) return;
  if (multitask_) {
    RunSteps();
  } else {
    RunSlice();
  }
}

void WebPlayer::RunSteps() {
  const double now = PageNowMs();
  if (now - nextTickMs_ > kMostTicksBehindMs) nextTickMs_ = now;
  while (playing_ && nextTickMs_ <= now) {
    host_.SetTickTime(nextTickMs_);
    nextTickMs_ += kTickMs;
    window_.RunPendingPaint();
    if (engine_->Step() == 0) Finish();
  }
  host_.SetTickTime(-1);
}

void WebPlayer::RunSlice() {
  const double end = PageNowMs() + kSliceMs;
  int result = 1;
  while (result == 1 && PageNowMs() < end) result = engine_->Step();
  window_.RunPendingPaint();
  if (result == 0) Finish();
}

bool WebPlayer::TakePictureChange() {
  window_.RunPendingPaint();
  const int activity = PaintActivity();
  if (activity == shownActivity_) return false;
  shownActivity_ = activity;
  SurfaceToRgba(window_.surface(), rgba_);
  return true;
}

}  // namespace velm
