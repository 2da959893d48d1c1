// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/web_player.h"

#include "web/web_wave_device.h"

namespace velm {
namespace {

constexpr const char* kMissingPath = "/no-scenario.qrx";
// The client area of full-screen play: the picture's own size, which the page scales.
constexpr ClientSize kPageScreen{640, 400};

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

WebPlayer::WebPlayer(bool reduce, bool multitask)
    : session_(window_, host_, std::make_unique<WebWaveDevice>(), reduce, multitask) {
  session_.SetFrontEnd(this);
  FitClientArea();
  window_.onPaint = [this] { session_.Paint(); };
}

WebPlayer::~WebPlayer() = default;

int WebPlayer::LoadAndPlay(std::span<const uint8_t> bytes, bool fileFound) {
  // A file that could not be fetched loads as one that does not exist, so the loader's own
  // message says so.
  const int result =
      fileFound ? session_.LoadBytes({bytes.begin(), bytes.end()}) : session_.Load(kMissingPath);
  if (session_.loaded()) {
    Play();
  } else {
    // The previous scenario is gone: the window shows the black background only.
    FitClientArea();
    window_.Invalidate(true);
  }
  return result;
}

void WebPlayer::Play() {
  if (!session_.loaded() || !session_.Play()) return;
  // Taps made before the play do not count in it; keys held down still do.
  host_.ForgetTaps();
  ticks_.StartAt(PageNowMs());
  window_.Invalidate(true);
}

void WebPlayer::PlayStarting() {
  FitClientArea();  // Multitask off plays in the full-screen client area
}

void WebPlayer::Stop() {
  session_.Stop();
  FitClientArea();
}

void WebPlayer::Finish() {
  session_.Finish();
  FitClientArea();  // back from full screen
}

void WebPlayer::SetReduce(bool on) {
  session_.SetReduce(on);
  FitClientArea();
  window_.Invalidate(true);
}

void WebPlayer::SetMultitask(bool on) {
  session_.SetMultitask(on);
  // The ticks start again from now: the steps back to back have read the real clock.
  ticks_.StartAt(PageNowMs());
  FitClientArea();
}

void WebPlayer::FitClientArea() {
  const ClientSize size = session_.ClientArea(kPageScreen);
  const ClientSize now = window_.GetClientSize();
  if (size.width == now.width && size.height == now.height) return;
  window_.Resize(size.width, size.height);
  window_.Invalidate(true);
}

void WebPlayer::Frame() {
  // A paint that is due runs before the next step, as the window system would order them.
  window_.RunPendingPaint();
  if (!session_.playing() || !session_.TakeCall()) return;
  if (session_.multitask()) {
    RunSteps();
  } else {
    RunSlice();
  }
}

void WebPlayer::RunSteps() {
  const double now = PageNowMs();
  ticks_.DropBacklog(now);
  while (session_.playing() && ticks_.Due(now)) {
    host_.SetTickTime(ticks_.Take());
    window_.RunPendingPaint();
    if (session_.Step() == 0) Finish();
  }
  host_.SetTickTime(-1);
}

void WebPlayer::RunSlice() {
  const double end = PageNowMs() + DrivePolicy::kSliceMs;
  int result = 1;
  while (result == 1 && PageNowMs() < end) result = session_.Step();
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
