// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The page's player: a play session on the browser's host, window surface and wave device,
// and the drive loop that the page runs once per animation frame.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/virtual_host.h"
#include "player/drive_policy.h"
#include "player/play_session.h"
#include "web/web_host.h"

namespace velm {

// Converts the surface's 0x00RRGGBB pixels into the canvas's RGBA bytes.
void SurfaceToRgba(const Surface& surface, std::vector<uint8_t>& rgba);

class WebPlayer : private PlaySession::FrontEnd {
 public:
  WebPlayer(bool reduce, bool multitask);
  ~WebPlayer() override;

  // Loads the bytes of a scenario file and plays it when it loads (1), or shows the loader's
  // messages (0) over a black client area. `fileFound` false: the file could not be had.
  int LoadAndPlay(std::span<const uint8_t> bytes, bool fileFound);
  void Play();
  void Stop();
  void SetReduce(bool on);
  void SetMultitask(bool on);
  // The user's pause: no step runs while it holds, and the page's clock stands still.
  void SetPause(bool on) { session_.SetPause(on, false); }
  void SetKey(Key key, bool down, bool autoRepeat) { host_.SetKey(key, down, autoRepeat); }
  void ReleaseAllKeys() { host_.ReleaseAllKeys(); }

  // The drive loop's share of one animation frame: with Multitask on, one Step for every
  // 10 ms tick of real time that has come; with it off, Steps back to back for at most a
  // slice of the frame. Also runs a repaint that is due.
  void Frame();

  bool playing() const { return session_.playing(); }
  bool loaded() const { return session_.loaded(); }
  // True once after the surface changed; the page then shows rgba() (width x height).
  bool TakePictureChange();
  const std::vector<uint8_t>& rgba() const { return rgba_; }
  int32_t width() const { return window_.GetClientSize().width; }
  int32_t height() const { return window_.GetClientSize().height; }

 private:
  void PlayStarting() override;
  void RunSteps();
  void RunSlice();
  void Finish();
  void FitClientArea();
  int PaintActivity() const { return window_.presents + window_.paints; }

  WebHost host_;
  VirtualWindow window_;
  PlaySession session_;
  TickSchedule ticks_;  // Multitask on
  int shownActivity_ = -1;
  std::vector<uint8_t> rgba_;
};

}  // namespace velm
