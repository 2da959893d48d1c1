// SPDX-License-Identifier: GPL-3.0-or-later
// The interpreter's step: the dispatch table of commands, the clock waits, the variable
// commands, and the skipping of text that is no command.

#include <array>
#include <cstddef>
#include <string_view>

#include "engine/commands.h"

namespace velm {

namespace {

// --- clock waits ---

// "tc": the clock starts again from now; a digit right after it makes the following number
// a time to wait for (test 1).
Flow ClockReset(CScenarioEngine& e) {
  e.timeBase = e.host().TimeGetTime();
  MovePast(e, 1);
  if (IsDigit(e.Peek())) e.timedWait = 1;
  return Flow::Position;
}

// Test 2: "t" n waits until the clock reads n, then "c" may reset it; "tc" resets at once.
Flow ClockCommand(CScenarioEngine& e) {
  const uint32_t start = e.cursor;
  MovePast(e, 1);
  if (e.Peek() == 'c') return ClockReset(e);
  if (!e.ClockReached(e.ReadValue())) {
    e.cursor = start;
    return Flow::Wait;
  }
  return e.Peek() == 'c' ? ClockReset(e) : Flow::Position;
}

// Test 1: the number after "tc" is a time to wait for.
Flow TimedWait(CScenarioEngine& e) {
  if (e.timedWait == 0) return Flow::NextTest;
  const uint32_t start = e.cursor;
  if (!e.ClockReached(e.ReadValue())) {
    e.cursor = start;
    return Flow::Wait;
  }
  e.timedWait = 0;
  return Flow::Position;
}

// --- variable commands ---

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

// Tests 3 to 9: op '@' i sep v. Without the '@' only the operator byte is consumed. Either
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

// --- text that is no command ---

constexpr bool IsBlankOrComment(uint8_t b) {
  return b == ' ' || b == '\t' || b == '\r' || b == '\n' || b == ';';
}

Flow EndMark(CScenarioEngine&) { return Flow::End; }  // the cursor stays on the '\'

Flow SkipByte(CScenarioEngine& e) {
  MovePast(e, 1);
  return Flow::Position;
}

Flow SkipNumber(CScenarioEngine& e) {
  e.ReadNumber();
  return Flow::Position;
}

// Test 27: the word up to the next blank, ';' or the end of the text.
Flow SkipWord(CScenarioEngine& e) {
  if (e.InText() && !IsBlankOrComment(e.Peek())) {
    do {
      ++e.cursor;
    } while (e.InText() && !IsBlankOrComment(e.Peek()));
  }
  return e.InText() ? Flow::Position : Flow::End;
}

// --- keyword tests ---

struct Keyword {
  std::string_view rest;  // the bytes after the test's first byte
  Command run;
};

// A test that consumes its first byte and then looks for one of its keywords in place,
// consuming the keyword that matches. `kOnlyFirstByte`: where the loop goes when none does.
template <const auto& kKeywords, Flow kOnlyFirstByte>
Flow KeywordTest(CScenarioEngine& e) {
  MovePast(e, 1);
  for (const Keyword& keyword : kKeywords) {
    if (LookingAt(e, keyword.rest)) {
      MovePast(e, static_cast<uint32_t>(keyword.rest.size()));
      return keyword.run(e);
    }
  }
  return kOnlyFirstByte;
}

// "pw" with a 't' after it waits for the sound; otherwise it chooses the write page.
Flow PageOrSoundWait(CScenarioEngine& e) { return e.Peek() == 't' ? WaitClip(e) : SetWritePage(e); }

// "mask" goes on with the "ove" test of its row.
Flow MaskThenMove(CScenarioEngine& e) {
  SetMask(e);
  if (!LookingAt(e, "ove")) return Flow::Position;
  MovePast(e, 3);
  return MoveRect(e);
}

constexpr Keyword kAfterG[] = {{"on", GraphicsOn}, {"off", GraphicsOff}};
constexpr Keyword kAfterP[] = {{"st", StopClip},
                               {"w", PageOrSoundWait},
                               {"d", SetDisplayPage},
                               {"al", SelectPalette},
                               {"cm", PlayClip}};
constexpr Keyword kAfterC[] = {{"ls", ClearWritePage}, {"all", Call}};
constexpr Keyword kAfterO[] = {{"2u", CopyPage0To1}};
constexpr Keyword kAfterU[] = {{"2o", CopyPage1To0}};
constexpr Keyword kAfterR[] = {{"ate", SetRate}, {"oll", Roll}, {"et", Return}};
constexpr Keyword kAfterL[] = {{"ine", SetLineMode}};  // then test 21
constexpr Keyword kAfterM[] = {{"ask", MaskThenMove}, {"ove", MoveRect}};

// --- the dispatch table ---

struct TableRow {
  std::string_view firstBytes;  // the bytes this test starts on; empty: any byte
  Command run;
};

constexpr std::string_view kDigits = "0123456789";
constexpr std::string_view kAnyByte = "";

// The tests in their order: the first that matches the byte at the command position wins.
constexpr TableRow kDispatchTable[] = {
    /*  1 */ {kDigits, TimedWait},                         // a digit while timedWait is set
    /*  2 */ {"t", ClockCommand},                          // "t" n, "tc"
    /*  3 */ {"=", VariableCommand<'='>},                  // "=@" i "," v, then test 4
    /*  4 */ {"+", VariableCommand<'+'>},                  // then test 5
    /*  5 */ {"-", VariableCommand<'-'>},                  // then test 6
    /*  6 */ {"^", VariableCommand<'^'>},                  // then test 7
    /*  7 */ {"%", VariableCommand<'%'>},                  // then test 8
    /*  8 */ {"/", VariableCommand<'/'>},                  // then test 9
    /*  9 */ {"*", VariableCommand<'*'>},                  // then test 10
    /* 10 */ {"d", DrawImage},                             // "d" n [, x [, y]]
    /* 11 */ {"g", KeywordTest<kAfterG, Flow::NextTest>},  // "gon", "goff"
    /* 12 */ {"p", KeywordTest<kAfterP, Flow::Position>},  // "pst" "pwt" "pw" "pd" "pal" "pcm"
    /* 13 */ {"j", Jump},                                  // "j" [condition] label
    /* 14 */ {"c", KeywordTest<kAfterC, Flow::NextTest>},  // "cls", "call"
    /* 15 */ {"o", KeywordTest<kAfterO, Flow::NextTest>},  // "o2u"
    /* 16 */ {"u", KeywordTest<kAfterU, Flow::NextTest>},  // "u2o"
    /* 17 */ {"r", KeywordTest<kAfterR, Flow::NextTest>},  // "rate", "roll", "ret"
    /* 18 */ {"[", LoopStart},                             // "[" count, "[" [condition]
    /* 19 */ {"]", LoopEnd},                               // "]" [condition]
    /* 20 */ {"l", KeywordTest<kAfterL, Flow::NextTest>},  // "line", then test 21
    /* 21 */ {"m", KeywordTest<kAfterM, Flow::Position>},  // "mask" (then "ove"), "move"
    /* 22 */ {"{", BlockStart},                            // "{" [condition]
    /* 23 */ {"}", BlockEnd},                              // "}" [else "{"]
    /* 24 */ {"\\", EndMark},                              // the end mark
    /* 25 */ {"@.'", SkipByte},                            // a single byte skipped
    /* 26 */ {kDigits, SkipNumber},                        // a number skipped
    /* 27 */ {kAnyByte, SkipWord},                         // any other word skipped
};
constexpr std::size_t kTestCount = std::size(kDispatchTable);
static_assert(kTestCount == 27);
static_assert(kDispatchTable[kTestCount - 1].firstBytes.empty(), "the last test takes any byte");
static_assert(kTestCount == kDispatchTestCount);

constexpr bool RowStartsWith(DispatchTest test, std::string_view firstBytes) {
  return kDispatchTable[static_cast<std::size_t>(test) - 1].firstBytes == firstBytes;
}
static_assert(RowStartsWith(DispatchTest::Clock, "t") && RowStartsWith(DispatchTest::Draw, "d") &&
                  RowStartsWith(DispatchTest::P, "p") && RowStartsWith(DispatchTest::Jump, "j") &&
                  RowStartsWith(DispatchTest::C, "c") && RowStartsWith(DispatchTest::R, "r") &&
                  RowStartsWith(DispatchTest::LoopStart, "[") &&
                  RowStartsWith(DispatchTest::LoopEnd, "]") &&
                  RowStartsWith(DispatchTest::BlockStart, "{") &&
                  RowStartsWith(DispatchTest::BlockEnd, "}") &&
                  RowStartsWith(DispatchTest::EndMark, "\\") &&
                  RowStartsWith(DispatchTest::SkipByte, "@.'") &&
                  RowStartsWith(DispatchTest::SkipWord, ""),
              "DispatchTest names the rows of the table");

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
    const uint32_t from = e.cursor;
    const Flow flow = kDispatchTable[test].run(e);
    if (record != nullptr) {
      record->runs[record->count++] = {static_cast<DispatchTest>(test + 1), from, e.cursor};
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
  const uint32_t position = e.cursor;
  e.commandObserver->BeforeCommand(e, position);
  DispatchRecord record;
  const Flow flow = Dispatch(e, &record);
  record.outcome = OutcomeOf(flow);
  e.commandObserver->AfterCommand(e, position, record);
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

DispatchRecord CScenarioEngine::DispatchOnce() {
  DispatchRecord record;
  scanned = 0;
  record.outcome = OutcomeOf(Dispatch(*this, &record));
  return record;
}

}  // namespace velm
