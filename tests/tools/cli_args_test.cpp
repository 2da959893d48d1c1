#include "tools/cli_args.h"

#include <functional>

#include <gtest/gtest.h>

namespace velm {
namespace {

TEST(CliArgs, SecondsBecomeMilliseconds) {
  const struct {
    const char* text;
    uint32_t ms;
  } cases[] = {{"600", 600'000},
               {"0", 0},
               {"0.5", 500},
               {"1.25", 1250},
               {"2.005", 2005},
               {".2", 200},
               {"4000000", 4'000'000'000u}};
  for (const auto& c : cases) EXPECT_EQ(ParseSecondsAsMs(c.text), c.ms) << c.text;
}

TEST(CliArgs, MalformedValuesAreUsageErrors) {
  const std::function<void()> cases[] = {
      [] { ParseSecondsAsMs(""); },
      [] { ParseSecondsAsMs("1."); },
      [] { ParseSecondsAsMs("1.2345"); },
      [] { ParseSecondsAsMs("-1"); },
      [] { ParseSecondsAsMs("4000001"); },
      [] { ParseSecondsAsMs("1e3"); },
      [] { ParseUnsigned("12x", "n", 100); },
      [] { ParseUnsigned("101", "n", 100); },
      [] { ParseKeyHold("space"); },
      [] { ParseKeyHold("shift:1-2"); },
      [] { ParseKeyHold("enter:5-4"); },
      [] { ParseKeyHold("escape:-4"); },
      [] { ParseSnapshot("100"); },
      [] { ParseSnapshot("100:"); },
      [] { ParseSnapshot("x:a.png"); },
      [] { ParseSize("800"); },
      [] { ParseSize("0x600"); },
      [] { ParseSize("4097x600"); },
  };
  int index = 0;
  for (const auto& parse : cases) EXPECT_THROW(parse(), UsageError) << "case " << index++;
}

TEST(CliArgs, KeySnapshotAndSize) {
  const KeyHoldSpec key = ParseKeyHold("escape:200-300");
  EXPECT_EQ(key.key, Key::Escape);
  EXPECT_EQ(key.from, 200u);
  EXPECT_EQ(key.to, 300u);
  EXPECT_EQ(ParseKeyHold("enter:0-0").key, Key::Enter);

  // The file name may itself hold a colon.
  const SnapshotSpec snapshot = ParseSnapshot("1500:out/a:b.png");
  EXPECT_EQ(snapshot.ms, 1500u);
  EXPECT_EQ(snapshot.path, "out/a:b.png");

  const ClientSize size = ParseSize("800x600");
  EXPECT_EQ(size.width, 800);
  EXPECT_EQ(size.height, 600);
}

TEST(CliArgs, OptionsTakeInlineOrFollowingValues) {
  std::string words[] = {"--seconds=5", "--seed", "7", "file.qrx", "--", "--json"};
  char* argv[std::size(words)];
  for (std::size_t i = 0; i < std::size(words); ++i) argv[i] = words[i].data();
  ArgCursor cursor(argv);

  Arg arg = cursor.Next();
  EXPECT_TRUE(arg.isOption);
  EXPECT_EQ(arg.text, "--seconds");
  EXPECT_EQ(cursor.ValueOf(arg), "5");
  arg = cursor.Next();
  EXPECT_EQ(cursor.ValueOf(arg), "7");
  arg = cursor.Next();
  EXPECT_FALSE(arg.isOption);
  EXPECT_EQ(arg.text, "file.qrx");
  arg = cursor.Next();  // after "--" everything is an operand
  EXPECT_FALSE(arg.isOption);
  EXPECT_EQ(arg.text, "--json");
  EXPECT_TRUE(cursor.AtEnd());
}

TEST(CliArgs, OptionWithoutItsValue) {
  std::string word = "--seed";
  char* argv[] = {word.data()};
  ArgCursor cursor(argv);
  const Arg arg = cursor.Next();
  EXPECT_THROW(cursor.ValueOf(arg), UsageError);
}

}  // namespace
}  // namespace velm
