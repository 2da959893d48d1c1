// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the script at a position without playing it (what `velm check` does): each read
// gives what the interpreter's reader gives there, and the cursor stays where it was.

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "support/engine_harness.h"

namespace velm {
namespace {

using test::EngineHarness;

constexpr uint32_t kKept = 1;  // where each case leaves the cursor before it reads

struct PositionReadCase {
  const char* name;
  std::string_view text;
  uint32_t pos;
  int32_t value;  // for the number and value cases
  uint32_t end;
};

class PositionRead : public ::testing::TestWithParam<PositionReadCase> {
 protected:
  void SetUp() override {
    h.SetScript(GetParam().text);
    h.fields().vars[3] = 42;
    h.fields().cursor = kKept;
  }
  void ExpectCursorKept() { EXPECT_EQ(h.engine->state().cursor, kKept); }
  EngineHarness h;
};

std::string CaseName(const testing::TestParamInfo<PositionReadCase>& info) {
  return info.param.name;
}

using NumberAt = PositionRead;
TEST_P(NumberAt, ReadsTheNumberFromThere) {
  const Reading reading = h.engine->NumberAt(GetParam().pos);
  EXPECT_EQ(reading.value, GetParam().value);
  EXPECT_EQ(reading.end, GetParam().end);
  ExpectCursorKept();
}
INSTANTIATE_TEST_SUITE_P(Cases, NumberAt,
                         testing::Values(PositionReadCase{"Digits", "d12,5", 1, 12, 3},
                                         PositionReadCase{"Negative", "x -7 ", 1, -7, 4},
                                         PositionReadCase{"NoneToTheEnd", "abc", 0, 0, 3}),
                         CaseName);

using ValueAt = PositionRead;
TEST_P(ValueAt, ReadsTheValueFromThere) {
  const Reading reading = h.engine->ValueAt(GetParam().pos);
  EXPECT_EQ(reading.value, GetParam().value);
  EXPECT_EQ(reading.end, GetParam().end);
  ExpectCursorKept();
}
INSTANTIATE_TEST_SUITE_P(Cases, ValueAt,
                         testing::Values(PositionReadCase{"Literal", "pw 1", 2, 1, 4},
                                         PositionReadCase{"Variable", "=@3,1", 1, 42, 3},
                                         PositionReadCase{"PastTheEnd", "d", 5, 0, 5}),
                         CaseName);

using ConditionEnd = PositionRead;
TEST_P(ConditionEnd, EndsAfterTheConditionOrStaysWithoutOne) {
  EXPECT_EQ(h.engine->ConditionEnd(GetParam().pos), GetParam().end);
  ExpectCursorKept();
}
INSTANTIATE_TEST_SUITE_P(Cases, ConditionEnd,
                         testing::Values(PositionReadCase{"Equal", "j=@1,5 9", 1, 0, 6},
                                         PositionReadCase{"LessOrEqual", "j<=2,3 9", 1, 0, 6},
                                         PositionReadCase{"None", "j9", 1, 0, 1}),
                         CaseName);

using BlanksEnd = PositionRead;
TEST_P(BlanksEnd, PassesBlanksAndComments) {
  EXPECT_EQ(h.engine->BlanksEnd(GetParam().pos), GetParam().end);
  ExpectCursorKept();
}
INSTANTIATE_TEST_SUITE_P(Cases, BlanksEnd,
                         testing::Values(PositionReadCase{"Blanks", "d \t\r\nd", 1, 0, 5},
                                         PositionReadCase{"Comment", "d ;x\r\n d", 1, 0, 7},
                                         PositionReadCase{"NoBlank", "dd", 1, 0, 1}),
                         CaseName);

// The dispatch at a position reports where the cursor ended; a wait ends where its command
// would once the wait is over, and "tc" with a number after it starts the timed wait.
TEST(DispatchAt, ReportsTheEndAndWaitsFinishWhereTheirCommandEnds) {
  EngineHarness h;
  h.SetScript("=@1,5 t9 tc7 7 ");
  h.fields().tickRate = 6000;
  h.host.now = 1000;
  h.engine->Reset();
  h.fields().timeBase = h.host.now;  // the clock starts now, as at a play's first step
  const DispatchRecord assign = h.engine->DispatchAt(0);
  EXPECT_EQ(assign.outcome, DispatchRecord::Outcome::Position);
  EXPECT_EQ(h.engine->state().vars[1], 5);

  const DispatchRecord clock = h.engine->DispatchAt(6);
  ASSERT_EQ(clock.outcome, DispatchRecord::Outcome::Wait);
  EXPECT_EQ(clock.end, 6u);  // back on the 't'
  const TestRows clockRows = RowsOf(kCommands, clock.runs[0].test);
  EXPECT_EQ(h.engine->FinishWait(6, kCommands[clockRows.first]), 8u);

  const DispatchRecord reset = h.engine->DispatchAt(9);
  EXPECT_EQ(reset.outcome, DispatchRecord::Outcome::Position);
  EXPECT_EQ(h.engine->state().timedWait, 1);
  const DispatchRecord timed = h.engine->DispatchAt(13);
  ASSERT_EQ(timed.outcome, DispatchRecord::Outcome::Wait);
  const TestRows timedRows = RowsOf(kCommands, timed.runs[0].test);
  EXPECT_EQ(h.engine->FinishWait(13, kCommands[timedRows.first]), 14u);
  EXPECT_EQ(h.engine->state().timedWait, 0);
}

}  // namespace
}  // namespace velm
