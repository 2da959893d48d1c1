// SPDX-License-Identifier: GPL-3.0-or-later
// Jumps, calls, returns, loops and blocks: all of them move the cursor through the text.
// Every way out of the text or the stacks ends the script with the standard beep.

#include <algorithm>
#include <cstring>

#include "engine/commands.h"

namespace velm {

namespace {

constexpr int16_t kConditionalLoop = -1;  // loop stack entry of a loop run by a condition

// The label scan: every '#' of the text from its first byte, each followed by the number
// read after it, in order. `visit(number, end)` gets each label and where its number ends,
// and returns true to stop the scan. Returns where the scan stopped.
template <typename Visit>
uint32_t ScanLabels(CScenarioEngine& e, Visit visit) {
  const uint8_t* text = Fields(e).script.data();
  const uint32_t end = Fields(e).scriptLength;
  const uint32_t kept = Fields(e).cursor;
  uint32_t pos = 0;
  while (pos < end) {
    const void* hash = std::memchr(text + pos, '#', end - pos);
    if (hash == nullptr) break;
    pos = static_cast<uint32_t>(static_cast<const uint8_t*>(hash) - text) + 1;
    int32_t number = 0;
    if (pos < end && IsDigit(text[pos])) {
      // The usual form, digits right after the '#': read here as ReadNumber would read them.
      uint32_t value = 0;
      for (; pos < end && IsDigit(text[pos]); ++pos) value = value * 10u + (text[pos] - '0');
      number = static_cast<int32_t>(value);
    } else {
      Fields(e).cursor = pos;
      number = e.ReadNumber();
      pos = Fields(e).cursor;
    }
    if (visit(number, pos)) {
      Fields(e).cursor = kept;
      return pos;
    }
  }
  Fields(e).cursor = kept;
  return end;
}

// Puts the cursor just after the number of the first label `label` of the text, as the scan
// from its first byte finds it. False, with the cursor at the end, when there is none.
// With the index a jump costs the same wherever its label is; without (a text set up by
// hand), the scan runs and its bytes count against the step's budget.
bool FindLabel(CScenarioEngine& e, int32_t label) {
  if (Fields(e).labelIndexBuilt) {
    // Most labels are small numbers: looked up directly. End 0 means none (a label's number
    // ends after its '#', never at 0).
    if (label >= 0 && static_cast<std::size_t>(label) < Fields(e).smallLabelEnds.size()) {
      const uint32_t at = Fields(e).smallLabelEnds[static_cast<std::size_t>(label)];
      Fields(e).cursor = at != 0 ? at : Fields(e).scriptLength;
      return at != 0;
    }
    const auto& index = Fields(e).labelIndex;
    const auto it = std::lower_bound(
        index.begin(), index.end(), label,
        [](const EngineFields::LabelEntry& entry, int32_t n) { return entry.number < n; });
    const bool found = it != index.end() && it->number == label;
    Fields(e).cursor = found ? it->end : Fields(e).scriptLength;
    return found;
  }
  bool found = false;
  const uint32_t at = ScanLabels(e, [&](int32_t number, uint32_t) {
    found = number == label;
    return found;
  });
  ChargeScan(e, at);
  Fields(e).cursor = at;
  return found;
}

// From the cursor forward to the `close` bracket that matches, counting only the brackets
// of that kind. False, with the cursor at the end, when the text ends first.
bool MatchForward(CScenarioEngine& e, uint8_t open, uint8_t close) {
  const uint32_t start = Fields(e).cursor;
  int32_t depth = 0;
  for (uint32_t pos = start; pos < Fields(e).scriptLength; ++pos) {
    const uint8_t b = Fields(e).script[pos];
    if (b == close) {
      if (depth == 0) {
        ChargeScan(e, pos - start);
        Fields(e).cursor = pos;
        return true;
      }
      --depth;
    } else if (b == open) {
      ++depth;
    }
  }
  ChargeScan(e, Fields(e).scriptLength - std::min(start, uint32_t{Fields(e).scriptLength}));
  Fields(e).cursor = Fields(e).scriptLength;
  return false;
}

// From the byte before the ']' at `closePos` back to the '[' that opens its loop. False,
// with the cursor at the start, when there is none.
bool MatchBackward(CScenarioEngine& e, uint32_t closePos) {
  const uint32_t start = std::min<uint32_t>(closePos, Fields(e).scriptLength);
  int32_t depth = 0;
  for (uint32_t pos = start; pos-- > 0;) {
    const uint8_t b = Fields(e).script[pos];
    if (b == '[') {
      if (depth == 0) {
        ChargeScan(e, start - pos);
        Fields(e).cursor = pos;
        return true;
      }
      --depth;
    } else if (b == ']') {
      ++depth;
    }
  }
  ChargeScan(e, start);
  Fields(e).cursor = 0;
  return false;
}

Flow PushLoop(CScenarioEngine& e, int16_t entry) {
  if (Fields(e).loopDepth < 0 || Fields(e).loopDepth >= kStackDepth) return EndWithBeep(e);
  Fields(e).loopCount[static_cast<std::size_t>(Fields(e).loopDepth++)] = entry;
  return Flow::Position;
}

// The count is kept in 16 bits; counting down from any other value reaches 0 without
// passing the conditional marker, so 1..65534 run exactly. A 16-bit count of 0 would pass
// it and one of -1 would be taken for it: those run the body once.
int16_t CountedLoopEntry(int32_t count) {
  const auto entry = static_cast<int16_t>(count);
  return entry == 0 || entry == kConditionalLoop ? int16_t{1} : entry;
}

// Whether "else" follows, after blanks and comments; if so the cursor is after it and the
// blanks that follow.
bool PassElse(CScenarioEngine& e) {
  e.SkipBlanks();
  if (!LookingAt(e, "else")) return false;
  MovePast(e, 4);
  e.SkipBlanks();
  return true;
}

}  // namespace

void CScenarioEngine::IndexLabels() {
  // Label numbers below this are also kept in a table by number (at most 256 KB).
  constexpr int32_t kSmallLabels = 65536;
  labelIndexBuilt = false;
  labelIndex.clear();
  ScanLabels(*this, [this](int32_t number, uint32_t end) {
    labelIndex.push_back({number, end});
    return false;
  });
  // By number; of equal numbers only the first in the text, the one the scan stops at.
  std::stable_sort(labelIndex.begin(), labelIndex.end(),
                   [](const LabelEntry& a, const LabelEntry& b) { return a.number < b.number; });
  labelIndex.erase(
      std::unique(labelIndex.begin(), labelIndex.end(),
                  [](const LabelEntry& a, const LabelEntry& b) { return a.number == b.number; }),
      labelIndex.end());
  smallLabelEnds.clear();
  for (const LabelEntry& entry : labelIndex) {
    if (entry.number < 0 || entry.number >= kSmallLabels) continue;
    const auto n = static_cast<std::size_t>(entry.number);
    if (smallLabelEnds.size() <= n) smallLabelEnds.resize(n + 1, 0);
    smallLabelEnds[n] = entry.end;
  }
  labelIndexBuilt = true;
}

std::optional<uint32_t> CScenarioEngine::LabelPosition(int32_t label) {
  const uint32_t kept = cursor;
  const uint32_t keptScan = scanned;
  const bool found = FindLabel(*this, label);
  const uint32_t at = cursor;
  cursor = kept;
  scanned = keptScan;
  return found ? std::optional<uint32_t>(at) : std::nullopt;
}

Flow Jump(CScenarioEngine& e) {
  MovePast(e, 1);
  const int condition = e.ReadCondition();
  const int32_t label = e.ReadValue();
  if (condition == 0) return Flow::Position;
  return FindLabel(e, label) ? Flow::Position : EndWithBeep(e);
}

Flow Call(CScenarioEngine& e) {
  const int condition = e.ReadCondition();
  const int32_t label = e.ReadValue();
  if (condition == 0) return Flow::Position;
  if (Fields(e).callDepth < 0 || Fields(e).callDepth >= kStackDepth) return EndWithBeep(e);
  const uint32_t back = Fields(e).cursor;
  if (!FindLabel(e, label)) return EndWithBeep(e);
  Fields(e).callStack[static_cast<std::size_t>(Fields(e).callDepth++)] = back;
  return Flow::Position;
}

Flow Return(CScenarioEngine& e) {
  if (Fields(e).callDepth <= 0) return EndWithBeep(e);
  Fields(e).cursor = Fields(e).callStack[static_cast<std::size_t>(--Fields(e).callDepth)];
  return Flow::Position;
}

Flow LoopStart(CScenarioEngine& e) {
  MovePast(e, 1);
  if (IsDigit(e.Peek())) return PushLoop(e, CountedLoopEntry(e.ReadNumber()));
  if (e.ReadCondition() != 0) return PushLoop(e, kConditionalLoop);
  if (!MatchForward(e, '[', ']')) return EndWithBeep(e);
  MovePast(e, 1);
  return Flow::Position;
}

Flow LoopEnd(CScenarioEngine& e) {
  if (Fields(e).loopDepth <= 0 || Fields(e).loopDepth > kStackDepth) return EndWithBeep(e);
  int16_t& top = Fields(e).loopCount[static_cast<std::size_t>(Fields(e).loopDepth - 1)];
  const uint32_t closePos = Fields(e).cursor;
  if (top == kConditionalLoop) {
    // One pass per step: the '[' runs again at the next step and tests its own condition.
    MovePast(e, 1);
    --Fields(e).loopDepth;
    if (e.ReadCondition() == 0) return Flow::Wait;
    return MatchBackward(e, closePos) ? Flow::Wait : EndWithBeep(e);
  }
  if (--top == 0) {
    --Fields(e).loopDepth;
    MovePast(e, 1);
    return Flow::Position;
  }
  if (!MatchBackward(e, closePos)) return EndWithBeep(e);
  MovePast(e, 1);
  const uint32_t count = Fields(e).cursor;
  e.ReadNumber();  // passes over the count
  ChargeScan(e, Fields(e).cursor - count);
  return Flow::Position;
}

Flow BlockStart(CScenarioEngine& e) {
  MovePast(e, 1);
  if (e.ReadCondition() != 0) return Flow::Position;
  if (!MatchForward(e, '{', '}')) return EndWithBeep(e);
  MovePast(e, 1);
  if (!PassElse(e)) return Flow::Position;
  // The else block is entered like any block; a condition of its own makes an else-if.
  return e.Peek() == '{' ? Flow::Position : EndWithBeep(e);
}

Flow BlockEnd(CScenarioEngine& e) {
  MovePast(e, 1);
  if (!PassElse(e)) return Flow::Position;
  if (e.Peek() != '{') return EndWithBeep(e);
  MovePast(e, 1);
  if (!MatchForward(e, '{', '}')) return EndWithBeep(e);
  MovePast(e, 1);
  return Flow::Position;
}

}  // namespace velm
