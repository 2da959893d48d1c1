// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <string>
#include <vector>

#include "support/engine_harness.h"

namespace velm {
namespace {

using test::EngineHarness;

class ScriptReaderTest : public ::testing::Test {
 protected:
  CScenarioEngine& e() { return *h.engine; }
  void Text(std::string_view text) { h.SetScript(text); }
  EngineHarness h;
};

struct NumberCase {
  std::string text;
  int32_t value;
  uint32_t cursorAfter;
};

TEST_F(ScriptReaderTest, ReadNumberCases) {
  const std::vector<NumberCase> cases = {
      {"x-12y", -12, 4},
      {"- 5", 0, 1},
      {"abc\r\n\r\n  42,", 42, 11},
      {"007", 7, 3},
      {"no digits here", 0, 14},  // search ends at the end of the text
      {"", 0, 0},
      {"-", 0, 1},
      {"--3", 0, 1},
      {"-2147483648", INT32_MIN, 11},
      {"4294967295", -1, 10},  // 32-bit wrapping
      {"4294967297", 1, 10},
  };
  for (const NumberCase& c : cases) {
    Text(c.text);
    EXPECT_EQ(e().ReadNumber(), c.value) << c.text;
    EXPECT_EQ(TestFields(e()).cursor, c.cursorAfter) << c.text;
  }
}

struct ValueCase {
  std::string text;
  int32_t value;
  uint32_t cursorAfter;
};

TEST_F(ScriptReaderTest, ReadValueLiteralsVariablesAndRegisters) {
  TestFields(e()).vars[3] = -5;
  TestFields(e()).vars[4] = 9;
  TestFields(e()).vars[7] = 4;
  TestFields(e()).vars[256] = 1111;
  TestFields(e()).vars[281] = -2222;
  TestFields(e()).vars[224] = 77;  // "o2A": 'A' + 159
  const std::vector<ValueCase> cases = {
      {"-7", -7, 2},    {" , 12;", 12, 5}, {"@3", -5, 2},
      {"@@7", 9, 3},  // the index is itself a value
      {"@ 3", -5, 3},   {"o2a", 1111, 3},  {"o2z", -2222, 3},
      {"o2A", 77, 3},   {"o3", 0, 1},  // the byte after 'o' stays
      {"o2{", 0, 3},                   // index 282: outside the variables
      {"o2", 0, 2},                    // text ends before the letter
      {"o", 0, 1},      {"@282", 0, 4},    {"@-1", 0, 3},
      {"@99999", 0, 6}, {"@", 0, 1},       {"xyz", 0, 3},  // no candidate before the end
      {"kX", 0, 2},     {"k", 0, 1},       {"r0", 0, 2},   // a bound of 0 gives 0
      {"r@5", 0, 3},                                       // vars[5] is 0
  };
  for (const ValueCase& c : cases) {
    Text(c.text);
    EXPECT_EQ(e().ReadValue(), c.value) << c.text;
    EXPECT_EQ(TestFields(e()).cursor, c.cursorAfter) << c.text;
  }
}

TEST_F(ScriptReaderTest, RandomDrawsBeforeReadingTheBound) {
  h.host.Seed(1234);
  RandomGenerator same(1234);
  for (int i = 0; i < 50; ++i) {
    Text("r6");
    const int32_t v = e().ReadValue();
    EXPECT_EQ(v, same.Next() % 6);
    EXPECT_GE(v, 0);
    EXPECT_LT(v, 6);
  }
  // "rr5": the outer draw comes first, the inner bound is drawn and read after it.
  for (int i = 0; i < 50; ++i) {
    Text("rr5");
    const int32_t outer = same.Next();
    const int32_t inner = same.Next() % 5;
    EXPECT_EQ(e().ReadValue(), inner == 0 ? 0 : outer % inner);
  }
  Text("r-6");
  const int32_t negativeBound = e().ReadValue();
  EXPECT_EQ(negativeBound, same.Next() % -6);
}

struct KeyCase {
  bool space;
  bool enter;
  std::string text;
  int32_t value;
};

TEST_F(ScriptReaderTest, KeyStates) {
  const std::vector<KeyCase> cases = {
      {false, true, "kA", 1}, {false, true, "kS", 0},  {true, false, "kA", 1},
      {true, false, "kS", 1}, {false, false, "kA", 0}, {false, false, "kS", 0},
      {true, true, "kX", 0},  {true, true, "ka", 0},
  };
  for (const KeyCase& c : cases) {
    if (c.space) h.host.Press(Key::Space);
    else h.host.Release(Key::Space);
    if (c.enter) h.host.Press(Key::Enter);
    else h.host.Release(Key::Enter);
    Text(c.text);
    EXPECT_EQ(e().ReadValue(), c.value) << c.text << " space " << c.space << " enter " << c.enter;
    EXPECT_EQ(TestFields(e()).cursor, 2u) << c.text;
  }
}

TEST_F(ScriptReaderTest, ClockCountsTicksFromTimeBase) {
  TestFields(e()).tickRate = 6000;  // 60 ticks per second
  TestFields(e()).timeBase = 5000;
  h.host.now = 5000;
  Text("t");
  EXPECT_EQ(e().ReadValue(), 0);
  h.host.now = 6000;
  Text("t");
  EXPECT_EQ(e().ReadValue(), 60);
  EXPECT_EQ(TestFields(e()).cursor, 1u);
  // The millisecond count wraps: 512 ms elapsed across the wrap.
  TestFields(e()).timeBase = 0xFFFFFF00u;
  h.host.now = 0x100u;
  EXPECT_EQ(e().ScriptClock(), 512 * 6000 / 100000);
}

TEST_F(ScriptReaderTest, ClockDoesNotWrapInItsProduct) {
  // 600 ticks per second for 100 s: the product is 6e9, beyond 32 bits.
  TestFields(e()).tickRate = 60000;
  TestFields(e()).timeBase = 1;
  h.host.now = 100'001;
  EXPECT_EQ(e().ScriptClock(), 60000);
  Text("t");
  EXPECT_EQ(e().ReadValue(), 60000);
  EXPECT_TRUE(e().ClockReached(60000));
  EXPECT_FALSE(e().ClockReached(60001));
  // At 60 ticks per second after 20 minutes.
  TestFields(e()).tickRate = 6000;
  h.host.now = 1 + 20 * 60 * 1000;
  EXPECT_EQ(e().ScriptClock(), 72000);
  EXPECT_TRUE(e().ClockReached(72000));
  EXPECT_FALSE(e().ClockReached(72001));
}

TEST_F(ScriptReaderTest, ClockReachedBoundaries) {
  TestFields(e()).tickRate = 6000;
  TestFields(e()).timeBase = 100;
  h.host.now = 100;
  EXPECT_TRUE(e().ClockReached(0));
  EXPECT_TRUE(e().ClockReached(-5));
  EXPECT_FALSE(e().ClockReached(1));
  // One tick at 60 per second is 16.67 ms: reached at 17 ms, not at 16.
  h.host.now = 116;
  EXPECT_FALSE(e().ClockReached(1));
  h.host.now = 117;
  EXPECT_TRUE(e().ClockReached(1));
  EXPECT_FALSE(e().ClockReached(INT32_MAX));
}

TEST_F(ScriptReaderTest, SoundPlayingFollowsTheClip) {
  Text("p");
  EXPECT_EQ(e().ReadValue(), 0);  // no clip since construction
  EXPECT_EQ(TestFields(e()).cursor, 1u);

  const std::vector<uint8_t> data(1560, 0x10);  // 0.1 s of 8-bit PCM
  TestFields(e()).sounds[0] = std::make_unique<CSoundClip>(data, uint8_t{0}, h.device);
  TestFields(e()).soundCount = 1;
  TestFields(e()).currentSound = 0;
  Text("p");
  EXPECT_EQ(e().ReadValue(), 0);  // loaded but never played

  TestFields(e()).sounds[0]->Play(0);
  Text("p");
  EXPECT_EQ(e().ReadValue(), 1);
  h.device->SetTime(50);
  Text("p");
  EXPECT_EQ(e().ReadValue(), 1);
  h.device->SetTime(101);
  Text("p");
  EXPECT_EQ(e().ReadValue(), 0);  // the device has played the whole clip

  TestFields(e()).sounds[0]->Play(0);
  e().StopSound();
  Text("p");
  EXPECT_EQ(e().ReadValue(), 0);

  TestFields(e()).sounds[0]->Play(0);
  for (int16_t outside : {int16_t{1}, int16_t{255}, int16_t{-2}}) {
    TestFields(e()).currentSound = outside;
    Text("p");
    EXPECT_EQ(e().ReadValue(), 0) << outside;
  }
}

TEST_F(ScriptReaderTest, DeepPrefixNestingStaysBounded) {
  for (char prefix : {'@', 'r'}) {
    std::string text(65000, prefix);
    text += "5";
    Text(text);
    EXPECT_EQ(e().ReadValue(), 0) << prefix;
    EXPECT_GT(TestFields(e()).cursor, 0u);
    EXPECT_LT(TestFields(e()).cursor, TestFields(e()).scriptLength);
  }
}

struct ConditionCase {
  std::string text;
  int result;
  uint32_t cursorAfter;
};

TEST_F(ScriptReaderTest, ConditionOperators) {
  TestFields(e()).vars[1] = 2;
  TestFields(e()).vars[2] = 7;
  TestFields(e()).vars[3] = 5;
  const std::vector<ConditionCase> cases = {
      {"=1,1", 1, 4},
      {"=1,2", 0, 4},
      {"!2,3", 1, 4},
      {"!3,3", 0, 4},
      {"<=3,3", 1, 5},
      {"<=4,3", 0, 5},
      {"<3,3", 0, 4},
      {"<2,3", 1, 4},
      {">=2,3", 0, 5},
      {">=3,3", 1, 5},
      {">3,3", 0, 4},
      {">4,3", 1, 4},
      {"<-1,0", 1, 5},
      {">-1,-2", 1, 6},
      {" =1,1", 1, 0},
      {"x", 1, 0},
      {"", 1, 0},
      // One separator byte is skipped unread after the first operand.
      {"=@3,5", 1, 5},
      {"=@3 5", 1, 5},
      {"=@3;5", 1, 5},
      {"=@1@2", 1, 5},  // vars[1] against 2: the second '@' was the separator
      {"!@1@2", 0, 5},
      {"=5", 0, 2},  // no second operand: it reads as 0
  };
  for (const ConditionCase& c : cases) {
    Text(c.text);
    EXPECT_EQ(e().ReadCondition(), c.result) << c.text;
    EXPECT_EQ(TestFields(e()).cursor, c.cursorAfter) << c.text;
  }
}

struct BlankCase {
  std::string text;
  int result;
  uint32_t cursorAfter;
};

TEST_F(ScriptReaderTest, SkipBlanksOverBlanksAndComments) {
  const std::vector<BlankCase> cases = {
      {"  ;comment\r\n\td1", 1, 13},
      {"X", 1, 0},
      {" \t\r\n ", 0, 5},
      {";a\r\n;b\r\n  X", 1, 10},
      // A comment whose next line begins with a double-byte character ends at its CR LF.
      {";abc\r\n\x82\xa0X", 1, 6},
      // A lead byte takes the CR after it as its second byte: the comment goes on.
      {";\x81\r\n X\r\nY", 1, 8},
      // A ';' as second byte of a character does not start anything new.
      {";\x81;\r\nZ", 1, 5},
      {"  ;no line end", 0, 14},
      {";\x81", 0, 2},  // the lead byte is the last byte
      {";\r", 0, 2},
  };
  for (const BlankCase& c : cases) {
    Text(c.text);
    EXPECT_EQ(e().SkipBlanks(), c.result) << c.text;
    EXPECT_EQ(TestFields(e()).cursor, c.cursorAfter) << c.text;
  }
}

TEST(DoubleByteLeadTest, ShiftJisLeadBytes) {
  const std::vector<std::pair<uint8_t, bool>> cases = {
      {0x80, false}, {0x81, true}, {0x9F, true},  {0xA0, false}, {0xDF, false},
      {0xE0, true},  {0xFC, true}, {0xFD, false}, {';', false},  {0x0D, false},
  };
  for (auto [b, lead] : cases) EXPECT_EQ(IsDBCSLeadByte(b), lead) << int{b};
}

}  // namespace
}  // namespace velm
