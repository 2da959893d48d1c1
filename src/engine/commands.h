// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Internal to the engine: the command handlers' access to the engine's fields and the cursor
// helpers they share. The handlers themselves are declared with their table
// (command_table.h).

#include <cstdint>
#include <string_view>

#include "engine/scenario_engine.h"

namespace velm {

// The engine's fields, for the handlers, the loader and the presentation.
inline EngineFields& Fields(CScenarioEngine& engine) { return engine; }

// The work one Step may do before it returns 1, so that every call returns in bounded time
// (a jump loop without waits never ends on its own; the budget is the engine's stepBudget).
// A command position costs one unit, and one more for every kScanBytesPerUnit bytes that it
// moved over or searched.
inline constexpr uint32_t kScanBytesPerUnit = 64;

constexpr bool IsDigit(uint8_t b) { return b >= '0' && b <= '9'; }

// Moves the cursor n bytes on, never past the end of the text.
inline void MovePast(CScenarioEngine& e, uint32_t n) {
  EngineFields& s = Fields(e);
  const uint32_t room = s.cursor < s.scriptLength ? s.scriptLength - s.cursor : 0;
  s.cursor += n < room ? n : room;
}

// Whether the text at the cursor (plus `ahead`) reads `word`.
inline bool LookingAt(const CScenarioEngine& e, std::string_view word, uint32_t ahead = 0) {
  return e.ReadsAt(e.state().cursor + ahead, word);
}

// Counts bytes a search went over, or a page operation moved, against the step's budget.
inline void ChargeScan(CScenarioEngine& e, uint32_t bytes) { Fields(e).scanned += bytes; }

// The standard beep, then the script ends.
inline Flow EndWithBeep(CScenarioEngine& e) {
  e.host().MessageBeep();
  return Flow::End;
}

}  // namespace velm
