// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A static reading of a scenario's script: what the interpreter would take at each command
// position of the body, read with its own reader and dispatch table, without playing it.
// The findings are what an author would want to know: jumps to no label, brackets that do
// not match, numbers outside the tables, text that is skipped as no command.

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/scenario_engine.h"

namespace velm {

enum class Severity : uint8_t { Note, Warning, Error };

struct Finding {
  uint32_t offset = 0;  // into the script text
  int line = 1;         // CR LF lines from 1
  int column = 1;       // bytes from 1
  Severity severity = Severity::Warning;
  std::string message;
};

std::string_view SeverityName(Severity severity);  // "note", "warning", "error"

// LINE and COLUMN of a script offset: lines end at CR LF; columns count bytes, both from 1.
std::pair<int, int> LineAndColumn(std::span<const uint8_t> text, uint32_t offset);

// Reads the script of the loaded engine. The engine serves as scratch space: the commands
// that do not move the cursor are carried out on it, so load it for the check alone (on a
// virtual host, window and wave device). Findings come in the order of the text.
std::vector<Finding> CheckScript(CScenarioEngine& engine);

}  // namespace velm
