// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// `velm render --trace`: one line for each command position that the interpreter carries
// out, with what it changed, and one line for each wait (repeated waits of one command folded
// into one line with a count).

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/script_check.h"
#include "engine/scenario_engine.h"
#include "engine/virtual_host.h"

namespace velm {

class ScriptTracer : public CommandObserver {
 public:
  // Each finished line goes to `sink`, with its line end. `host` gives the virtual time.
  ScriptTracer(const VirtualHost& host, std::function<void(std::string_view)> sink)
      : host_(host), sink_(std::move(sink)) {}

  void BeforeCommand(const CScenarioEngine& engine, uint32_t position) override;
  void AfterCommand(const CScenarioEngine& engine, uint32_t position,
                    const DispatchRecord& record) override;
  // The line of a command that ends the script with a beep says why.
  void Beeped(const CScenarioEngine& engine, const Beep& beep) override {
    faults_.Beeped(engine, beep);
  }
  // Writes the folded wait still held back; call after the render.
  void Flush();

 private:
  struct State {
    std::array<int16_t, kVariableCount> vars{};
    int16_t writePage = 0, displayPage = 0, currentPalette = 0, currentSound = -1;
    int16_t callDepth = 0, loopDepth = 0;
    std::array<std::vector<uint8_t>, 2> pages;  // only before commands that may draw
  };
  struct HeldWait {
    uint32_t position = 0;
    uint32_t firstMs = 0;
    uint32_t lastMs = 0;
    uint32_t count = 0;
    std::string head;  // "MS OFFSET LINE:COLUMN TEXT"
  };

  std::string Head(const CScenarioEngine& engine, uint32_t position,
                   const DispatchRecord& record) const;
  std::string Changes(const CScenarioEngine& engine, const DispatchRecord& record) const;

  const VirtualHost& host_;
  std::function<void(std::string_view)> sink_;
  State before_;
  std::optional<HeldWait> wait_;
  PlayFaults faults_;  // why a beep ended the script
};

}  // namespace velm
