// SPDX-License-Identifier: GPL-3.0-or-later
// JSON output of every command parses whatever bytes the script and the file name hold: bytes
// that are not UTF-8 are written as the character of the same value, and no command ends in
// a signal. What extract takes apart still packs back byte for byte.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <ostream>
#include <stdexcept>

#include "player/json_text.h"
#include "scenario_fixtures.h"
#include "tools/command_support.h"
#include "velm_runner.h"

namespace velm::test {
namespace {

// A byte from 0x80 to 0xFF that is not part of valid UTF-8 becomes a two-byte sequence: 0xC0 | b
// >> 6, then 0x80 | (b & 0x3F). So E9 becomes C3 A9 and 80 becomes C2 80. In a malformed sequence
// each high byte is converted by itself, as in the overlong C0 AF, which gives C3 80 C2 AF.
TEST(JsonText, BytesThatAreNotUtf8BecomeTheirLatin1Characters) {
  const struct {
    const char* name;
    // These are std::string and not char pointers so that the last case can hold a NUL, built with
    // an explicit length of 3.
    std::string bytes;
    std::string text;
  } cases[] = {
      {"ascii", "plain text", "plain text"},
      {"valid two, three and four bytes", "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"latin-1 text", "\xe9t\xe9", "\xc3\xa9t\xc3\xa9"},
      {"ff and fe", "\xff\xfe", "\xc3\xbf\xc3\xbe"},
      {"lone continuation", "a\x80z", "a\xc2\x80z"},
      {"overlong", "\xc0\xaf", "\xc3\x80\xc2\xaf"},
      {"three-byte overlong", "\xe0\x80\xaf", "\xc3\xa0\xc2\x80\xc2\xaf"},
      {"surrogate", "\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "\xc3\xb4\xc2\x90\xc2\x80\xc2\x80"},
      {"cut short at the end", "ok\xe2\x82", "ok\xc3\xa2\xc2\x82"},
      {"lead then ascii", "\xc3(", "\xc3\x83("},
      {"nul kept", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JsonText(c.bytes), c.text) << c.name;
    // What is written parses back, and into the same text.
    const nlohmann::json parsed = nlohmann::json::parse(DumpJson(c.bytes));
    // This goes through the JSON escapes as well, so the NUL must survive being written and read
    // back.
    EXPECT_EQ(parsed.get<std::string>(), c.text) << c.name;
  }
}

TEST(JsonText, EveryStringAndKeyIsMadeValid) {
  // The list under the first key has three elements, so it becomes an array, while the inner pair
  // becomes an object. That puts bad bytes in a key, in an array element and in a nested value.
  nlohmann::ordered_json value = {{"k\xff", {"\xe9", 1, {{"n", "\x80"}}}}, {"plain", "x"}};
  // By default nlohmann's own dump() throws on a string that is not UTF-8, so a single key or
  // value left unconverted at any depth would show up here.
  const nlohmann::json parsed = nlohmann::json::parse(DumpJson(value, 2));
  EXPECT_EQ(parsed["k\xc3\xbf"][0], "\xc3\xa9");
  EXPECT_EQ(parsed["k\xc3\xbf"][1], 1);
  EXPECT_EQ(parsed["k\xc3\xbf"][2]["n"], "\xc2\x80");
  EXPECT_EQ(parsed["plain"], "x");
}

// A script whose body holds Latin-1 text and two bytes that begin no UTF-8 sequence, in a
// file whose name does the same.
constexpr const char* kBody = "d0 \xe9t\xe9 \xff\xfe \\";
constexpr const char* kName = "\xe9t\xe9-\xff.QRX";
// Written out by hand from kName, E9 to C3 A9 and FF to C3 BF, so the two must be changed
// together.
constexpr const char* kNameAsText = "\xc3\xa9t\xc3\xa9-\xc3\xbf.QRX";

// One command that writes JSON, with the place its output goes and the check for it.
// ParsesWithBytesThatAreNotUtf8 runs each case.
struct JsonCase {
  const char* name;
  // A function and not a fixed list, because the paths exist only once the test has made its
  // temporary directory.
  std::function<std::vector<std::string>(const std::string& file, const TempDir& dir)> args;
  std::string output;  // the file it writes, "" for standard output
  std::function<void(const nlohmann::json& parsed, const std::string& file)> check;
};

// Checks that an item's "file" is the converted path. It returns void because ASSERT_TRUE needs
// that; a failed assertion leaves this helper only, and the caller carries on.
void NamesTheFile(const nlohmann::json& item, const std::string& file) {
  ASSERT_TRUE(item.contains("file")) << item.dump();
  const std::string named = item["file"];
  // Cuts kName off by its length in bytes and keeps the trailing slash. Only the directory goes
  // through JsonText; the name is compared with the text written by hand, so a wrong conversion
  // cannot hide itself.
  const std::string dir = file.substr(0, file.size() - std::string(kName).size());
  EXPECT_EQ(named, JsonText(dir) + kNameAsText);
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// JsonCase. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const JsonCase& c, std::ostream* os) { *os << c.name; }

class VelmJson : public testing::TestWithParam<JsonCase> {};

TEST_P(VelmJson, ParsesWithBytesThatAreNotUtf8) {
  const JsonCase& c = GetParam();
  TempDir dir;
  const std::string file = dir / kName;
  ScenarioWithResources(kBody).WriteTo(file);
  const VelmRun run = RunVelm(c.args(file, dir));
  // Checked first, since output cut off by a signal would otherwise be reported as a mere parse
  // error.
  ASSERT_NE(run.status, -1) << "ended by a signal: " << run.err;
  // Status 1 is let through as well as 0, and the parse and the check below then decide. A load
  // failure (2), a render stopped by its limit (3) or a usage error (64) fails here.
  EXPECT_TRUE(run.status == 0 || run.status == 1) << run.status << ": " << run.err;
  const Bytes written =
      c.output.empty() ? Bytes(run.out.begin(), run.out.end()) : ReadBytes(dir / c.output);
  nlohmann::json parsed;
  // This parse does throw on bad input, and the assertion turns that into a failure that shows the
  // text.
  ASSERT_NO_THROW(parsed = nlohmann::json::parse(written.begin(), written.end()))
      << std::string(written.begin(), written.end());
  c.check(parsed, file);
}

INSTANTIATE_TEST_SUITE_P(
    EveryWriter, VelmJson,
    testing::Values(JsonCase{"info",
                             [](const std::string& file, const TempDir&) {
                               return std::vector<std::string>{"info", file, "--json"};
                             },
                             "",
                             [](const nlohmann::json& parsed, const std::string&) {
                               EXPECT_EQ(parsed["imageCount"], 1);
                             }},
                    JsonCase{"info_of_two_files",
                             [](const std::string& file, const TempDir&) {
                               // With two files the output is an array with one item for each,
                               // even when both are the same file, and the items carry the path.
                               return std::vector<std::string>{"info", file, file, "--json"};
                             },
                             "",
                             [](const nlohmann::json& parsed, const std::string& file) {
                               ASSERT_EQ(parsed.size(), 2u);
                               NamesTheFile(parsed[0], file);
                             }},
                    JsonCase{"check",
                             [](const std::string& file, const TempDir&) {
                               return std::vector<std::string>{"check", file, "--json"};
                             },
                             "",
                             [](const nlohmann::json& parsed, const std::string& file) {
                               ASSERT_FALSE(parsed.empty());
                               // One finding that quotes the body's text in converted form is
                               // enough, so the loop gathers the hits with |= and the test is made
                               // after it.
                               bool quoted = false;
                               for (const auto& finding : parsed) {
                                 NamesTheFile(finding, file);
                                 const std::string message = finding["message"];
                                 quoted |= message.find("\xc3\xa9t\xc3\xa9") != std::string::npos;
                               }
                               EXPECT_TRUE(quoted)
                                   << "no finding quotes the skipped text: " << parsed.dump();
                             }},
                    JsonCase{"render_state_to_standard_output",
                             [](const std::string& file, const TempDir&) {
                               // The state shares standard output with nothing else, or the parse
                               // would fail. The script has to reach its end mark within the 2
                               // seconds, as stopping at the limit gives status 3.
                               return std::vector<std::string>{"render",  file, "--seconds", "2",
                                                               "--state", "-",  "-q"};
                             },
                             "",
                             [](const nlohmann::json& parsed, const std::string&) {
                               EXPECT_EQ(parsed["ended"], true);
                             }},
                    JsonCase{"render_state_to_a_file",
                             [](const std::string& file, const TempDir& dir) {
                               // The name of the output file holds a byte that is not UTF-8 too;
                               // it must match the output field below, from which the test reads
                               // the file back.
                               return std::vector<std::string>{
                                   "render", file,      "--seconds",
                                   "2",      "--state", dir / "state \xff.json"};
                             },
                             "state \xff.json",
                             [](const nlohmann::json& parsed, const std::string&) {
                               EXPECT_EQ(parsed["imageCount"], 1);
                             }}),
    [](const testing::TestParamInfo<JsonCase>& info) { return std::string(info.param.name); });

// The bytes of the script and of the name come back from extract's files unchanged.
TEST(VelmJson, ExtractedFilesPackBackByteForByte) {
  TempDir dir;
  const std::string file = dir / kName;
  ScenarioWithResources(kBody).WriteTo(file);
  // The bad bytes are also in the output directory's name, so they pass through the paths of both
  // commands. --manifest writes the scenario.manifest that pack starts from.
  const VelmRun extracted =
      RunVelm({"extract", file, "--out", dir / "out \xff", "--manifest", "-q"});
  ASSERT_EQ(extracted.status, 0) << extracted.err;
  const VelmRun packed = RunVelm(
      {"pack", dir / "out \xff" + "/scenario.manifest", "-o", dir / "again \xe9.QRX", "-q"});
  ASSERT_EQ(packed.status, 0) << packed.err;
  // If extract wrote the script as JSON text does, the four high bytes of kBody would come back as
  // eight and the files would differ.
  EXPECT_EQ(ReadBytes(dir / "again \xe9.QRX"), ReadBytes(file));
}

// A fault inside a command ends it with a message naming the command, never in terminate().
TEST(RunCommand, AnEscapedExceptionIsAMessageAndExitOne) {
  constexpr CommandText kText{"probe", "", "", ""};
  std::vector<char*> noArgs;
  // Capturing has to begin before RunCommand writes its message, and GetCapturedStderr ends it.
  testing::internal::CaptureStderr();
  // The return type is spelled out because a body that only throws would be deduced as void.
  const int status = RunCommand(kText, {}, noArgs, [](const Invocation&) -> int {
    throw std::logic_error("the table has no such row");
  });
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  // The message is made of the command's name from kText and the exception's what().
  EXPECT_EQ(err, "velm probe: the table has no such row\n");
}

}  // namespace
}  // namespace velm::test
