// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared pieces of the fuzz targets: an engine on the virtual host, and a bounded run.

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

}  // namespace velm::fuzz
