// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A static reading of a scenario's script: what the interpreter would take at each command
// position of the body, read with its own reader and dispatch table, without playing it.
// The findings are what an author would want to know: jumps to no label, brackets that do
// not match, numbers outside the tables, text that is skipped as no command.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/scenario_engine.h"

namespace velm {

enum class Severity : uint8_t { Note, Warning, Error };

enum class PartKind : uint8_t { Image, Palette, Sound };
struct Part {
  PartKind kind;
  int index;
};

struct Finding {
  uint32_t offset = 0;  // into the script text
  int line = 1;         // CR LF lines from 1
  int column = 1;       // bytes from 1
  Severity severity = Severity::Warning;
  std::string message;
  std::string_view rule;  // one of kCheckRules
  // The script positions the message names as LINE:COLUMN: where in the message, and which.
  struct Mention {
    std::size_t at;
    std::size_t length;
    int line;
    int column;
  };
  std::vector<Mention> mentions;
  // A finding about a part of the file rather than a place in the script: told against the
  // part's line in a manifest, and left out for a scenario file.
  std::optional<Part> part;
};

// Messages are made with each script position they name as PositionMark(offset);
// ResolvePositions writes those as LINE:COLUMN of `text` and keeps them as mentions.
std::string PositionMark(uint32_t offset);
void ResolvePositions(Finding& finding, std::span<const uint8_t> text);
// The finding's line and the lines its message names, `lines` on (a script moved within a
// file, or out of one).
void ShiftMentions(Finding& finding, int lines);

// The rules of the check, each with the stable id its findings carry and what it finds.
struct CheckRule {
  std::string_view id;
  std::string_view finds;
};
extern const std::span<const CheckRule> kCheckRules;

std::string_view SeverityName(Severity severity);  // "note", "warning", "error"

// LINE and COLUMN of a script offset: lines end at CR LF; columns count bytes, both from 1.
std::pair<int, int> LineAndColumn(std::span<const uint8_t> text, uint32_t offset);

// Reads the script of the loaded engine. The engine serves as scratch space: the commands
// that do not move the cursor are carried out on it, so load it for the check alone (on a
// virtual host, window and wave device). Findings come in the order of the text.
std::vector<Finding> CheckScript(CScenarioEngine& engine);

// Told about a play of the script (as the engine's command observer), keeps each beep as an
// error finding at the position where it happened, with why; a fault found again at the same
// position is kept once.
class PlayFaults : public CommandObserver {
 public:
  void BeforeCommand(const CScenarioEngine& engine, uint32_t position) override;
  void AfterCommand(const CScenarioEngine& engine, uint32_t position,
                    const DispatchRecord& record) override;
  void Beeped(const CScenarioEngine& engine, const Beep& beep) override;

  const std::vector<Finding>& findings() const { return findings_; }
  // Why the play ended, when a beep ended it ("`ret` with no open call").
  const std::optional<std::string>& endingBeep() const { return endingBeep_; }
  // The command positions carried out so far.
  uint64_t commands() const { return commands_; }

 private:
  std::string Explain(const CScenarioEngine& engine, const Beep& beep) const;
  static void Follow(std::vector<uint32_t>& opened, int16_t before, int16_t now, uint32_t position);

  uint32_t position_ = 0;
  int16_t callDepth_ = 0;
  int16_t loopDepth_ = 0;
  std::vector<uint32_t> calls_;  // where each open call was made, the innermost last
  std::vector<uint32_t> loops_;  // where each open loop opened
  std::vector<Finding> findings_;
  std::optional<std::string> endingBeep_;
  uint64_t commands_ = 0;
};

// The static findings and those of a play together, in the order of the text; a play's
// finding that a static one of the same rule already gives at its position is left out.
std::vector<Finding> MergeFindings(std::vector<Finding> found, const std::vector<Finding>& played);

}  // namespace velm
