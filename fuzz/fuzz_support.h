// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared pieces of the fuzz targets: an engine on the virtual host, and a bounded run.

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "engine/scenario_engine.h"
#include "engine/virtual_host.h"
#include "sound/virtual_wave_device.h"

namespace velm::fuzz {

#ifndef VELM_FUZZ_MAX_STEPS
#define VELM_FUZZ_MAX_STEPS 32
#endif
inline constexpr int kMaxSteps = VELM_FUZZ_MAX_STEPS;
inline constexpr uint32_t kMaxVirtualMs = 5'000;
// Far below the player's budget, so that one input runs in milliseconds under the sanitizers;
// a step that runs out of it returns 1 like any other.
// The replay tests of saved inputs build with the player's budget instead, so that a fault
// shows at full scale there.
#ifndef VELM_FUZZ_STEP_BUDGET
#define VELM_FUZZ_STEP_BUDGET 5'000
#endif
inline constexpr int64_t kFuzzStepBudget = VELM_FUZZ_STEP_BUDGET;

struct Rig {
  VirtualHost host;
  // One window for every input: its surface and blit tables are large, and what it shows
  // has no effect on the engine, so building them anew for each input would only cost time.
  VirtualWindow& window = SharedWindow();
  VirtualWaveDevice* device = nullptr;  // owned by the engine
  std::unique_ptr<CScenarioEngine> engine;

  Rig() {
    auto owned = std::make_unique<VirtualWaveDevice>();
    device = owned.get();
    engine = std::make_unique<CScenarioEngine>(window, int16_t{0}, host, std::move(owned));
    engine->SetStepBudget(kFuzzStepBudget);
    window.paintPending = false;
    window.erasePending = false;
    window.onPaint = [this] { Present(*engine); };
  }
  ~Rig() { window.onPaint = nullptr; }

  static VirtualWindow& SharedWindow() {
    static VirtualWindow shared;
    return shared;
  }

  void SetTime(uint32_t ms) {
    host.now = ms;
    device->SetTime(ms);
  }
};

// Calls Step the way the player's timer does, one call per 10 ms, until the script ends or
// the budget is spent. `controls` (may be empty) varies the clock step and the keys.
inline void RunBounded(Rig& rig, std::span<const uint8_t> controls) {
  rig.SetTime(0);
  rig.engine->Reset();
  rig.window.RunPendingPaint();
  uint32_t now = 0;
  for (int step = 0; step < kMaxSteps && now < kMaxVirtualMs; ++step) {
    const uint8_t c =
        controls.empty() ? 0 : controls[static_cast<std::size_t>(step) % controls.size()];
    now += 1 + (c & 0x1F) * 10;
    rig.SetTime(now);
    (c & 0x20) ? rig.host.Press(Key::Space) : rig.host.Release(Key::Space);
    (c & 0x40) ? rig.host.Press(Key::Enter) : rig.host.Release(Key::Enter);
    // Escape only late in a run, so that most inputs exercise the script itself.
    (step > kMaxSteps / 2 && (c & 0x80)) ? rig.host.Press(Key::Escape)
                                         : rig.host.Release(Key::Escape);
    const int result = rig.engine->Step();
    rig.window.RunPendingPaint();
    if (result == 0) break;
  }
}

// Three palettes, three images and two clips, which reach every drawing and sound path.
inline void AddResources(CScenarioEngine& engine) {
  std::array<uint8_t, 48> payload{};
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 5);
  for (int i = 0; i < 3; ++i) engine.AddColorSet(std::make_unique<CColorSet>(payload));

  // A column of groups, a run, a skip back and a wide repeat: every drawing path.
  static constexpr uint8_t kStreams[][12] = {
      {0x13, 0xF0, 0x23, 0x0F, 0x05, 0x0F},
      {0xF7, 0x01, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x0F},
      {0xFE, 0xFF, 0x33, 0xAA, 0x2F, 0x09, 0x1F, 0x2F, 0x0B, 0x0F},
  };
  for (const auto& stream : kStreams) {
    engine.AddImage(std::make_unique<CImage>(std::span<const uint8_t>(stream)));
  }

  static constexpr uint8_t kAdpcm[] = {0x77, 0x77, 0xFF, 0x08, 0x80, 0x12, 0x34};
  static constexpr uint8_t kPcm[] = {0x00, 0x7F, 0x80, 0xFF, 0x10, 0x20};
  engine.AddSound(kAdpcm, 1);
  engine.AddSound(kPcm, 0);
}

// The body as the whole script of the rig's engine, at 60 ticks per second.
inline void SetScript(CScenarioEngine& engine, std::span<const uint8_t> body) {
  engine.SetScript(body, 0, 6000);
}

}  // namespace velm::fuzz
