// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Internal to the interpreter: what a dispatch test tells the step loop, cursor helpers,
// and the command handlers of the interpreter's dispatch table (interpreter.cpp).

#include <cstdint>
#include <string_view>

#include "engine/scenario_engine.h"

namespace velm {

// What the step loop does after a test of the dispatch table.
enum class Flow : uint8_t {
  NextTest,  // go on with the next test at the byte now under the cursor
  Position,  // back to the command position
  Wait,      // Step returns 1; the next step goes on at the cursor
  End,       // Step returns 0
};

// The work one Step may do before it returns 1, so that every call returns in bounded time
// (a jump loop without waits never ends on its own; the budget is the engine's stepBudget).
// A command position costs one unit, and one more for every kScanBytesPerUnit bytes that it
// moved over or searched.
inline constexpr uint32_t kScanBytesPerUnit = 64;

using Command = Flow (*)(CScenarioEngine&);

constexpr bool IsDigit(uint8_t b) { return b >= '0' && b <= '9'; }

// Moves the cursor n bytes on, never past the end of the text.
inline void MovePast(CScenarioEngine& e, uint32_t n) {
  const uint32_t room = e.cursor < e.scriptLength ? e.scriptLength - e.cursor : 0;
  e.cursor += n < room ? n : room;
}

// Whether the text at the cursor (plus `ahead`) reads `word`.
inline bool LookingAt(const CScenarioEngine& e, std::string_view word, uint32_t ahead = 0) {
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (e.Peek(ahead + static_cast<uint32_t>(i)) != static_cast<uint8_t>(word[i])) return false;
  }
  return true;
}

// Counts bytes a search went over, or a page operation moved, against the step's budget.
inline void ChargeScan(CScenarioEngine& e, uint32_t bytes) { e.scanned += bytes; }

// The standard beep, then the script ends.
inline Flow EndWithBeep(CScenarioEngine& e) {
  e.host().MessageBeep();
  return Flow::End;
}

// Each handler is entered with the cursor on the command's first byte, or, for the
// keyword commands, just after its keyword.

// control_flow.cpp
Flow Jump(CScenarioEngine& e);        // 'j'
Flow Call(CScenarioEngine& e);        // after "call"
Flow Return(CScenarioEngine& e);      // after "ret"
Flow LoopStart(CScenarioEngine& e);   // '['
Flow LoopEnd(CScenarioEngine& e);     // ']'
Flow BlockStart(CScenarioEngine& e);  // '{'
Flow BlockEnd(CScenarioEngine& e);    // '}'

// graphics_commands.cpp
Flow DrawImage(CScenarioEngine& e);       // 'd'
Flow GraphicsOn(CScenarioEngine& e);      // after "gon"
Flow GraphicsOff(CScenarioEngine& e);     // after "goff"
Flow SetWritePage(CScenarioEngine& e);    // after "pw" (not followed by 't')
Flow SetDisplayPage(CScenarioEngine& e);  // after "pd"
Flow SelectPalette(CScenarioEngine& e);   // after "pal"
Flow ClearWritePage(CScenarioEngine& e);  // after "cls"
Flow CopyPage0To1(CScenarioEngine& e);    // after "o2u"
Flow CopyPage1To0(CScenarioEngine& e);    // after "u2o"
Flow Roll(CScenarioEngine& e);            // after "roll"
Flow SetLineMode(CScenarioEngine& e);     // after "line"
Flow SetMask(CScenarioEngine& e);         // after "mask"
Flow MoveRect(CScenarioEngine& e);        // after "move" (or "mask"'s values and "ove")

// sound_commands.cpp
Flow PlayClip(CScenarioEngine& e);  // after "pcm"
Flow StopClip(CScenarioEngine& e);  // after "pst"
Flow WaitClip(CScenarioEngine& e);  // after "pw", on the 't' of "pwt"
Flow SetRate(CScenarioEngine& e);   // after "rate"

}  // namespace velm
