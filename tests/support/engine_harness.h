// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An engine on virtual pieces: host, window and wave device, all reachable from the test.

#include <memory>
#include <string_view>

#include "engine/scenario_engine.h"
#include "engine/virtual_host.h"
#include "sound/virtual_wave_device.h"

namespace velm {

// The tests' way into the engine's fields: states that no script reaches, tables filled
// without a file, a cursor put anywhere.
struct EngineTestAccess {
  static EngineFields& Fields(CScenarioEngine& engine) { return engine; }
};

inline EngineFields& TestFields(CScenarioEngine& engine) {
  return EngineTestAccess::Fields(engine);
}
inline const EngineFields& TestFields(const CScenarioEngine& engine) { return engine.state(); }

}  // namespace velm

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

  // The engine's fields, to read and to write.
  EngineFields& fields() { return EngineTestAccess::Fields(*engine); }

  // Puts `text` in place of the script text, with the cursor at its start.
  void SetScript(std::string_view text) {
    EngineFields& f = fields();
    f.script.assign(text.begin(), text.end());
    f.scriptLength = static_cast<uint16_t>(text.size());
    f.cursor = 0;
    f.body = 0;
  }
};

}  // namespace velm::test
