// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An engine on virtual pieces: host, window and wave device, all reachable from the test.

#include <memory>
#include <string_view>

#include "engine/scenario_engine.h"
#include "engine/virtual_host.h"
#include "sound/virtual_wave_device.h"

namespace velm::test {

struct EngineHarness {
  VirtualHost host;
  VirtualWindow window;
  VirtualWaveDevice* device = nullptr;  // owned by the engine
  std::unique_ptr<CScenarioEngine> engine;

  EngineHarness() {
    auto wave = std::make_unique<VirtualWaveDevice>();
    device = wave.get();
    engine = std::make_unique<CScenarioEngine>(window, int16_t{0}, host, std::move(wave));
  }

  // Puts `text` in place of the script text, with the cursor at its start.
  void SetScript(std::string_view text) {
    engine->script.assign(text.begin(), text.end());
    engine->scriptLength = static_cast<uint16_t>(text.size());
    engine->cursor = 0;
    engine->body = 0;
  }
};

}  // namespace velm::test
