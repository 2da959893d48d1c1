// SPDX-License-Identifier: GPL-3.0-or-later
// The interpreter's step: the dispatch table of commands, the clock waits, the variable
// commands, and the skipping of text that is no command.

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include "engine/commands.h"

namespace velm {

namespace {

// --- clock waits ---

// "tc": the clock starts again from now; a digit right after it makes the following number
// a time to wait for (test 1).
Flow ClockReset(CScenarioEngine& e) {
  Fields(e).timeBase = e.host().TimeGetTime();
  MovePast(e, 1);
  if (IsDigit(e.Peek())) Fields(e).timedWait = 1;
  return Flow::Position;
}

}  // namespace

// "t" n waits until the clock reads n, then "c" may reset it; "tc" resets at once.
Flow ClockCommand(CScenarioEngine& e) {
  const uint32_t start = Fields(e).cursor;
  MovePast(e, 1);
  if (e.Peek() == 'c') return ClockReset(e);
  if (!e.ClockReached(e.ReadValue())) {
    Fields(e).cursor = start;
    return Flow::Wait;
  }
  return e.Peek() == 'c' ? ClockReset(e) : Flow::Position;
}

// The number after "tc" is a time to wait for.
Flow TimedWait(CScenarioEngine& e) {
  if (Fields(e).timedWait == 0) return Flow::NextTest;
  const uint32_t start = Fields(e).cursor;
  if (!e.ClockReached(e.ReadValue())) {
    Fields(e).cursor = start;
    return Flow::Wait;
  }
  Fields(e).timedWait = 0;
  return Flow::Position;
}

// --- variable commands ---

namespace {

// The new value of a variable holding `a` under operator `op` and operand v, in 32 bits
// (the caller keeps the low 16). False for a divisor of 0: the variable keeps its value.
bool Combine(char op, int32_t a, int32_t v, int32_t& result) {
  const uint32_t ua = static_cast<uint32_t>(a);
  const uint32_t uv = static_cast<uint32_t>(v);
  switch (op) {
    case '=': result = v; return true;
    case '+': result = static_cast<int32_t>(ua + uv); return true;
    case '-': result = static_cast<int32_t>(ua - uv); return true;
    case '^': result = a ^ v; return true;
    case '*': result = static_cast<int32_t>(ua * uv); return true;
    case '%':
      if (v == 0) return false;
      result = a % v;  // a is a 16-bit value, so no quotient overflows
      return true;
    default:  // '/'
      if (v == 0) return false;
      result = a / v;
      return true;
  }
}

}  // namespace

// op '@' i sep v. Without the '@' only the operator byte is consumed. Either
// way the tests go on with the next one.
template <char kOp>
Flow VariableCommand(CScenarioEngine& e) {
  MovePast(e, 1);
  if (e.Peek() != '@') return Flow::NextTest;
  MovePast(e, 1);
  const int32_t index = e.ReadValue();
  MovePast(e, 1);  // the separator, unread
  const int32_t operand = e.ReadValue();
  int16_t* var = e.VarRef(index);  // a number outside the variables writes nothing
  int32_t result = 0;
  if (var != nullptr && Combine(kOp, *var, operand, result)) *var = static_cast<int16_t>(result);
  return Flow::NextTest;
}
template Flow VariableCommand<'='>(CScenarioEngine&);
template Flow VariableCommand<'+'>(CScenarioEngine&);
template Flow VariableCommand<'-'>(CScenarioEngine&);
template Flow VariableCommand<'^'>(CScenarioEngine&);
template Flow VariableCommand<'%'>(CScenarioEngine&);
template Flow VariableCommand<'/'>(CScenarioEngine&);
template Flow VariableCommand<'*'>(CScenarioEngine&);

// --- text that is no command ---

namespace {
constexpr bool IsBlankOrComment(uint8_t b) {
  return b == ' ' || b == '\t' || b == '\r' || b == '\n' || b == ';';
}

}  // namespace

Flow EndMark(CScenarioEngine&) { return Flow::End; }  // the cursor stays on the '\'

Flow SkipByte(CScenarioEngine& e) {
  MovePast(e, 1);
  return Flow::Position;
}

Flow SkipNumber(CScenarioEngine& e) {
  e.ReadNumber();
  return Flow::Position;
}

Flow SkipWord(CScenarioEngine& e) {
  if (e.InText() && !IsBlankOrComment(e.Peek())) {
    do {
      ++Fields(e).cursor;
    } while (e.InText() && !IsBlankOrComment(e.Peek()));
  }
  return e.InText() ? Flow::Position : Flow::End;
}

namespace {

// --- the dispatch table, from the command table ---

// Keyword row kRow: when its keyword is at the cursor, consumes it and runs its handler.
template <std::size_t kRow>
bool TryKeyword(CScenarioEngine& e, Flow& flow) {
  constexpr std::string_view kRest = kCommandTable[kRow].name.substr(1);
  if (!LookingAt(e, kRest)) return false;
  MovePast(e, static_cast<uint32_t>(kRest.size()));
  flow = kCommandTable[kRow].run(e);
  return true;
}

template <std::size_t kFirst, std::size_t... kI>
Flow TryKeywords(CScenarioEngine& e, std::index_sequence<kI...>) {
  Flow flow = kCommandTable[kFirst].noKeyword;
  (void)(TryKeyword<kFirst + kI>(e, flow) || ...);
  return flow;
}

// A test that consumes its first byte and then looks for one of its keywords in place, in the
// order of their rows, consuming the keyword that matches.
template <std::size_t kFirst, std::size_t kCount>
Flow KeywordTest(CScenarioEngine& e) {
  MovePast(e, 1);
  return TryKeywords<kFirst>(e, std::make_index_sequence<kCount>{});
}

struct TableRow {
  std::string_view firstBytes;  // the bytes this test starts on; empty: any byte
  Command run;
};

template <std::size_t kTest>
constexpr TableRow MakeTest() {
  constexpr TestRows kRows = RowsOf(kCommands, kTest);
  constexpr const CommandRow& kFirstRow = kCommandTable[kRows.first];
  if constexpr (kFirstRow.keyword) {
    return {kFirstRow.firstBytes, &KeywordTest<kRows.first, kRows.count>};
  } else {
    return {kFirstRow.firstBytes, kFirstRow.run};
  }
}

template <std::size_t... kTests>
constexpr std::array<TableRow, sizeof...(kTests)> MakeTests(std::index_sequence<kTests...>) {
  return {MakeTest<kTests>()...};
}

// The tests in their order: the first that matches the byte at the command position wins.
constexpr auto kDispatchTable = MakeTests(std::make_index_sequence<kDispatchTestCount>{});
constexpr std::size_t kTestCount = kDispatchTable.size();

// For each starting test and byte, the first test from there on that starts on that byte,
// so that the step loop does not try the tests one by one.
using NextTestTable = std::array<std::array<uint8_t, 256>, kTestCount>;

constexpr bool StartsOn(const TableRow& test, uint8_t byte) {
  if (test.firstBytes.empty()) return true;
  for (char c : test.firstBytes) {
    if (static_cast<uint8_t>(c) == byte) return true;
  }
  return false;
}

constexpr NextTestTable MakeNextTestTable() {
  NextTestTable table{};
  for (std::size_t t = kTestCount; t-- > 0;) {
    for (std::size_t b = 0; b < 256; ++b) {
      const bool here = t + 1 == kTestCount || StartsOn(kDispatchTable[t], static_cast<uint8_t>(b));
      table[t][b] = here ? static_cast<uint8_t>(t) : table[t + 1][b];
    }
  }
  return table;
}
constexpr NextTestTable kNextTest = MakeNextTestTable();

// Tries the tests in order at the byte under the cursor until one sends the loop elsewhere.
// `record`, when given, gets each test that ran.
Flow Dispatch(CScenarioEngine& e, DispatchRecord* record = nullptr) {
  std::size_t test = 0;
  for (;;) {
    test = kNextTest[test][e.Peek()];
    const uint32_t from = e.state().cursor;
    const Flow flow = kDispatchTable[test].run(e);
    if (record != nullptr) {
      record->runs[record->count++] = {static_cast<uint8_t>(test), from, Fields(e).cursor};
    }
    if (flow != Flow::NextTest) return flow;
    if (++test == kTestCount) return Flow::Position;
  }
}

DispatchRecord::Outcome OutcomeOf(Flow flow) {
  switch (flow) {
    case Flow::Wait: return DispatchRecord::Outcome::Wait;
    case Flow::End: return DispatchRecord::Outcome::End;
    default: return DispatchRecord::Outcome::Position;
  }
}

// Step's dispatch with the observer told before and after.
Flow ObservedDispatch(CScenarioEngine& e) {
  const EngineFields& s = e.state();
  const uint32_t position = s.cursor;
  s.commandObserver->BeforeCommand(e, position);
  DispatchRecord record;
  const Flow flow = Dispatch(e, &record);
  record.outcome = OutcomeOf(flow);
  record.end = s.cursor;
  s.commandObserver->AfterCommand(e, position, record);
  return flow;
}

}  // namespace

int CScenarioEngine::Step() {
  if (timeBase == 0) timeBase = host().TimeGetTime();
  for (int64_t work = 0; work < stepBudget;) {
    if (host().IsKeyDown(Key::Escape)) {
      StopSound();
      return 0;
    }
    const uint32_t from = cursor;
    if (SkipBlanks() == 0) return 0;
    scanned = 0;
    switch (commandObserver != nullptr ? ObservedDispatch(*this) : Dispatch(*this)) {
      case Flow::Wait: return 1;
      case Flow::End: return 0;
      default: break;
    }
    const uint32_t forward = cursor > from ? cursor - from : 0;
    work += 1 + (int64_t{forward} + scanned) / kScanBytesPerUnit;
  }
  return 1;  // out of budget: the cursor is at a command position, the next step goes on
}

DispatchRecord CScenarioEngine::DispatchAt(uint32_t position) {
  DispatchRecord record;
  cursor = position;
  scanned = 0;
  record.outcome = OutcomeOf(Dispatch(*this, &record));
  record.end = cursor;
  return record;
}

uint32_t CScenarioEngine::FinishWait(uint32_t position, const CommandRow& row) {
  if (row.role == Role::TimedWait) {
    timedWait = 0;
    return ValueAt(position).end;
  }
  cursor = position + static_cast<uint32_t>(row.name.size());
  if (row.shape == Shape::ClockValue) {
    if (Peek() != 'c') ReadValue();
    if (Peek() == 'c') {
      ++cursor;
      if (IsDigit(Peek())) timedWait = 1;
    }
    return cursor;
  }
  ReadValue();
  return cursor;
}

}  // namespace velm
