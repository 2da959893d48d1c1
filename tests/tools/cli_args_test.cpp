// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/cli_args.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velm {
namespace {

// The digits after the point count as thousandsths once padded to three places: ".2" is 200 ms,
// "1.25" is 1250 and "2.005" is 2005. The largest accepted value, 4,000,000,999 ms, still fits in
// 32 bits.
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
               {"4000000", 4'000'000'000u},
               {"4000000.999", 4'000'000'999u}};
  for (const auto& c : cases) EXPECT_EQ(ParseSecondsAsMs(c.text), c.ms) << c.text;
}

// Whatever is wrong with it, the message quotes the whole value and says what is accepted.
TEST(CliArgs, TheSecondsMessageQuotesTheWholeValue) {
  // "4294967.295" would be exactly the largest 32-bit count of milliseconds, yet it is refused:
  // the stated limit decides, not what the type can hold. The twenty nines exceed even 64 bits, so
  // a parser that let its sum wrap could take them for a small number.
  for (const char* text :
       {"4294967.295", "4000001", "1.2345", "1.", "", "-1", "1e3", "2.x", "99999999999999999999"}) {
    try {
      ParseSecondsAsMs(text);
      // Reached when nothing was thrown. An exception of another type passes the catch below and
      // fails the test too.
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const UsageError& error) {
      EXPECT_EQ(std::string(error.what()),
                "--seconds must be a number of seconds from 0 to 4000000.999, with at most "
                "three decimals (such as 2.5), not '" +
                    std::string(text) + "'");
    }
  }
}

TEST(CliArgs, MalformedValuesAreUsageErrors) {
  // Wrapping the calls in std::function<void()> lets parsers with different return types share one
  // table, as their results are discarded. The cases cover missing parts, trailing characters,
  // values above a limit, a zero width and a key range that ends before it starts.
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
  // A range may start and end at the same moment, whereas "enter:5-4" in the test above is
  // refused.
  EXPECT_EQ(ParseKeyHold("enter:0-0").key, Key::Enter);

  // The file name may itself hold a colon.
  const SnapshotSpec snapshot = ParseSnapshot("1500:out/a:b.png");
  EXPECT_EQ(snapshot.ms, 1500u);
  EXPECT_EQ(snapshot.path, "out/a:b.png");

  const ClientSize size = ParseSize("800x600");
  EXPECT_EQ(size.width, 800);
  EXPECT_EQ(size.height, 600);
}

// Runs ParseArguments over `words` with a small table; `seen` records "name=value" per option.
struct Parsed {
  std::vector<std::string> operands;
  // Entries stand in the order the handlers ran. An option without a value is recorded with
  // nothing after the sign, as "json=", which looks the same as an option given an empty value.
  std::vector<std::string> seen;
};

// Takes the words by copy because argv needs writable characters. The list starts with the first
// argument; there is no program name in front.
Parsed Parse(std::vector<std::string> words) {
  Parsed parsed;
  auto record = [&](std::string name) {
    // The handler holds its name by copy, since `name` ends with the call to record, and `parsed`
    // by reference, which outlives the option table.
    return
        [&parsed, name](std::string_view v) { parsed.seen.push_back(name + "=" + std::string(v)); };
  };
  // The spelling tells which options take a value: "--seconds S" names one after the option,
  // "--json" does not.
  const std::vector<Option> options = {
      {"--seconds S", "", record("seconds")},
      {"--json", "", record("json")},
      {"-o, --output FILE", "", record("output")},
      {"-q, --quiet", "", record("quiet")},
  };
  std::vector<char*> argv;
  // The pointers lead into the strings of `words`, which must not be changed or resized until
  // parsing is over.
  for (std::string& word : words) argv.push_back(word.data());
  parsed.operands = ParseArguments(argv, options);
  return parsed;
}

// Options and operands may be mixed, and handlers run in command-line order. In "-qoout.QRX", q
// takes no value, so o is read as the next option and the rest, "out.QRX", becomes its value. A
// lone "-" is an operand.
TEST(CliArgs, OptionsTakeInlineOrFollowingValues) {
  const struct {
    std::vector<std::string> words;
    std::vector<std::string> operands;
    std::vector<std::string> seen;
  } cases[] = {
      {{"--seconds=5", "file.qrx", "--json"}, {"file.qrx"}, {"seconds=5", "json="}},
      {{"--seconds", "5", "a", "b"}, {"a", "b"}, {"seconds=5"}},
      // after "--" everything is an operand
      {{"x", "--", "--json", "-o"}, {"x", "--json", "-o"}, {}},
      {{"-o", "out.QRX", "-q", "-"}, {"-"}, {"output=out.QRX", "quiet="}},
      {{"-qoout.QRX"}, {}, {"quiet=", "output=out.QRX"}},
      {{"--output=", "m"}, {"m"}, {"output="}},
      // empty operands are passed over; a value may itself begin with '-'
      {{"", "--seconds", "-1"}, {}, {"seconds=-1"}},
  };
  for (const auto& c : cases) {
    // Adds the command line to any failure reported in this round of the loop.
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const Parsed parsed = Parse(c.words);
    EXPECT_EQ(parsed.operands, c.operands);
    EXPECT_EQ(parsed.seen, c.seen);
  }
}

// Each bad command line gives its message; POSIXLY_CORRECT changes nothing.
TEST(CliArgs, BadOptionsAreUsageErrors) {
  ::setenv("POSIXLY_CORRECT", "1", 1);
  // For a known option the message leaves out the inline value, so "--json=1" is reported as
  // --json. An unknown one is quoted whole, as in --bogus=2.
  const struct {
    std::vector<std::string> words;
    const char* message;
  } cases[] = {
      {{"--seconds"}, "option --seconds needs a value"},
      {{"f", "-o"}, "option -o needs a value"},
      {{"--json=1"}, "option --json takes no value"},
      {{"--quiet=yes"}, "option --quiet takes no value"},
      {{"--jso"}, "unknown option --jso"},  // no abbreviations
      {{"--sec", "5"}, "unknown option --sec"},
      {{"--bogus"}, "unknown option --bogus"},
      {{"-x"}, "unknown option -x"},
      {{"f", "--bogus=2"}, "unknown option --bogus=2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    try {
      Parse(c.words);
      ADD_FAILURE() << "no error";
    } catch (const UsageError& e) {
      // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // Operands after options still come out when POSIXLY_CORRECT is set.
  EXPECT_EQ(Parse({"a", "--json", "b"}).operands, (std::vector<std::string>{"a", "b"}));
  ::unsetenv("POSIXLY_CORRECT");
}

// The handlers can be null because these functions only format text. In the usage line, the fourth
// field set to true adds "..." after the option, and the fifth drops the square brackets around
// it.
TEST(CliArgs, UsageAndHelpComeFromTheTable) {
  const std::vector<Option> options = {
      {"-o, --output FILE", "where it goes", nullptr, false, true},
      {"--key NAME:FROM-TO", "hold a key\nfrom FROM to TO", nullptr, true},
      {"--a-rather-long-option-name", "its help", nullptr},
  };
  EXPECT_EQ(UsageText("pack", "MANIFEST", options),
            "usage: velm pack MANIFEST -o FILE [--key NAME:FROM-TO]... "
            "[--a-rather-long-option-name]");
  // Help text starts at column 23, counted from zero, and a line break inside it continues there.
  // The 29 characters of the indented long name run past that column, so its help moves to the
  // next line.
  EXPECT_EQ(OptionsHelp(options),
            "  -o, --output FILE    where it goes\n"
            "  --key NAME:FROM-TO   hold a key\n"
            "                       from FROM to TO\n"
            "  --a-rather-long-option-name\n"
            "                       its help\n");
  // Twelve copies make the line long enough to wrap. The continuation is expected to line up
  // behind "usage: velm render ", which is 19 characters wide.
  std::vector<Option> many(12, Option{"--seconds S", "", nullptr});
  for (const std::string& line : {UsageText("render", "FILE", many)}) {
    EXPECT_NE(line.find("\n                   "), std::string::npos) << "wraps aligned: " << line;
  }
}

}  // namespace
}  // namespace velm
