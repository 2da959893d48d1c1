// SPDX-License-Identifier: GPL-3.0-or-later
// Jumps, calls, returns, loops and blocks, and every way they could leave the text or the
// stacks (each ends the script with one beep).

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "engine/script_harness.h"

namespace velm::test {
namespace {

class ControlFlow : public testing::TestWithParam<StepCase> {};

TEST_P(ControlFlow, Run) {
  ScriptHarness h;
  ExpectCase(h, GetParam());
}

const StepCase kLoopCases[] = {
    {"CountedLoopWithinOneStep", "[3 +@1,1 ] =@2,1", {{1, 3}, {2, 1}}},
    {"NestedCountedLoops", "[2 [3 +@1,1 ] ]", {{1, 6}}},
    // One pass per step: three passes, then the fourth step goes on after the ']'.
    {"ConditionTestedBeforeEachPass", "[<@1,3 +@1,1 ] =@2,1", {{1, 3}, {2, 1}}, 4},
    {"ConditionFalseAtStartSkipsTheBody", "[<@1,0 +@1,1 ] =@2,1", {{1, 0}, {2, 1}}, 1},
    {"ConditionAfterTheBracket", "[ +@1,1 ]<@1,3 =@2,1", {{1, 3}, {2, 1}}, 4},
    {"BothConditions", "[<@1,5 +@1,1 ]<@1,2 =@2,1", {{1, 2}, {2, 1}}, 3},
    {"ConditionalLoopPollsAKey",
     "[=kS,1 ] =@1,1",
     {{1, 1}},
     3,
     0,
     {{Key::Space, 0, kStartMs + 20}}},
    // Counts are kept in 16 bits; only 16-bit values of 0 and -1 run the body once.
    {"CountOfZeroRunsOnce", "[0 +@1,1 ] =@2,1", {{1, 1}, {2, 1}}},
    {"CountAbove32767RunsExactly",
     "[40000 +@1,1 ] =@2,1",
     {{1, static_cast<int16_t>(40000)}, {2, 1}}},
    {"CountOf65535RunsOnce", "[65535 +@1,1 ] =@2,1", {{1, 1}, {2, 1}}},
    {"CountOf65536RunsOnce", "[65536 +@1,1 ] =@2,1", {{1, 1}, {2, 1}}},
    {"CountOf32767RunsExactly", "[32767 +@1,1 ] =@2,1", {{1, 32767}, {2, 1}}},
    {"BracketsOfBlocksDoNotCount", "[<@1,0 { ] =@2,1", {{2, 1}}},
    // Errors.
    {"CloseWithoutOpenLoopBeeps", "+@1,1 ] +@1,1", {{1, 1}}, 1, 1},
    {"SixtyFifthOpenLoopBeeps", "#1 +@1,1 [ j1", {{1, 65}}, 1, 1},
    {"SixtyFifthCountedLoopBeeps", "#1 +@1,1 [5 j1", {{1, 65}}, 1, 1},
    {"FalseLoopWithoutCloseBeeps", "[<@1,0 =@2,1", {{2, 0}}, 1, 1},
    {"LoopEndWithoutItsStartBeeps", "j6 #5 ] =@1,1 \\ #6 [ j5", {{1, 0}}, 1, 1},
};
INSTANTIATE_TEST_SUITE_P(Loops, ControlFlow, testing::ValuesIn(kLoopCases), CaseName);

const StepCase kBlockCases[] = {
    {"TrueBlockSkipsElse", "{=@1,0 =@2,1 } else { =@2,2 }", {{2, 1}}},
    {"FalseBlockRunsElse", "=@1,1 {=@1,0 =@2,1 } else { =@2,2 }", {{2, 2}}},
    {"FalseBlockWithoutElse", "=@1,1 {=@1,0 =@2,1 } =@3,1", {{2, 0}, {3, 1}}},
    {"ElseIfFirst", "{=@1,0 =@2,1 } else {=@1,1 =@2,2 } =@4,1", {{2, 1}, {4, 1}}},
    // The end of a block that ran skips one else block only: a third "else" that follows is
    // a word, and its block runs.
    {"OnlyOneElseBlockIsSkipped",
     "{=@1,0 =@2,1 } else {=@1,1 =@2,2 } else { =@3,3 }",
     {{2, 1}, {3, 3}}},
    {"ElseIfSecond",
     "=@1,1 {=@1,0 =@2,1 } else {=@1,1 =@2,2 } else { =@2,3 } =@4,1",
     {{2, 2}, {4, 1}}},
    {"ElseIfLast",
     "=@1,2 {=@1,0 =@2,1 } else {=@1,1 =@2,2 } else { =@2,3 } =@4,1",
     {{2, 3}, {4, 1}}},
    {"ElseAfterCommentsAndLineEnds",
     "=@1,1 {=@1,0 =@2,1 }\r\n; no\r\n\telse\r\n{ =@2,2 }",
     {{2, 2}}},
    {"BlankMakesTheFirstCommandRun", "{ =@1,5 }", {{1, 5}}},
    {"NoBlankMakesItACondition", "{=@1,5 =@2,1 }", {{1, 0}, {2, 0}}},
    {"NestedBlocksAreSkippedWhole", "{=@1,1 { =@2,1 } =@3,1 } =@4,1", {{2, 0}, {3, 0}, {4, 1}}},
    {"LoopBracketsDoNotCount", "{=@1,1 [ } =@2,1", {{2, 1}}},
    // Errors.
    {"SkippedBlockElseWithoutBraceBeeps", "=@1,1 {=@1,0 =@2,1 } else =@2,2", {{2, 0}}, 1, 1},
    {"RunBlockElseWithoutBraceBeeps", "{ =@2,1 } else =@2,2", {{2, 1}}, 1, 1},
    {"FalseBlockWithoutCloseBeeps", "{=@1,1 =@2,1", {{2, 0}}, 1, 1},
    {"ElseBlockWithoutCloseBeeps", "{ =@2,1 } else { =@2,2", {{2, 1}}, 1, 1},
};
INSTANTIATE_TEST_SUITE_P(Blocks, ControlFlow, testing::ValuesIn(kBlockCases), CaseName);

const StepCase kJumpCases[] = {
    {"FirstOfTwoEqualLabelsWins", "j3 #5 +@1,1 \\ #3 j5 #5 +@1,10 \\", {{1, 1}}},
    {"ConditionalJumpTaken", "j=@1,0 7 =@2,1 #7 =@3,1", {{2, 0}, {3, 1}}},
    {"ConditionalJumpNotTaken", "=@1,1 j=@1,0 7 =@2,1 #7 =@3,1", {{2, 1}, {3, 1}}},
    {"LabelFromAVariable", "=@4,8 j@4 =@1,1 #8 =@2,1", {{1, 0}, {2, 1}}},
    {"LabelNumberAfterABlank", "j7 =@1,1 # 7 =@2,1", {{1, 0}, {2, 1}}},
    {"NegativeLabel", "j-3 =@1,1 #3 =@1,2 \\ #-3 =@2,1", {{1, 0}, {2, 1}}},
    {"LabelSearchReadsOnFromAnUnnumberedHash", "j7 =@1,1 #x #7 =@2,1", {{1, 0}, {2, 1}}},
    {"BackwardJumpLoop", "#1 +@1,1 j<@1,5 1 =@2,1", {{1, 5}, {2, 1}}},
    {"CallAndReturn", "call9 =@1,1 \\ #9 =@2,1 ret", {{1, 1}, {2, 1}}},
    {"NestedCalls", "call1 =@3,1 \\ #1 call2 =@1,1 ret #2 =@2,1 ret", {{1, 1}, {2, 1}, {3, 1}}},
    {"ConditionalCallNotTaken", "call=@1,1 9 =@2,1 \\ #9 =@3,1 ret", {{2, 1}, {3, 0}}},
    // Errors.
    {"JumpToAMissingLabelBeeps", "j77 =@1,1 #7", {{1, 0}}, 1, 1},
    {"CallToAMissingLabelBeeps", "call77 =@1,1", {{1, 0}}, 1, 1},
    {"ReturnWithoutCallBeeps", "=@1,1 ret =@1,2", {{1, 1}}, 1, 1},
    {"SixtyFifthNestedCallBeeps", "#1 +@1,1 call1", {{1, 65}}, 1, 1},
};
INSTANTIATE_TEST_SUITE_P(Jumps, ControlFlow, testing::ValuesIn(kJumpCases), CaseName);

TEST(Jumps, LabelSearchStartsAtTheFirstByteOfTheText) {
  // The label before the body, in the header, wins over the one in the body.
  const std::string text = "#9 =@1,1 \\ BODY j9 #9 =@1,2";
  ScriptHarness h(text, static_cast<uint32_t>(text.find("j9")));
  EXPECT_EQ(h.RunToEnd(), 1);
  EXPECT_EQ(h.Var(1), 1);
}

// The label index built at Reset gives, for every number, what the scan from the first byte
// gives: texts where the reader's number rules decide, then many random ones.
TEST(LabelIndex, FindsWhatTheScanFinds) {
  std::vector<std::string> texts = {
      "#1 #1 #2",
      "#x #5",
      "#-3 j-3",
      "# 7",
      "#",
      "##4",
      "#007 #7",
      "#4294967297",
      "#-0 #0",
      "#12a34",
      "#--5 #-5",
      "#\r\n5",
      "a#b#c-",
      "#9;#8\r\n#8",
      "#-",
      "#2#3#2",
      "#x-#4 #-4",
      "-#1",
      "#65535 #65536 #70000 #65535",
  };
  uint32_t seed = 12345;
  const std::string alphabet = "##0123-x ;\r\n";
  for (int i = 0; i < 2000; ++i) {
    std::string text;
    seed = seed * 1103515245u + 12345u;
    const uint32_t length = (seed >> 16) % 40;
    for (uint32_t k = 0; k < length; ++k) {
      seed = seed * 1103515245u + 12345u;
      text += alphabet[(seed >> 16) % alphabet.size()];
    }
    texts.push_back(text);
  }
  const int32_t wrapped = static_cast<int32_t>(4294967297u % 4294967296u);
  std::vector<int32_t> labels = {wrapped, INT32_MIN, INT32_MAX, 123, 3210, 65535, 65536, 70000};
  for (int32_t n = -12; n <= 40; ++n) labels.push_back(n);
  for (const std::string& text : texts) {
    ScriptHarness indexed(text);
    ASSERT_TRUE(indexed.fields().labelIndexBuilt);
    ScriptHarness scanned(text);
    scanned.fields().labelIndexBuilt = false;
    for (const int32_t label : labels) {
      ASSERT_EQ(indexed.engine->LabelPosition(label), scanned.engine->LabelPosition(label))
          << "label " << label << " in \"" << text << '"';
    }
  }
}

TEST(LabelIndex, AJumpCostsTheSameWhereverItsLabelIs) {
  // The same loop behind 9,000 other labels does as many passes in a step as without them.
  std::string many;
  for (int n = 2; n < 9002; ++n) many += "#" + std::to_string(n) + " ";
  int passes[2] = {};
  for (int withLabels = 0; withLabels < 2; ++withLabels) {
    const std::string text = (withLabels ? many : std::string()) + "#1 +@1,1 j1";
    ScriptHarness h(text, static_cast<uint32_t>(text.find("#1 ")));
    h.fields().stepBudget = 30'000;  // passes stay within the 16-bit variable
    EXPECT_EQ(h.Step(), 1);
    passes[withLabels] = h.Var(1);
  }
  EXPECT_GT(passes[0], 1000);
  EXPECT_EQ(passes[1], passes[0]);
}

TEST(Loops, JumpOutOfALoopLeavesItsEntry) {
  ScriptHarness h("[2 +@1,1 j5 ] #5 [3 +@2,1 ]");
  EXPECT_EQ(h.RunToEnd(), 1);
  EXPECT_EQ(h.Var(1), 1);
  EXPECT_EQ(h.Var(2), 3);
  ASSERT_EQ(h.fields().loopDepth, 1);
  EXPECT_EQ(h.fields().loopCount[0], 2);
}

TEST(Loops, StacksStayWithinTheirCapacity) {
  // Each round opens a loop and a call; the 65th loop ends the script with both stacks full.
  ScriptHarness h("#1 [ call1");
  EXPECT_EQ(h.RunToEnd(), 1);
  EXPECT_EQ(h.host.beeps, 1);
  EXPECT_EQ(h.fields().loopDepth, 64);
  EXPECT_EQ(h.fields().callDepth, 64);
}

TEST(Loops, ConditionalPassEndsTheStepOnItsBracket) {
  ScriptHarness h("[<@1,3 +@1,1 ]");
  EXPECT_EQ(h.Step(), 1);
  EXPECT_EQ(h.fields().cursor, 0u);  // back on the '[', which tests its condition anew
  EXPECT_EQ(h.fields().loopDepth, 0);
  EXPECT_EQ(h.Var(1), 1);
}

}  // namespace
}  // namespace velm::test
