// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/script_tracer.h"

#include <algorithm>

#include "authoring/script_check.h"

namespace velm {
namespace {

// Writes a trace of a running script by comparing the engine's state before and after a command.
// BeforeCommand fills before_, then AfterCommand has Changes compare it with the present state and
// Head describe the command, and passes the line to sink_. A wait that changed nothing is held in
// wait_ and counted until another line or Flush releases it. The two calls must therefore come in
// pairs for the same position, and a last Flush is needed or a held wait is lost.
constexpr std::size_t kTextLimit = 60;  // bytes of a command's text shown

// Whether a command starting on `first` may change a page or what the window shows.
bool MayDraw(uint8_t first) {
  // Only the first byte is compared, so a command that shares it with a drawing one also counts.
  // That costs a needless page copy but misses no change.
  for (const CommandRow& row : kCommands) {
    if (row.shows && static_cast<uint8_t>(row.name[0]) == first) return true;
  }
  return false;
}

// Whether the command that the test began may send the cursor elsewhere in the text.
bool MovesCursor(const CScenarioEngine& e, const DispatchRecord::Run& run) {
  const CommandRow* row =
      RowAt(kCommands, run.test, [&](uint32_t i) { return e.ByteAt(run.from + i); });
  // Exit::End is left out because Changes reports the end of the script by itself.
  return row != nullptr && row->exit != Exit::None && row->exit != Exit::End;
}

// For a command of a condition and a label starting on `first` ("j", "call"), where its
// condition would begin after `position`; nullopt for the others.
std::optional<uint32_t> ConditionAfterName(uint8_t first, uint32_t position) {
  for (const CommandRow& row : kCommands) {
    if (row.shape == Shape::ConditionThenLabel && static_cast<uint8_t>(row.name[0]) == first) {
      // The first row that fits decides the length of the name: for "call" at 100 the condition
      // would begin at 104.
      return position + static_cast<uint32_t>(row.name.size());
    }
  }
  return {};
}

bool EndsWord(uint8_t b) { return b == ' ' || b == '\t' || b == '\r' || b == '\n' || b == ';'; }

std::string Printable(const std::vector<uint8_t>& script, uint32_t from, uint32_t to) {
  // Only the end is clamped, so `from` must already lie within the script and not after `to`.
  to = std::min<uint32_t>(to, static_cast<uint32_t>(script.size()));
  std::string text(script.begin() + from,
                   script.begin() + std::min<uint32_t>(to, from + kTextLimit));
  for (char& c : text) {
    // Line breaks and tabs become spaces, which keeps the entry on one line. The unsigned
    // comparison leaves bytes from 128 up as they are.
    if (static_cast<unsigned char>(c) < ' ') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  // The length is that of the range before trimming: 61 bytes give the dots, 60 do not.
  if (to - from > kTextLimit) text += "...";
  return text;
}

std::string VariableName(std::size_t i) {
  // Slots from kFirstRegister on are lettered, so kFirstRegister + 2 is "o2c"; a lower slot such
  // as 7 is "@7".
  if (i >= kFirstRegister)
    return "o2" + std::string(1, static_cast<char>('a' + i - kFirstRegister));
  return "@" + std::to_string(i);
}

std::string Where(const CScenarioEngine& engine, uint32_t offset) {
  const auto [line, column] = LineAndColumn(engine.state().script, offset);
  return std::to_string(line) + ":" + std::to_string(column);
}

}  // namespace

void ScriptTracer::BeforeCommand(const CScenarioEngine& e, uint32_t position) {
  const EngineFields& s = e.state();
  before_.vars = s.vars;
  before_.writePage = s.writePage;
  before_.displayPage = s.displayPage;
  before_.currentPalette = s.currentPalette;
  before_.currentSound = s.currentSound;
  before_.callDepth = s.callDepth;
  before_.loopDepth = s.loopDepth;
  const bool mayDraw = MayDraw(e.ByteAt(position));
  for (std::size_t i = 0; i < 2; ++i) {
    // An empty copy tells Changes not to compare the page. Clearing it for every command keeps an
    // older command's picture from being compared.
    before_.pages[i].clear();
    if (mayDraw && s.pageBitmap[i]) {
      const auto bits = s.pageBitmap[i]->bits();
      before_.pages[i].assign(bits.begin(), bits.end());
    }
  }
}

// "MS OFFSET LINE:COLUMN TEXT": the text as written, up to where the command's reading
// stopped; for commands that move the cursor elsewhere or wait, the word at the position
// (with the label after a condition).
std::string ScriptTracer::Head(const CScenarioEngine& e, uint32_t position,
                               const DispatchRecord& record) const {
  const EngineFields& s = e.state();
  bool byWords = record.outcome != DispatchRecord::Outcome::Position;
  // One run that moves the cursor is enough: the cursor then no longer marks where the command's
  // text ends.
  for (const auto& run : record.Runs()) byWords = byWords || MovesCursor(e, run);
  uint32_t end = s.cursor;
  if (byWords) {
    end = position;
    // Skips separators, then one word, so a second call takes in the next word and the gap before
    // it.
    auto passWord = [&] {
      while (end < s.scriptLength && EndsWord(e.ByteAt(end))) ++end;
      while (end < s.scriptLength && !EndsWord(e.ByteAt(end))) ++end;
    };
    passWord();
    const auto afterName = ConditionAfterName(e.ByteAt(position), position);
    // A comparison sign right after the name marks a condition, and the label is then the next
    // word. Without this check another command with the same first byte would show a word too
    // many.
    const bool labelFollows =
        afterName && std::string_view("=!<>").find(static_cast<char>(e.ByteAt(*afterName))) !=
                         std::string_view::npos;
    if (labelFollows) passWord();
  } else if (end <= position) {
    // A cursor that did not advance would give Printable an empty or backward range, so one byte
    // is shown.
    end = position + 1;
  }
  return std::to_string(host_.now) + " " + std::to_string(position) + " " + Where(e, position) +
         " " + Printable(s.script, position, end);
}

std::string ScriptTracer::Changes(const CScenarioEngine& e, const DispatchRecord& record) const {
  const EngineFields& s = e.state();
  std::vector<std::string> changes;
  for (std::size_t i = 0; i < s.vars.size(); ++i) {
    if (s.vars[i] != before_.vars[i]) {
      changes.push_back(VariableName(i) + " " + std::to_string(before_.vars[i]) + " -> " +
                        std::to_string(s.vars[i]));
    }
  }
  auto compare = [&](std::string_view what, int16_t was, int16_t now) {
    if (was != now) {
      changes.push_back(std::string(what) + " " + std::to_string(was) + " -> " +
                        std::to_string(now));
    }
  };
  compare("write page", before_.writePage, s.writePage);
  compare("display page", before_.displayPage, s.displayPage);
  compare("palette", before_.currentPalette, s.currentPalette);
  compare("sound", before_.currentSound, s.currentSound);
  compare("calls", before_.callDepth, s.callDepth);
  compare("loops", before_.loopDepth, s.loopDepth);
  for (std::size_t i = 0; i < 2; ++i) {
    // A page that was missing before or is missing now is not compared, so its creation or removal
    // is not reported here.
    if (before_.pages[i].empty() || !s.pageBitmap[i]) continue;
    const auto bits = s.pageBitmap[i]->bits();
    // With both ends given, a different size counts as a change too.
    if (!std::equal(bits.begin(), bits.end(), before_.pages[i].begin(), before_.pages[i].end())) {
      changes.push_back("page " + std::to_string(i) + " changed");
    }
  }
  for (const auto& run : record.Runs()) {
    if (MovesCursor(e, run) && record.outcome != DispatchRecord::Outcome::End) {
      changes.push_back("cursor -> " + std::to_string(s.cursor) + " " + Where(e, s.cursor));
      // The cursor has one final place however many runs moved it, so it is reported once.
      break;
    }
  }
  if (record.outcome == DispatchRecord::Outcome::End) changes.push_back("ends");
  std::string text;
  // No change gives an empty text, which AfterCommand tests for. Two changes read " | @3 0 -> 5,
  // calls 0 -> 1".
  for (const std::string& change : changes) text += (text.empty() ? " | " : ", ") + change;
  return text;
}

void ScriptTracer::Flush() {
  if (!wait_) return;
  std::string line = wait_->head + " | waits";
  // A single wait prints no count; three waits, the last at 250 ms, print "waits x3 to 250 ms".
  if (wait_->count > 1) {
    line += " x" + std::to_string(wait_->count) + " to " + std::to_string(wait_->lastMs) + " ms";
  }
  sink_(line + "\n");
  // Emptying the hold makes a second Flush write nothing.
  wait_.reset();
}

void ScriptTracer::AfterCommand(const CScenarioEngine& e, uint32_t position,
                                const DispatchRecord& record) {
  std::string changes = Changes(e, record);
  if (record.outcome == DispatchRecord::Outcome::Wait && changes.empty()) {
    // The same command is still waiting: only the count and last time move on, and the head keeps
    // the time of the first wait.
    if (wait_ && wait_->position == position) {
      ++wait_->count;
      wait_->lastMs = host_.now;
      return;
    }
    // A wait held for another position goes out first, which keeps the lines in the order of play.
    Flush();
    wait_ = HeldWait{position, host_.now, host_.now, 1, Head(e, position, record)};
    return;
  }
  Flush();
  // A wait without changes has returned above, so there is an entry here for the comma to follow.
  if (record.outcome == DispatchRecord::Outcome::Wait) changes += ", waits";
  sink_(Head(e, position, record) + changes + "\n");
}

}  // namespace velm
