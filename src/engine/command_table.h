// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The script commands, one row each, in the order the interpreter tries them. The step's
// dispatch table, `velm check`'s argument and flow rules, the tracer's reading of a command
// and the list of commands are all derived from this table: a new command is one row here
// and its handler.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velm {

class CScenarioEngine;

// What the step loop does after a test of the dispatch table.
enum class Flow : uint8_t {
  NextTest,  // go on with the next test at the byte now under the cursor
  Position,  // back to the command position
  Wait,      // Step returns 1; the next step goes on at the cursor
  End,       // Step returns 0
};

using Command = Flow (*)(CScenarioEngine&);

// What a row stands for in the language.
enum class Role : uint8_t {
  Command,    // a command of the language, listed in the manual
  TimedWait,  // the wait of "tc" n, on the number after it
  EndMark,    // the end mark
  Skip,       // text that is no command, passed over
};

// How the command's arguments are written after its name.
enum class Shape : uint8_t {
  None,                // nothing
  Value,               // v
  Values,              // v, v, ... (the handler reads them)
  ValueOrUnderscore,   // v, or '_' for the current one
  Condition,           // [condition]
  CountOrCondition,    // count, or [condition]
  ConditionThenLabel,  // [condition] label
  Else,                // [else "{"]
  ClockValue,          // v, then 'c' resets the clock ("tc": at once)
};

// What the command's first literal argument names.
enum class Names : uint8_t { Nothing, Image, Palette, Sound, Page, Rate };

// Where the command may send the cursor.
enum class Exit : uint8_t {
  None,
  Jump,
  Call,
  Return,
  LoopStart,   // past its loop, when the loop does not run
  LoopEnd,     // back to its loop's start
  BlockStart,  // past its block, when the block does not run
  BlockEnd,    // past the else block
  End,
};

// A test of the dispatch table is one row, or the keyword rows of one first byte next to
// each other.
struct CommandRow {
  std::string_view name;        // as written: the keyword, or the operator and its '@'
  std::string_view firstBytes;  // the bytes the test starts on; empty: any byte
  bool keyword;                 // the test looks for the rest of `name` after its first byte
  Command run;                  // entered after the keyword, or on the first byte
  Flow noKeyword;               // keyword tests: where the loop goes when no keyword matched
  Shape shape;
  Names names;
  Exit exit;
  bool waits;              // may end the step and come back to the same command
  bool shows;              // may change a page or what the window shows
  bool firstByteComplete;  // its first byte alone is read as the command
  Role role;
};

// --- the handlers (each entered as its row says) ---

// interpreter.cpp
Flow TimedWait(CScenarioEngine& e);     // a digit while timedWait is set
Flow ClockCommand(CScenarioEngine& e);  // 't'
template <char kOp>
Flow VariableCommand(CScenarioEngine& e);  // the operator byte
Flow EndMark(CScenarioEngine& e);          // '\'
Flow SkipByte(CScenarioEngine& e);
Flow SkipNumber(CScenarioEngine& e);
Flow SkipWord(CScenarioEngine& e);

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
Flow MaskThenMove(CScenarioEngine& e);    // after "mask" (and "ove" after its values)
Flow MoveRect(CScenarioEngine& e);        // after "move"

// sound_commands.cpp
Flow PlayClip(CScenarioEngine& e);  // after "pcm"
Flow StopClip(CScenarioEngine& e);  // after "pst"
Flow WaitClip(CScenarioEngine& e);  // after "pwt"
Flow SetRate(CScenarioEngine& e);   // after "rate"

namespace rows {

constexpr std::string_view kDigits = "0123456789";
constexpr std::string_view kAnyByte = "";

// Traits of a row (bits).
constexpr uint8_t kWaits = 1;  // CommandRow::waits
constexpr uint8_t kShows = 2;  // CommandRow::shows
constexpr uint8_t kWhole = 4;  // CommandRow::firstByteComplete

constexpr CommandRow Row(std::string_view name, std::string_view firstBytes, bool keyword,
                         Command run, Flow noKeyword, Shape shape, Names names, Exit exit,
                         uint8_t traits, Role role) {
  return {name,
          firstBytes,
          keyword,
          run,
          noKeyword,
          shape,
          names,
          exit,
          (traits & kWaits) != 0,
          (traits & kShows) != 0,
          (traits & kWhole) != 0,
          role};
}
// A command that its test runs on one of `firstBytes`.
constexpr CommandRow Own(std::string_view name, std::string_view firstBytes, Command run,
                         Shape shape, Names names = Names::Nothing, Exit exit = Exit::None,
                         uint8_t traits = 0, Role role = Role::Command) {
  return Row(name, firstBytes, false, run, Flow::Position, shape, names, exit, traits, role);
}
// A keyword of the test of its first byte; `noKeyword`: where the loop goes when none of the
// test's keywords is there.
constexpr CommandRow Key(std::string_view name, Flow noKeyword, Command run, Shape shape,
                         Names names = Names::Nothing, Exit exit = Exit::None, uint8_t traits = 0) {
  return Row(name, name.substr(0, 1), true, run, noKeyword, shape, names, exit, traits,
             Role::Command);
}
// Text that is no command of its own.
constexpr CommandRow Text(Role role, std::string_view name, std::string_view firstBytes,
                          Command run, Shape shape = Shape::None, Exit exit = Exit::None,
                          uint8_t traits = 0) {
  return Own(name, firstBytes, run, shape, Names::Nothing, exit, traits, role);
}

}  // namespace rows

// The tests in their order: the first that matches the byte at the command position wins.
// Within a test, keywords are tried in the order of their rows. A variable command, "line"
// and a keyword test whose keywords are not there (NextTest) go on with the next test.
// clang-format off
inline constexpr CommandRow kCommandTable[] = {
  // Own:    name    first bytes     handler              arguments                  names           leaves        traits
  // Key:    name    no keyword      handler              ...
  rows::Text(Role::TimedWait, "", rows::kDigits, TimedWait, Shape::Value, Exit::None, rows::kWaits),
  rows::Own("t",    "t",            ClockCommand,        Shape::ClockValue,         Names::Nothing, Exit::None,   rows::kWaits),
  rows::Own("=@",   "=",            VariableCommand<'='>, Shape::Values),
  rows::Own("+@",   "+",            VariableCommand<'+'>, Shape::Values),
  rows::Own("-@",   "-",            VariableCommand<'-'>, Shape::Values),
  rows::Own("^@",   "^",            VariableCommand<'^'>, Shape::Values),
  rows::Own("%@",   "%",            VariableCommand<'%'>, Shape::Values),
  rows::Own("/@",   "/",            VariableCommand<'/'>, Shape::Values),
  rows::Own("*@",   "*",            VariableCommand<'*'>, Shape::Values),
  rows::Own("d",    "d",            DrawImage,           Shape::Values,             Names::Image,   Exit::None,   rows::kShows | rows::kWhole),
  rows::Key("gon",  Flow::NextTest, GraphicsOn,          Shape::None,               Names::Nothing, Exit::None,   rows::kShows),
  rows::Key("goff", Flow::NextTest, GraphicsOff,         Shape::None,               Names::Nothing, Exit::None,   rows::kShows),
  rows::Key("pst",  Flow::Position, StopClip,            Shape::Value),
  rows::Key("pwt",  Flow::Position, WaitClip,            Shape::Value,              Names::Nothing, Exit::None,   rows::kWaits),
  rows::Key("pw",   Flow::Position, SetWritePage,        Shape::Value,              Names::Page),
  rows::Key("pd",   Flow::Position, SetDisplayPage,      Shape::Value,              Names::Page,    Exit::None,   rows::kShows),
  rows::Key("pal",  Flow::Position, SelectPalette,       Shape::ValueOrUnderscore,  Names::Palette, Exit::None,   rows::kShows),
  rows::Key("pcm",  Flow::Position, PlayClip,            Shape::Value,              Names::Sound),
  rows::Own("j",    "j",            Jump,                Shape::ConditionThenLabel, Names::Nothing, Exit::Jump,   rows::kWhole),
  rows::Key("cls",  Flow::NextTest, ClearWritePage,      Shape::None,               Names::Nothing, Exit::None,   rows::kShows),
  rows::Key("call", Flow::NextTest, Call,                Shape::ConditionThenLabel, Names::Nothing, Exit::Call),
  rows::Key("o2u",  Flow::NextTest, CopyPage0To1,        Shape::None,               Names::Nothing, Exit::None,   rows::kShows),
  rows::Key("u2o",  Flow::NextTest, CopyPage1To0,        Shape::None,               Names::Nothing, Exit::None,   rows::kShows),
  rows::Key("rate", Flow::NextTest, SetRate,             Shape::Value,              Names::Rate),
  rows::Key("roll", Flow::NextTest, Roll,                Shape::Values,             Names::Nothing, Exit::None,   rows::kShows),
  rows::Key("ret",  Flow::NextTest, Return,              Shape::None,               Names::Nothing, Exit::Return),
  rows::Own("[",    "[",            LoopStart,           Shape::CountOrCondition,   Names::Nothing, Exit::LoopStart,   rows::kWhole),
  rows::Own("]",    "]",            LoopEnd,             Shape::Condition,          Names::Nothing, Exit::LoopEnd,   rows::kWaits | rows::kWhole),
  rows::Key("line", Flow::NextTest, SetLineMode,         Shape::Value,              Names::Nothing, Exit::None,   rows::kShows),
  rows::Key("mask", Flow::Position, MaskThenMove,        Shape::Values,             Names::Nothing, Exit::None,   rows::kShows),
  rows::Key("move", Flow::Position, MoveRect,            Shape::Values,             Names::Nothing, Exit::None,   rows::kShows),
  rows::Own("{",    "{",            BlockStart,          Shape::Condition,          Names::Nothing, Exit::BlockStart,  rows::kWhole),
  rows::Own("}",    "}",            BlockEnd,            Shape::Else,               Names::Nothing, Exit::BlockEnd,  rows::kWhole),
#ifdef VELM_EXTRA_COMMAND_ROW
  VELM_EXTRA_COMMAND_ROW,  // a scratch build's extra command (the test that a command is one row)
#endif
  rows::Text(Role::EndMark, "\\", "\\", EndMark, Shape::None, Exit::End),  // the cursor stays on it
  rows::Text(Role::Skip, "", "@.'",          SkipByte),    // a single byte
  rows::Text(Role::Skip, "", rows::kDigits,  SkipNumber),  // a number
  rows::Text(Role::Skip, "", rows::kAnyByte, SkipWord),    // the word up to a blank, ';' or the end
};
// clang-format on

inline constexpr std::span<const CommandRow> kCommands{kCommandTable};

// Whether row i begins a test: a row that is no keyword, or a keyword whose first byte differs
// from the keyword row before it.
constexpr bool BeginsTest(std::span<const CommandRow> table, std::size_t i) {
  return i == 0 || !table[i].keyword || !table[i - 1].keyword ||
         table[i].firstBytes != table[i - 1].firstBytes;
}

constexpr std::size_t CountTests(std::span<const CommandRow> table) {
  std::size_t tests = 0;
  for (std::size_t i = 0; i < table.size(); ++i) tests += BeginsTest(table, i) ? 1 : 0;
  return tests;
}
inline constexpr std::size_t kDispatchTestCount = CountTests(kCommands);

// The rows of one test: the first and how many.
struct TestRows {
  std::size_t first = 0;
  std::size_t count = 0;
};
// The rows of test `test` (from 0, in dispatch order).
constexpr TestRows RowsOf(std::span<const CommandRow> table, std::size_t test) {
  TestRows rows{table.size(), 0};
  std::size_t number = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (BeginsTest(table, i) && number++ == test) {
      rows.first = i;
      break;
    }
  }
  while (rows.first + rows.count < table.size() &&
         (rows.count == 0 || !BeginsTest(table, rows.first + rows.count))) {
    ++rows.count;
  }
  return rows;
}

constexpr bool KeywordTestsAgree(std::span<const CommandRow> table) {
  for (std::size_t i = 1; i < table.size(); ++i) {
    if (!BeginsTest(table, i) && table[i].noKeyword != table[i - 1].noKeyword) return false;
  }
  return true;
}
static_assert(KeywordTestsAgree(kCommands), "the keywords of a test agree on its no-keyword flow");
static_assert(kCommands.back().firstBytes.empty(), "the last test takes any byte");

// The row of test `test` that the text at a position is read as, as the dispatch matches
// keywords (`byteAt(i)`: the byte i on from the position); nullptr for a keyword test none of
// whose keywords is there.
template <typename ByteAt>
constexpr const CommandRow* RowAt(std::span<const CommandRow> table, std::size_t test,
                                  ByteAt byteAt) {
  const TestRows rows = RowsOf(table, test);
  for (std::size_t i = rows.first; i < rows.first + rows.count; ++i) {
    const CommandRow& row = table[i];
    if (!row.keyword) return &row;
    bool matches = true;
    for (std::size_t k = 1; k < row.name.size() && matches; ++k) {
      matches = byteAt(static_cast<uint32_t>(k)) == static_cast<uint8_t>(row.name[k]);
    }
    if (matches) return &row;
  }
  return nullptr;
}

// Whether some row of the test may send the cursor elsewhere: jump, return, loop, block or
// end (a call leaves only once its label is read).
constexpr bool TestMayLeave(std::span<const CommandRow> table, std::size_t test) {
  const TestRows rows = RowsOf(table, test);
  for (std::size_t i = rows.first; i < rows.first + rows.count; ++i) {
    if (table[i].exit != Exit::None && table[i].exit != Exit::Call) return true;
  }
  return false;
}

// The role of test `test` (that of its first row).
constexpr Role RoleOf(std::span<const CommandRow> table, std::size_t test) {
  return table[RowsOf(table, test).first].role;
}

// The commands as an author writes them, in the order of the table: each command's name, and
// for the clock its reset form as well ("t", "tc"). The manual lists exactly these.
inline std::vector<std::string> ListedCommands(std::span<const CommandRow> table) {
  std::vector<std::string> listed;
  for (const CommandRow& row : table) {
    if (row.role != Role::Command) continue;
    listed.emplace_back(row.name);
    if (row.shape == Shape::ClockValue) listed.push_back(std::string(row.name) + "c");
  }
  return listed;
}

}  // namespace velm
