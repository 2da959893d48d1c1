// SPDX-License-Identifier: GPL-3.0-or-later
// velm render --trace: the lines for a script that uses every kind of command, and a render
// that is the same with and without the trace.

#include <gtest/gtest.h>

#include "scenario_fixtures.h"
#include "velm_runner.h"

namespace velm::test {
namespace {

// Runs small scripts through velm render --trace and compares the trace text with exact expected
// lines. A trace line gives the time in milliseconds, the command's byte offset in the file, its
// line and column, the command itself and, after a bar, its effect if it has one to tell. Lines
// splits captured output for the first two tests, which read the trace from standard output; the
// third sends it to a file and compares the other outputs byte for byte. Offsets depend on the
// header that ScenarioWithResources puts before the body, so a change there shifts the expected
// numbers.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// The body begins at offset 44, on line 7 (six header lines, two section names).
constexpr const char* kEveryKind =
    "=@1,5 +@1,2 d0 pal0 pw1 pd1 cls pw0 pd0 o2u gon goff\r\n"
    "pcm0 pwt0 pst0 rate15600 [2 ] call1 j2 #1 ret #2 {=@1,7 } t3 tc xy \\";

TEST(VelmTrace, EveryKindOfCommand) {
  TempFile file("trace");
  file.Write(ScenarioWithResources(kEveryKind));
  const VelmRun run = RunVelm({"render", file.string(), "--trace", "-"});
  ASSERT_EQ(run.status, 0) << run.err;
  // A command that waits is traced twice, when it starts to wait and when it is done: pwt0 at 10
  // and 30, t3 at 30 and 40. The loop [2 runs its body twice, so its first ] goes back to 125 and
  // the second leaves for 127. Labels have no line of their own; jumps land just behind them, as
  // call1 does at 139. From there ret returns to 133, and j2 then skips the called part. The block
  // in braces is entered because @1 is 5 + 2 = 7.
  const std::vector<std::string> want = {
      "10 44 7:1 =@1,5 | @1 0 -> 5",
      "10 50 7:7 +@1,2 | @1 5 -> 7",
      "10 56 7:13 d0 | page 0 changed",
      "10 59 7:16 pal0",
      "10 64 7:21 pw1 | write page 0 -> 1",
      "10 68 7:25 pd1 | display page 0 -> 1",
      "10 72 7:29 cls",
      "10 76 7:33 pw0 | write page 1 -> 0",
      "10 80 7:37 pd0 | display page 1 -> 0",
      "10 84 7:41 o2u | page 1 changed",
      "10 88 7:45 gon",
      "10 92 7:49 goff",
      "10 98 8:1 pcm0 | sound -1 -> 0",
      "10 103 8:6 pwt0 | waits x2 to 20 ms",
      "30 103 8:6 pwt0",
      "30 108 8:11 pst0 | sound 0 -> -1",
      "30 113 8:16 rate15600",
      "30 123 8:26 [2 | loops 0 -> 1, cursor -> 125 8:28",
      "30 126 8:29 ] | cursor -> 125 8:28",
      "30 126 8:29 ] | loops 1 -> 0, cursor -> 127 8:30",
      "30 128 8:31 call1 | calls 0 -> 1, cursor -> 139 8:42",
      "30 140 8:43 ret | calls 1 -> 0, cursor -> 133 8:36",
      "30 134 8:37 j2 | cursor -> 146 8:49",
      "30 147 8:50 {=@1,7 | cursor -> 153 8:56",
      "30 154 8:57 } | cursor -> 156 8:59",
      "30 156 8:59 t3 | waits",
      "40 156 8:59 t3",
      "40 159 8:62 tc",
      "40 162 8:65 xy",
      "40 165 8:68 \\ | ends",
  };
  EXPECT_EQ(Lines(run.out), want);
}

// The line of the command that ends the script with a beep says why.
TEST(VelmTrace, SaysWhyABeepEndedTheScript) {
  // In the second case j1 jumps back before ] is reached, so each round opens one more loop at 7:4
  // until 64 are open and the next [2 fails.
  const struct {
    const char* body;
    const char* last;
  } cases[] = {
      {"d0 ret \\", "10 47 7:4 ret | ends: `ret` with no open call"},
      {"#1 [2 j1 ] \\",
       "10 47 7:4 [2 | ends: loop stack full (64 open loops; the innermost opened at 7:4)"},
      {"j9 \\", "10 44 7:1 j9 | ends: jump to label 9, which no label matches"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    TempFile file("ending");
    file.Write(ScenarioWithResources(c.body));
    const VelmRun run = RunVelm({"render", file.string(), "--trace", "-"});
    // A script that ends with a beep still counts as a successful render.
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    // Must stop the test here, since back() on an empty vector is undefined.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.last);
  }
}

// Every other output is the same with the trace as without it.
TEST(VelmTrace, LeavesTheRenderAsItIs) {
  TempFile file("same");
  file.Write(ScenarioWithResources(std::string(kEveryKind) + " r5 =@3,r9 d0,@3"));
  const std::string f = file.string();
  TempDir dir;
  // Both runs get the same script, seed and snapshot instant, leaving the trace as the one
  // difference between them. The tag keeps their files apart.
  auto render = [&](const std::string& tag, bool traced) {
    std::vector<std::string> args = {"render",     f,
                                     "--state",    dir / (tag + ".json"),
                                     "--wav",      dir / (tag + ".wav"),
                                     "--snapshot", "25:" + (dir / (tag + ".png")),
                                     "--seed",     "7"};
    if (traced) args.insert(args.end(), {"--trace", dir / (tag + ".trace")});
    const VelmRun run = RunVelm(args);
    EXPECT_EQ(run.status, 0) << run.err;
    // The trace goes to a file here, so standard output has to stay empty in both runs.
    EXPECT_EQ(run.out, "");
  };
  render("plain", false);
  render("traced", true);
  for (const char* ext : {".json", ".wav", ".png"}) {
    SCOPED_TRACE(ext);
    EXPECT_EQ(ReadBytes(dir / ("plain" + std::string(ext))),
              ReadBytes(dir / ("traced" + std::string(ext))));
  }
  // Shows that the traced run really wrote a trace; otherwise an ignored option would pass the
  // comparison above.
  EXPECT_FALSE(ReadBytes(dir / "traced.trace").empty());
  // Two outputs cannot share standard output: asking for both is a usage error, status 64.
  EXPECT_EQ(RunVelm({"render", f, "--trace", "-", "--state", "-"}).status, 64);
}

}  // namespace
}  // namespace velm::test
