// SPDX-License-Identifier: GPL-3.0-or-later
// velm check: one small script for each finding, and the exact line it prints.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "authoring/script_check.h"
#include "scenario_fixtures.h"
#include "velm_runner.h"

namespace velm::test {
namespace {

// The findings of `velm check` on a scenario with the ramp palette, one image and one sound
// whose body is `body`, without the clock-rate note and the closing count; FILE stands
// for the file's name. The header takes lines 1 to 6, so the body begins on line 7.
struct CheckResult {
  // In the cases below, warnings alone leave the exit status at 0 and a single error makes it 1.
  int status = -1;
  std::vector<std::string> lines;
};

// The default `--no-run` leaves out the play of the script, so only what is found by reading the
// text comes back. A caller that passes an empty `options` replaces that default and gets the
// findings of the play as well.
CheckResult CheckBody(const std::string& body, const char* header = kHundredTicks,
                      const std::vector<std::string>& options = {"--no-run"}) {
  TempFile file("check");
  file.Write(ScenarioWithResources(body, header));
  std::vector<std::string> args = {"check", file.string()};
  args.insert(args.end(), options.begin(), options.end());
  const VelmRun run = RunVelm(args);
  CheckResult result{run.status, {}};
  std::istringstream out(run.out);
  for (std::string line; std::getline(out, line);) {
    // The note and the closing count are dropped so that a clean script compares equal to an empty
    // list.
    if (line.find(": note: clock rate") != std::string::npos) continue;
    // Both the singular and the plural form of the count are matched. The match is made anywhere
    // in the line, so an expected message must not hold either text itself.
    if (line.find(" errors, ") != std::string::npos || line.find(" error, ") != std::string::npos)
      continue;
    if (const auto at = line.find(file.string()); at == 0)
      line.replace(0, file.string().size(), "FILE");
    result.lines.push_back(line);
  }
  return result;
}

// The whole list of lines must match, so an extra finding fails a case just as a missing one does.
// Columns count from 1: in `d0 ] \` the `]` is the fourth character, hence 7:4. A line break in
// the body moves the line number on, so a `call` after `#1`, the break and two spaces is at 8:3.
TEST(VelmCheck, EachFindingFromASmallScript) {
  const struct {
    const char* name;
    std::string body;
    int status;
    // Left empty for the 65 nested loops, whose lines the loop below counts instead of comparing
    // them all.
    std::vector<std::string> lines;
  } cases[] = {
      {"clean", "#1 d0 pal0 pcm0 pw1 pd0 rate15600 [3 j=@1,1 2 ] j1 #2 \\", 0, {}},
      {"jump to no label",
       "j7 \\",
       1,
       {"FILE:7:1: error: jump to label 7, which no '#' label matches: the script beeps and "
        "ends there"}},
      {"conditional call to no label",
       "#1\r\n  call=@0,0 9 ret \\",
       1,
       {"FILE:8:3: error: call to label 9, which no '#' label matches: the script beeps and "
        "ends there"}},
      {"computed targets are not judged", "j@5 call r3 \\", 0, {}},
      {"stray ]", "d0 ] \\", 1, {"FILE:7:4: error: stray ']' with no '[' before it"}},
      {"stray }", "} \\", 1, {"FILE:7:1: error: stray '}' with no '{' before it"}},
      {"unclosed [ and {",
       "[2 {=@0,0 \\",
       1,
       {"FILE:7:1: error: '[' without its ']'", "FILE:7:4: error: '{' without its '}'"}},
      {"kinds counted apart", "[2 { ] } \\", 0, {}},
      {"else without {",
       "{=@0,1 } else d0 \\",
       1,
       {"FILE:7:10: error: 'else' without a '{' after it: the script beeps and ends there"}},
      {"image outside",
       "d1,8 \\",
       0,
       {"FILE:7:1: warning: image 1 is outside the table (the file has 1)"}},
      {"palette outside",
       "pal2 \\",
       0,
       {"FILE:7:1: warning: palette 2 is outside the table (the file has 1)"}},
      {"sound outside",
       "pcm-1 \\",
       0,
       {"FILE:7:1: warning: sound -1 is outside the table (the file has 1)"}},
      {"pages",
       "pw2 pd5 pwt0 \\",
       0,
       {"FILE:7:1: warning: 'pw' 2: pages are 0 and 1; the command changes nothing",
        "FILE:7:5: warning: 'pd' 5: pages are 0 and 1; the command changes nothing"}},
      {"rate refused",
       "rate0 rate2000000 \\",
       0,
       {"FILE:7:1: warning: rate 0: the device refuses it and stays closed; no sound plays "
        "until another rate",
        "FILE:7:7: warning: rate 2000000: the device refuses it and stays closed; no sound "
        "plays until another rate"}},
      {"mistyped commands",
       "dd0 cll 5 px +3 \\",
       0,
       {"FILE:7:1: warning: `d` has no value of its own; it takes `d0` from 7:2 as its value",
        "FILE:7:5: warning: 'cll' is no command and is skipped",
        "FILE:7:9: warning: '5' is no command and is skipped",
        "FILE:7:11: warning: 'p' is no command and is skipped",
        "FILE:7:12: warning: 'x' is no command and is skipped",
        "FILE:7:14: warning: '+3' is no command and is skipped"}},
      {"no end mark",
       "d0 #3",
       0,
       {"FILE:7:6: warning: the body ends without an end mark ('\\'); the script ends at the "
        "end of the text"}},
      {"a value read past the end mark",
       "d0 pwt \\ d0",
       0,
       {"FILE:7:4: warning: 'pwt' reads its value past the end mark at 7:8, so the script goes "
        "on after it",
        "FILE:7:12: warning: the body ends without an end mark ('\\'); the script ends at the "
        "end of the text"}},
      {"a routine that calls itself",
       "call3 \\ #3 d0 call3 ret",
       1,
       {"FILE:7:15: error: call 3 calls its own routine each time: the calls nest past the 64 "
        "the call stack holds, and the script beeps and ends there"}},
      {"a routine that may leave first", "call3 \\ #3 j=@1,1 4 call3 ret #4 ret", 0, {}},
      {"a conditional call of itself", "call3 \\ #3 call=@1,0 3 ret", 0, {}},
      {"loops nested too deep", std::string(65, '[') + "\\", 1, {}},  // lines checked below
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CheckResult result = CheckBody(c.body);
    EXPECT_EQ(result.status, c.status);
    // `name` is a plain pointer, and `==` between it and a literal would compare addresses; the
    // string_view makes it a comparison of the text.
    if (std::string_view(c.name) != "loops nested too deep") {
      EXPECT_EQ(result.lines, c.lines);
      continue;
    }
    // Each of the 65 brackets lacks its `]` and gives one line, and the 65th also gives the line
    // about the depth: 65 + 1 = 66. ASSERT stops here on a shorter list, before index 64 is read.
    ASSERT_EQ(result.lines.size(), 66u);
    // In column order the first 64 brackets fill indices 0 to 63, so the finding for column 65 is
    // at index 64.
    EXPECT_EQ(result.lines[64],
              "FILE:7:65: error: a loop nested deeper than 64 loops: the script beeps and ends "
              "there");
  }
}

// A chain of routines, each calling the next: `depth` calls deep.
std::string CallChain(int depth) {
  std::string body = "call1 \\";
  for (int i = 1; i < depth; ++i) {
    body += " #" + std::to_string(i) + " call" + std::to_string(i + 1) + " ret";
  }
  // The last routine only returns, so every label that is called exists and the depth alone can
  // end the script.
  return body + " #" + std::to_string(depth) + " ret";
}

// The beeps that `velm render --state` counts in the scenario with `body`.
int RenderBeeps(const std::string& body) {
  TempFile file("beeps");
  file.Write(ScenarioWithResources(body));
  // The limit of 60 seconds ends the render of a script that would go on longer; the state printed
  // to standard output is JSON and holds the count.
  const VelmRun run = RunVelm({"render", file.string(), "--state", "-", "--seconds", "60"});
  // No script can have -1 beeps, so a render that failed cannot pass for one that was expected to
  // give 0 or 1.
  if (run.status != 0 && run.status != 3) return -1;  // ended, or the time was up
  return nlohmann::json::parse(run.out).at("beeps").get<int>();
}

// What the play finds: each script beeps once when rendered, and the check names the
// command and the reason, with the rule.
TEST(VelmCheck, PlayFindsWhatEndsAScript) {
  // The counts in the `call stack full` lines can be traced by hand. In the mutual recursion 7:1
  // opens the first call, then 7:12 and 7:25 take turns until 1 + 32 + 31 = 64 calls are open; the
  // 65th, from 7:25, is the one reported.
  const struct {
    const char* name;
    // In the chain of 70, `call65` is the first to find 64 calls open. `call1 \` takes 7 columns,
    // routines 1 to 8 take 13 each, routine 9 takes 14 and routines 10 to 63 take 15 each, 935 in
    // all. The text of routine 64 starts with a blank at column 936, which puts its call at 941.
    std::string body;
    std::string line;  // the finding, FILE for the file
    // The printed line does not show this id, so it is looked up in the `--json` findings.
    const char* rule;
  } cases[] = {
      {"ret with no open call", "d0 ret \\", "FILE:7:4: error: `ret` with no open call",
       "ret-without-call"},
      {"mutual recursion", "call1 \\ #1 call2 ret #2 call1 ret",
       "FILE:7:25: error: call stack full (64 open calls) \u2014 called from 7:12 (32 times), "
       "7:25 (31 times), 7:1",
       "call-stack-full"},
      {"a chain 70 deep", CallChain(70),
       "FILE:7:941: error: call stack full (64 open calls) \u2014 called from 7:926, 7:911, "
       "7:896, 7:881, \u2026",
       "call-stack-full"},
      {"a routine left by a jump", "call1 \\ #1 d0 j2 #2 call1",
       "FILE:7:21: error: call stack full (64 open calls) \u2014 called from 7:21 (63 times), 7:1",
       "call-stack-full"},
      {"loops left by a jump", "#1 [2 d0 j1 ] \\",
       "FILE:7:4: error: loop stack full (64 open loops; the innermost opened at 7:4)",
       "loop-stack-full"},
      {"a ] in a skipped word", "[2 d0 x] d0 ] \\",
       "FILE:7:13: error: `]` finds no `[` to go back to", "unmatched-bracket"},
      {"line 3", "d0 line3 d0 \\", "FILE:7:4: error: `line 3`: no such line mode",
       "no-such-line-mode"},
      {"a computed jump", "=@1,5 j@1 #4 \\",
       "FILE:7:7: error: jump to label 5, which no label matches", "no-such-label"},
      {"a computed call", "=@1,8 call@1 \\ #7 ret",
       "FILE:7:7: error: call to label 8, which no label matches", "no-such-label"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The render confirms independently of the check that the script really beeps once. ASSERT
    // leaves the test at the first script that does not, and the cases after it are then not run.
    ASSERT_EQ(RenderBeeps(c.body), 1);
    // The empty list takes the place of `--no-run`, so the script is played here.
    const CheckResult result = CheckBody(c.body, kHundredTicks, {});
    EXPECT_EQ(result.status, 1);
    // Other findings may stand beside this one, so the line only has to be somewhere in the list.
    EXPECT_NE(std::find(result.lines.begin(), result.lines.end(), c.line), result.lines.end())
        << ::testing::PrintToString(result.lines);

    // CheckBody hands back printed lines only, so the same scenario is written and checked again
    // to get at the rule.
    TempFile file("rule");
    file.Write(ScenarioWithResources(c.body));
    const auto findings = nlohmann::json::parse(RunVelm({"check", file.string(), "--json"}).out);
    bool found = false;
    for (const auto& finding : findings) {
      // Rule and severity must match in the same finding; a warning with this rule is not enough.
      found = found || (finding["rule"] == c.rule && finding["severity"] == "error");
    }
    EXPECT_TRUE(found) << findings.dump();
  }
}

// Scripts that play without a beep give no error of the play (nor a warning of the new
// rules).
TEST(VelmCheck, PlayOfValidScriptsFindsNothing) {
  // These are the valid counterparts of the failing scripts above: calls that return, loops inside
  // a routine called from a loop, line modes that exist, and blocks nested in loops. The last one
  // jumps back to its label from inside an open `{`, which must not be taken for a loop left by a
  // jump.
  const std::string valid[] = {
      "d0 \\",
      "#1 call2 j3 #2 ret #3 \\",
      "[3 call1 ] \\ #1 [2 d0 ] ret",
      "line2 line400 d0 \\",
      "=@1,0 [=@1,0 {=kS,1 =@1,1 } ] \\",
      "t30 tc pwt0 pal_ \\",
      "=@2,3 {=@2,3 d0 } else { pal0 } \\",
      "#5 =@1,1 +@3,1 {<@3,100 j5 } \\",
  };
  for (const std::string& body : valid) {
    SCOPED_TRACE(body);
    ASSERT_EQ(RenderBeeps(body), 0);
    // With the play switched on and an exact empty list expected, neither the reading of the text
    // nor the play may report anything.
    const CheckResult result = CheckBody(body, kHundredTicks, {});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.lines, std::vector<std::string>{});
  }
}

// A command without its value on its line takes the next command's value; the header's
// last line missing takes the body into the header.
TEST(VelmCheck, ValuesFromTheNextCommandAndAnUnclosedHeader) {
  const struct {
    const char* body;
    const char* line;
  } cases[] = {
      {"pst\r\nd0 \\",
       "FILE:7:1: warning: `pst` has no value on its line; it takes `d0` from 8:1 as its value"},
      {"t\r\nd0 \\",
       "FILE:7:1: warning: `t` has no value on its line; it takes `d0` from 8:1 as its value"},
      {"d\r\n=@1,1 \\",
       "FILE:7:1: warning: `d` has no value on its line; it takes `=@1` from 8:1 as its value"},
      {"j=@1,0\r\nd0 \\ #0",
       "FILE:7:1: warning: `j` has no value on its line; it takes `d0` from 8:1 as its value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const CheckResult result = CheckBody(c.body);
    // `line` is a plain pointer, but the elements are std::string, so `find` compares the text.
    EXPECT_NE(std::find(result.lines.begin(), result.lines.end(), c.line), result.lines.end())
        << ::testing::PrintToString(result.lines);
  }

  TempFile file("unclosed");
  std::string text = ComposeScript(kHundredTicks, {"pics.AK5"}, "d0 \\");
  text.erase(text.find(".\r\n.\r\nd0"), 3);  // the last '.' line
  QrxBuilder builder(text);
  builder.AddAK5().Palette(RampColours()).Image(1, kGroupImage);
  file.Write(builder);
  const VelmRun run = RunVelm({"check", file.string(), "--no-run"});
  EXPECT_NE(run.out.find(file.string() +
                         ":5:1: warning: the header's last '.' line is missing: the header runs "
                         "on to the end of the text, and no command of it plays\n"),
            std::string::npos)
      << run.out;
}

// A manifest is packed in memory and its findings name the lines of the script file; pack
// prints the same lines, and with --check=error fails on an error.
TEST(VelmCheck, FindingsInTheAuthorsFiles) {
  TempDir dir;
  {
    // The inner block closes both streams, which puts their text on disk before velm reads the
    // files.
    std::ofstream manifest(dir / "story.manifest");
    manifest << "# a story\nclock 100\nscript story.vlm\n";
    std::ofstream script(dir / "story.vlm", std::ios::binary);
    script << "; the story\npst\n  d0 ret\n\\\n";
  }
  const std::string vlm = dir / "story.vlm";
  const std::vector<std::string> want = {
      vlm + ":2:1: warning: `pst` has no value on its line; it takes `d0` from 3:3 as its value",
      vlm + ":3:6: error: `ret` with no open call"};
  // `-q` leaves out the clock-rate note and the closing count, so the output can be compared whole
  // without the filter of CheckBody.
  const VelmRun check = RunVelm({"check", dir / "story.manifest", "-q"});
  EXPECT_EQ(check.status, 1) << check.err;
  std::vector<std::string> lines;
  std::istringstream out(check.out);
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  EXPECT_EQ(lines, want);

  // By default an error in the script does not stop `pack`: it reports the findings on standard
  // error, still writes the scenario and exits with 0.
  const VelmRun pack = RunVelm({"pack", dir / "story.manifest", "-o", dir / "story.QRX"});
  EXPECT_EQ(pack.status, 0) << pack.err;
  EXPECT_EQ(pack.ErrLines(), want);
  EXPECT_FALSE(ReadBytes(dir / "story.QRX").empty());

  const VelmRun strict =
      RunVelm({"pack", dir / "story.manifest", "-o", dir / "strict.QRX", "--check=error"});
  EXPECT_EQ(strict.status, 1);
  // The failure must also leave no output file behind, so a later build step cannot pick one up.
  EXPECT_FALSE(std::filesystem::exists(dir / "strict.QRX"));
}

// A part that no command names is told at its manifest line; a computed number might name
// any part of its kind, and then none is.
std::string Repeated(const std::string& colour) {
  std::string colours;
  // A palette has 16 colours, so the manifest line repeats the one colour 16 times.
  for (int i = 0; i < 16; ++i) colours += colour;
  return colours;
}

TEST(VelmCheck, UnusedPartsAtTheirManifestLines) {
  TempDir dir;
  // Each stream is a temporary that closes at the end of its statement, before RunVelm starts. A
  // second call overwrites both files.
  const auto check = [&](const std::string& script) {
    std::ofstream(dir / "story.manifest")
        << "clock 100\nscript story.vlm\n\npalette a" << Repeated(" #000") << "\npalette b"
        << Repeated(" #FFF") << "\n";
    std::ofstream(dir / "story.vlm", std::ios::binary) << script;
    return RunVelm({"check", dir / "story.manifest", "-q"});
  };
  const VelmRun literal = check("pal0 \\\r\n");
  EXPECT_EQ(literal.status, 0) << literal.err;
  EXPECT_EQ(literal.out,
            dir / "story.manifest" + ":5: warning: palette 1 is never chosen: no `pal` names it\n");
  // The number comes from a variable, so even though it is set to 1 just before, neither palette
  // is reported.
  const VelmRun computed = check("=@1,1 pal@1 \\\r\n");
  EXPECT_EQ(computed.out, "");
}

// `velm help check` lists every rule id that findings carry.
TEST(VelmCheck, HelpListsEveryRule) {
  const VelmRun help = RunVelm({"help", "check"});
  ASSERT_EQ(help.status, 0) << help.err;
  for (const CheckRule& rule : kCheckRules) {
    // The line break and two blanks before the id and the blank after it make this match a whole
    // entry, not an id that is only the beginning of a longer one.
    EXPECT_NE(help.out.find("\n  " + std::string(rule.id) + " "), std::string::npos) << rule.id;
  }
}

TEST(VelmCheck, HeaderFindings) {
  // The first line has four characters before the header numbers. In ` 0 0 700 0` the 700 begins
  // at the sixth character, and 4 + 6 = 10 gives the column.
  const CheckResult clamped = CheckBody("\\", " 0 0 700 0");
  EXPECT_EQ(clamped.lines,
            std::vector<std::string>{
                "FILE:1:10: warning: clock rate 700 is outside 10 to 600 and is taken as 600"});
  // The same count puts `by` at the twelfth character of the numbers, so at column 16.
  const CheckResult extra = CheckBody("\\", " 0 0 100 0 by hand");
  EXPECT_EQ(extra.lines, std::vector<std::string>{"FILE:1:16: warning: the header passes over "
                                                  "'by hand' after the clock numbers"});

  TempFile sections("sections");
  // Only the `.pkn` section gets data, since the line `tune.MID` is passed over. The lower-case
  // extension shows that the case of the letters does not matter.
  QrxBuilder listedFile(ComposeScript(kHundredTicks, {"tune.MID", "x.pkn"}, "\\"));
  listedFile.AddPKN().Sound(0, PcmRamp());
  sections.Write(listedFile);
  const VelmRun listed = RunVelm({"check", sections.string()});
  EXPECT_EQ(listed.status, 0);
  EXPECT_NE(listed.out.find(sections.string() +
                            ":3:1: warning: the header passes over the section line 'tune.MID': "
                            "only .AK5 and .PKN sections are read\n"),
            std::string::npos)
      << listed.out;
  // The accepted section must not be mentioned anywhere in the output.
  EXPECT_EQ(listed.out.find("x.pkn"), std::string::npos) << listed.out;

  TempFile file("note");
  // The last two numbers are the whole ticks and the hundredths: 60 and 50 give 60.50 ticks per
  // second.
  file.Write(ScenarioWithResources("\\", " 0 0 60 50"));
  const VelmRun run = RunVelm({"check", file.string()});
  EXPECT_EQ(run.status, 0);
  // The one place where the note and the closing count are compared in full; a note counts neither
  // as an error nor as a warning.
  EXPECT_EQ(run.out, file.string() + ":1:10: note: clock rate 60.50 ticks per second\n" +
                         file.string() + ": 0 errors, 0 warnings\n");
}

TEST(VelmCheck, JsonQuietStandardInputAndLoadFailures) {
  TempFile file("json");
  file.Write(ScenarioWithResources("j4 \\"));
  const VelmRun run = RunVelm({"check", file.string(), "--json"});
  EXPECT_EQ(run.status, 1);
  const auto findings = nlohmann::json::parse(run.out);
  // The script is also played here, yet the jump to the missing label is listed once; the other
  // entry is the clock-rate note, which comes first.
  ASSERT_EQ(findings.size(), 2u);
  EXPECT_EQ(findings[1],
            nlohmann::json({{"file", file.string()},
                            {"line", 7},
                            {"column", 1},
                            {"severity", "error"},
                            {"message",
                             "jump to label 4, which no '#' label matches: the script beeps and "
                             "ends there"},
                            {"rule", "no-such-label"}}));
  EXPECT_EQ(findings[0]["severity"], "note");

  // `-q` drops the note and the count but keeps the error, and `<stdin>` stands where the file
  // name would be.
  const VelmRun quiet = RunVelm({"check", "-", "-q"}, {.input = file.string(), .output = ""});
  EXPECT_EQ(quiet.status, 1);
  EXPECT_EQ(quiet.out,
            "<stdin>:7:1: error: jump to label 4, which no '#' label matches: the script beeps "
            "and ends there\n");

  TempDir dir;
  // Status 2 means that the file did not load, apart from 1 for findings with an error. Without
  // `--json` nothing goes to standard output.
  const VelmRun missing = RunVelm({"check", dir / "none.QRX"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.out, "");
  // With --json a file that does not load is one error about the file as a whole.
  const VelmRun missingJson = RunVelm({"check", dir / "none.QRX", "--json"});
  EXPECT_EQ(missingJson.status, 2);
  const auto failure = nlohmann::json::parse(missingJson.out);
  ASSERT_EQ(failure.size(), 1u);
  EXPECT_EQ(failure[0]["file"], dir / "none.QRX");
  // Lines count from 1, so 0 marks a finding that belongs to no line.
  EXPECT_EQ(failure[0]["line"], 0);
  EXPECT_EQ(failure[0]["severity"], "error");
  EXPECT_NE(failure[0]["message"].get<std::string>().find("Specified file is not exist."),
            std::string::npos);

  // So is a manifest that cannot be read or packed.
  std::ofstream(dir / "broken.manifest") << "clock 100\nscript missing.vlm\n";
  // The manifest itself can be read, but the script it names was never written; the entry carries
  // the manifest's name and its message that of the script.
  const VelmRun manifestJson = RunVelm({"check", dir / "broken.manifest", "--json"});
  EXPECT_EQ(manifestJson.status, 2);
  const auto manifestFailure = nlohmann::json::parse(manifestJson.out);
  ASSERT_EQ(manifestFailure.size(), 1u);
  EXPECT_EQ(manifestFailure[0]["file"], dir / "broken.manifest");
  EXPECT_EQ(manifestFailure[0]["line"], 0);
  EXPECT_NE(manifestFailure[0]["message"].get<std::string>().find("missing.vlm"), std::string::npos)
      << manifestJson.out;
}

}  // namespace
}  // namespace velm::test
