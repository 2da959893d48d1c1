// SPDX-License-Identifier: GPL-3.0-or-later
// The step loop: dispatch order, variable commands, clock waits, skipped text, the end of
// the script, Escape and the bounded step.

#include <gtest/gtest.h>

#include <string>

#include "engine/commands.h"
#include "engine/script_harness.h"

namespace velm::test {
namespace {

// Every table of this file runs through this one test.
class Scripts : public testing::TestWithParam<StepCase> {};

TEST_P(Scripts, Run) {
  ScriptHarness h;
  ExpectCase(h, GetParam());
}

// --- dispatch order and variable commands ---

const StepCase kVariableCases[] = {
    {"SetThenAddGoOnWithLaterTests", "=@1,5+@1,2", {{1, 7}}},
    {"SecondAddIsSkippedAsAWord", "+@1,2+@1,3", {{1, 2}}},
    {"BlankLetsTheSecondAddRun", "+@1,2 +@1,3", {{1, 5}}},
    {"ProductAfterAddInOneWord", "=@1,5+@1,2*@1,-3", {{1, -21}}},
    {"QuotientTruncatesTowardZero", "=@1,-21 /@1,4", {{1, -5}}},
    {"RemainderTakesTheSignOfTheVariable", "=@1,-5 %@1,3", {{1, -2}}},
    {"ExclusiveOr", "=@1,5^@1,6", {{1, 3}}},
    {"SumWrapsIn16Bits", "=@1,32767+@1,1", {{1, -32768}}},
    {"DifferenceWrapsIn16Bits", "=@1,-32768-@1,1", {{1, 32767}}},
    {"ProductKeepsItsLow16Bits", "=@1,300*@1,300", {{1, 24464}}},
    {"SetKeepsTheLow16BitsOfTheValue", "=@1,70000", {{1, 4464}}},
    {"AddOfAHuge32BitOperand", "=@1,1 +@1,2147483647", {{1, 0}}},
    {"QuotientByZeroKeepsTheVariable", "=@1,7 /@1,0", {{1, 7}}},
    {"RemainderByZeroKeepsTheVariable", "=@1,-7 %@1,0", {{1, -7}}},
    {"IndexIsItselfAValue", "=@2,3 =@@2,7", {{3, 7}, {2, 3}}},
    {"RegistersAreVariables256To281", "=@256,9 =@281,4 =@1,o2z", {{256, 9}, {281, 4}, {1, 4}}},
    {"IndexOutsideTheVariablesWritesNothing",
     "=@282,5 =@-1,5 +@40000,1 =@1,1",
     {{1, 1}, {0, 0}, {281, 0}}},
    {"SeparatorIsAnyByte", "=@1;5 =@2 6", {{1, 5}, {2, 6}}},
    // A lone operator byte is consumed and the tests go on with the next row.
    {"LoneEqualsThenNumberSkipped", "=5=@1,3", {{1, 3}}},
    {"LoneEqualsThenWordSkipped", "=x=@1,3", {{1, 0}}},
};
INSTANTIATE_TEST_SUITE_P(VariableCommands, Scripts, testing::ValuesIn(kVariableCases), CaseName);

// What a test that matched only its first byte leaves, and where the tests go on.
const StepCase kPartialCases[] = {
    // Tests 11, 14 to 17 and 20 go on with the next row: "=" (row 3) is not found again.
    {"GThenNextRows", "g=@1,5", {{1, 0}}},
    {"CThenNextRows", "c=@1,5", {{1, 0}}},
    {"OThenNextRows", "o=@1,5", {{1, 0}}},
    {"UThenNextRows", "u=@1,5", {{1, 0}}},
    {"RThenNextRows", "r=@1,5", {{1, 0}}},
    {"LThenNextRows", "l=@1,5", {{1, 0}}},
    {"OThenBlankBackToPosition", "o =@1,5", {{1, 5}}},
    // After a failed "o2u" only the 'o' is gone; the '2' is a number that row 26 skips.
    {"FailedO2uLeavesTheDigit", "o2=@1,5", {{1, 5}}},
    // Tests 12 and 21 go back to the command position.
    {"PThenPosition", "p=@1,5", {{1, 5}}},
    {"MThenPosition", "m=@1,5", {{1, 5}}},
    {"LineGoesOnWithRow21", "line4=@1,5", {{1, 0}}},
    {"MaskWithoutMoveThenPosition", "mask0,0,1,1=@1,5", {{1, 5}}},
    {"DrawThenPosition", "d0=@1,5", {{1, 5}}},
    // Skipped text.
    {"WordUpToBlank", "xyz =@1,1", {{1, 1}}},
    {"WordSwallowsACommandWithoutBlank", "xyz=@1,1", {{1, 0}}},
    {"LabelIsSkipped", "#12 =@1,1", {{1, 1}}},
    {"SingleBytesSkipped", "@.'=@1,1", {{1, 1}}},
    {"NumberSkipped", "12=@1,1", {{1, 1}}},
    {"WordUpToComment", "xyz;=@1,1\r\n=@2,2", {{1, 0}, {2, 2}}},
    {"EndMarkEndsTheScript", "=@1,1 \\ =@1,2", {{1, 1}}},
    {"OnlyBlanksAndComments", "  \t\r\n; nothing\r\n  ", {}},
    {"WordAtTheEndOfTheText", "=@1,1 xyz", {{1, 1}}},
};
INSTANTIATE_TEST_SUITE_P(PartialMatches, Scripts, testing::ValuesIn(kPartialCases), CaseName);

TEST(EndMark, FurtherStepReturnsZeroAtOnceWithTheCursorOnIt) {
  ScriptHarness h("=@1,1 \\ =@1,2");
  EXPECT_EQ(h.Step(), 0);
  EXPECT_EQ(h.fields().cursor, 6u);
  EXPECT_EQ(h.Step(), 0);
  EXPECT_EQ(h.fields().cursor, 6u);
  EXPECT_EQ(h.Var(1), 1);
}

TEST(Step, WithoutAScriptReturnsZero) {
  ScriptHarness h;
  EXPECT_EQ(h.Step(), 0);
}

TEST(Step, FirstStepStartsTheClock) {
  ScriptHarness h("t5");
  h.Advance(123);
  EXPECT_EQ(h.Step(), 1);
  EXPECT_EQ(h.fields().timeBase, kStartMs + 123);
}

// --- clock waits ---

const StepCase kClockCases[] = {
    // Step k runs at (k - 1) * 10 ms, when the clock reads k - 1 ticks.
    {"ResetThenTimedWait", "tc30 =@1,1", {{1, 1}}, 31},
    {"ResetThenBlankSkipsTheNumber", "tc 30 =@1,1", {{1, 1}}, 1},
    {"WaitForZeroGoesOn", "t0 =@1,1", {{1, 1}}, 1},
    {"WaitFromTheFirstStep", "t120 =@1,1", {{1, 1}}, 121},
    {"WaitThenReset", "t120c =@1,1", {{1, 1}}, 121},
    {"WaitResetAndWaitAgain", "t120c30 =@1,1", {{1, 1}}, 151},
    {"WaitLongPassedGoesOn", "tc5 t3 =@1,1", {{1, 1}}, 6},
    {"NegativeWaitGoesOnAtOnce", "=@1,-5 t@1 =@2,1", {{2, 1}}, 1},
    {"NegativeLiteralWait", "t-1 =@1,1", {{1, 1}}, 1},
    {"WaitValueFromAVariable", "=@1,3 t@1 =@2,1", {{2, 1}}, 4},
    {"TimedWaitRightAfterReset", "tc1=@1,1", {{1, 1}}, 2},
    {"TimedWaitTakesOneNumberOnly", "tc2 5 =@1,1", {{1, 1}}, 3},
    {"EscapeEndsAWait",
     "tc30 =@1,1",
     {{1, 0}},
     3,
     0,
     {{Key::Escape, kStartMs + 20, kStartMs + 30}}},
    {"EscapeBeforeTheFirstCommand", "=@1,1", {{1, 0}}, 1, 0, {{Key::Escape, 0, kStartMs + 1}}},
};
INSTANTIATE_TEST_SUITE_P(ClockWaits, Scripts, testing::ValuesIn(kClockCases), CaseName);

TEST(ClockWaits, WaitingCommandKeepsTheCursorOnItsFirstByte) {
  struct Case {
    std::string_view script;
    uint32_t cursor;
  };
  for (const Case c : {Case{"  t120", 2}, Case{"tc30", 2}, Case{"t120c30", 5}}) {
    ScriptHarness h(c.script);
    EXPECT_EQ(h.Step(), 1) << c.script;
    if (c.script == "t120c30") {  // through the first wait to the second
      h.Advance(1200);
      EXPECT_EQ(h.Step(), 1);
    }
    EXPECT_EQ(h.fields().cursor, c.cursor) << c.script;
  }
}

TEST(ClockWaits, LongWaitDoesNotWrapWith32BitProducts) {
  // 500 s at 100 ticks a second: elapsed ms x tickRate passes 2^32 on the way.
  ScriptHarness h("t50000 =@1,1");
  EXPECT_EQ(h.Step(), 1);
  h.Advance(499'990);
  EXPECT_EQ(h.Step(), 1);
  h.Advance(10);
  EXPECT_EQ(h.Step(), 0);
  EXPECT_EQ(h.Var(1), 1);
}

// --- bounded steps ---

TEST(BoundedStep, JumpLoopReturnsAtACommandPosition) {
  ScriptHarness h("#1 j1");
  EXPECT_EQ(h.Step(), 1);
  EXPECT_EQ(h.fields().cursor, 2u);  // just after the label, where the loop goes on
  EXPECT_EQ(h.Step(), 1);
  h.host.Press(Key::Escape);
  EXPECT_EQ(h.Step(), 0);
}

TEST(BoundedStep, HugeNestedLoopsKeepTheirStateAcrossSteps) {
  ScriptHarness h("[32767 [32767 ]]");
  EXPECT_EQ(h.Step(), 1);
  EXPECT_EQ(h.fields().loopDepth, 2);
  const int16_t inner = h.fields().loopCount[1];
  EXPECT_EQ(h.Step(), 1);
  EXPECT_EQ(h.fields().loopDepth, 2);
  EXPECT_NE(h.fields().loopCount[1], inner);
  h.host.Press(Key::Escape);
  EXPECT_EQ(h.Step(), 0);
}

TEST(BoundedStep, ResumesExactlyWhereItStopped) {
  // About two million command positions: several steps, with nothing lost or repeated.
  ScriptHarness h("[1000 [1000 +@1,1 ] +@2,1 ] =@3,1");
  const int steps = h.RunToEnd();
  EXPECT_GT(steps, 1);
  EXPECT_EQ(h.Var(1), static_cast<int16_t>(1'000'000));
  EXPECT_EQ(h.Var(2), 1000);
  EXPECT_EQ(h.Var(3), 1);
}

TEST(BoundedStep, LongSearchesAndWordsCountAgainstTheBudget) {
  // Each command position here goes over some 60 KB; a budget of positions alone would let
  // one step run for minutes.
  const std::string far(60'000, ' ');
  const std::string word(60'000, 'x');
  const std::string cases[] = {
      "j9 " + far + "#9 j9",           // a label search across the whole text
      "#1 " + word + " j1",            // a long skipped word
      "[32767 " + far + "]",           // a loop end that finds its start far back
      "[32767 {=@1,1 " + far + "} ]",  // a block skipped by bracket matching
  };
  for (const std::string& text : cases) {
    ScriptHarness h(text);
    EXPECT_EQ(h.Step(), 1) << text.substr(0, 8);
    EXPECT_EQ(h.Step(), 1) << text.substr(0, 8);
    h.host.Press(Key::Escape);
    EXPECT_EQ(h.Step(), 0) << text.substr(0, 8);
  }
}

TEST(BoundedStep, PageOperationsAndPresentsCountAgainstTheBudget) {
  // Each pass does one page-sized operation; counted as one position each, a step would do
  // some 200,000 of them and run for seconds.
  const std::string loops[] = {
      "#1 +@1,1 roll40 roll0 j1", "#1 +@1,1 cls j1", "#1 +@1,1 o2u j1",
      "#1 +@1,1 u2o j1",          "#1 +@1,1 gon j1", "#1 +@1,1 move0,0,79,409,0,0 j1",
  };
  for (const std::string& text : loops) {
    ScriptHarness h(text);
    h.fields().idle = 0;  // so that "gon" presents
    EXPECT_EQ(h.Step(), 1) << text;
    EXPECT_GT(h.Var(1), 0) << text;
    EXPECT_LT(h.Var(1), 1000) << text;
  }
}

TEST(BoundedStep, BudgetIsCountedPerCall) {
  // A script of fewer positions than the budget runs within one step, however it loops.
  ScriptHarness h("[30000 +@1,1 ] =@2,1");
  ASSERT_LT(2 * 30000, h.fields().stepBudget);
  EXPECT_EQ(h.Step(), 0);
  EXPECT_EQ(h.Var(1), 30000);
  EXPECT_EQ(h.Var(2), 1);
}

}  // namespace
}  // namespace velm::test
