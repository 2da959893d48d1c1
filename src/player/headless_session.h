// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A scenario played without a screen: a play session on the virtual host, window and wave
// device, driven on a virtual clock in the rhythm of the player's drive loop.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/scenario_engine.h"
#include "engine/virtual_host.h"
#include "player/play_session.h"
#include "sound/virtual_wave_device.h"

namespace velm {

struct SessionOptions {
  bool fullscreen = false;  // Multitask off: calls back to back
  bool reduce = false;
  uint32_t limitMs = 600'000;
  uint32_t seed = 1;
  ClientSize screen{640, 400};  // the client area in full-screen mode
  bool recordAudio = false;     // hand what the wave device plays to the observer
  // False when no output reads the window's picture: it is then not drawn, which changes
  // nothing else (the calls, the presentations and their cost to a step stay as they are).
  bool drawPicture = true;
};

// The client area the player's window would have.
ClientSize ClientAreaFor(const SessionOptions& options);

struct RenderResult {
  bool ended = false;  // Step returned 0 (otherwise the time limit came first)
  uint32_t ms = 0;     // virtual millisecond of the last call
  uint32_t steps = 0;  // number of calls
};

// Told about the render as it runs; every surface passed is the window's client area.
class RenderObserver {
 public:
  virtual ~RenderObserver() = default;
  // After Reset and the paint it asked for, at virtual millisecond 0.
  virtual void AfterReset(const Surface& /*surface*/) {}
  // Right before the call at `ms`; `surface` still shows the state after the previous call.
  virtual void BeforeCall(uint32_t /*ms*/, const Surface& /*surface*/) {}
  // After the call at `ms` and the paint that followed it. `touched` is false when nothing
  // presented or painted during the call, so the surface is unchanged.
  virtual void AfterCall(uint32_t /*ms*/, const Surface& /*surface*/, bool /*touched*/) {}
  // What the wave device played, in order, from virtual millisecond 0 to the end of the
  // render: unsigned 8-bit samples at 15,600 per second, 128 where nothing played. Only
  // with recordAudio; handed over in pieces as the render goes on.
  virtual void AudioPlayed(std::span<const uint8_t> /*samples*/) {}
  // A false result stops the render after the current call (e.g. an output failed).
  virtual bool KeepGoing() const { return true; }
};

class HeadlessSession {
 public:
  explicit HeadlessSession(const SessionOptions& options);

  // 1 when the file loaded; after a failure the loader's messages are in host().messages.
  int Load(const std::string& path);
  int LoadBytes(std::vector<uint8_t> bytes);
  // Reset at 0, then Step calls on the virtual clock until the script ends or the limit.
  RenderResult Run(RenderObserver* observer = nullptr);

  CScenarioEngine& engine() { return session_.engine(); }
  VirtualHost& host() { return host_; }
  VirtualWindow& window() { return window_; }
  VirtualWaveDevice& device() { return *device_; }

 private:
  std::unique_ptr<WaveDevice> NewDevice();
  void MoveClockTo(uint32_t ms);
  void HandOverAudio(RenderObserver& observer);
  int PaintActivity() const { return window_.presents + window_.paints; }

  SessionOptions options_;
  VirtualHost host_;
  VirtualWindow window_;
  VirtualWaveDevice* device_ = nullptr;  // owned by the engine
  uint64_t deviceBase_ = 0;              // device time at virtual millisecond 0 of this run
  PlaySession session_;
  std::vector<uint8_t> audio_;  // the piece being handed over
};

}  // namespace velm
