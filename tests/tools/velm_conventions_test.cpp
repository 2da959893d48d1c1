// SPDX-License-Identifier: GPL-3.0-or-later
// What every velm command shares: flags that take no value, the check of standard output,
// '-' for standard input and output, --quiet, `velm help`, and info over several files.

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "scenario_fixtures.h"
#include "velm_runner.h"

namespace velm::test {
namespace {

// Runs the velm program as a whole and checks its exit status, standard output and standard error.
// SetUp puts one small script on disk in two forms, a finished scenario and a manifest with its
// script file, so that each command has an input it accepts. Most tests go through a table of
// argument lists and expect the same behaviour from every command in it. Status 64 stands for
// wrong usage, 2 for a file that does not load and 1 for output that cannot be written.
class VelmConventions : public ::testing::Test {
 protected:
  void SetUp() override {
    scenario_ = dir_ / "a.QRX";
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before a test starts velm. Binary mode keeps the bytes as built.
    std::ofstream(scenario_, std::ios::binary) << AsString(ScenarioWithResources("w5 \\").Build());
    manifest_ = dir_ / "m.manifest";
    std::ofstream(dir_ / "body.vlm") << "w5 \\\n";
    std::ofstream(manifest_) << "clock 100\nscript body.vlm\n";
  }
  // Built from a pair of iterators, so zero bytes in the scenario do not cut the string short.
  static std::string AsString(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }
  // Gives a file's bytes as a string, to be compared directly with what a run wrote to standard
  // output.
  static std::string Text(const std::string& path) {
    const Bytes bytes = ReadBytes(path);
    return {bytes.begin(), bytes.end()};
  }

  TempDir dir_;
  std::string scenario_;
  std::string manifest_;
};

// The value does not matter: `=1`, `=0`, `=yes` and even the empty `--quiet=` are refused alike,
// with the reason first and the usage line second.
TEST_F(VelmConventions, FlagsRejectAValue) {
  const std::vector<std::string> cases[] = {
      {"info", scenario_, "--json=1"},
      {"render", scenario_, "--fullscreen=0"},
      {"render", scenario_, "--reduce=yes"},
      {"pack", manifest_, "-o", dir_ / "x.QRX", "--quiet=1"},
      {"extract", scenario_, "--out", dir_ / "x", "--quiet="},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const VelmRun run = RunVelm(args);
    EXPECT_EQ(run.status, 64);
    ASSERT_FALSE(run.ErrLines().empty());
    EXPECT_NE(run.ErrLines()[0].find("takes no value"), std::string::npos) << run.err;
    // `at(1)` throws if there is no second line, which fails the test instead of reading past the
    // end; `rfind` with position 0 asks whether the line starts with this text.
    EXPECT_EQ(run.ErrLines().at(1).rfind("usage: velm", 0), 0u) << run.err;
  }
}

// Standard output on a full device: exit 1 with a message, for help texts and commands alike.
TEST_F(VelmConventions, AWriteErrorOnStandardOutputIsAFailure) {
  const std::string full = dir_ / "full";
  // On Linux the character device 1, 7 is the one known as /dev/full: every write to it fails for
  // lack of space. Making a node needs a privilege that an ordinary user or a container may lack,
  // so the test is skipped then.
  if (::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
    GTEST_SKIP() << "cannot make a device node here (" << std::strerror(errno) << ")";
  }
  // `pack` and `extract` with their results going to files are here too: the summary they print
  // fails to be written, and that alone makes the run a failure.
  const std::vector<std::string> cases[] = {
      {"--help"},
      {"--version"},
      {"help", "render"},
      {"info", scenario_},
      {"info", scenario_, "--json"},
      {"pack", manifest_, "-o", dir_ / "x.QRX"},
      {"pack", manifest_, "-o", "-"},
      {"render", scenario_, "--state", "-"},
      {"render", scenario_, "--wav", "-"},
      {"extract", scenario_, "--out", dir_ / "x"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const VelmRun run = RunVelm(args, {.input = "", .output = full});
    EXPECT_EQ(run.status, 1);
    // The message has to come on standard error, the only stream left that works.
    EXPECT_NE(run.err.find("standard output"), std::string::npos) << run.err;
  }
}

// '-' reads the scenario or manifest from standard input and writes to standard output.
TEST_F(VelmConventions, DashIsStandardInputAndOutput) {
  const VelmRun fromFile = RunVelm({"info", scenario_, "--json"});
  const VelmRun fromPipe = RunVelm({"info", "-", "--json"}, {.input = scenario_, .output = ""});
  EXPECT_EQ(fromPipe.status, 0) << fromPipe.err;
  // The JSON for a single file does not name it, so both outputs can be equal to the last byte.
  EXPECT_EQ(fromPipe.out, fromFile.out);

  const VelmRun state =
      RunVelm({"render", "-", "--state", "-"}, {.input = scenario_, .output = ""});
  EXPECT_EQ(state.status, 0) << state.err;
  EXPECT_EQ(state.out, RunVelm({"render", scenario_, "--state", "-"}).out);

  ASSERT_EQ(RunVelm({"render", scenario_, "--wav", dir_ / "a.wav"}).status, 0);
  const VelmRun wav = RunVelm({"render", scenario_, "--wav", "-"});
  EXPECT_EQ(wav.status, 0) << wav.err;
  EXPECT_EQ(wav.out, Text(dir_ / "a.wav"));

  // The packed file serves as the model for both runs below, which pack the same script at the
  // same clock rate.
  ASSERT_EQ(RunVelm({"pack", manifest_, "-o", dir_ / "p.QRX", "-q"}).status, 0);
  const VelmRun packed = RunVelm({"pack", manifest_, "-o", "-"});
  EXPECT_EQ(packed.status, 0) << packed.err;
  EXPECT_EQ(packed.out, Text(dir_ / "p.QRX"));
  // Standard output carries the scenario itself, so the summary moves to standard error.
  EXPECT_NE(packed.err.find("wrote standard output"), std::string::npos) << packed.err;

  // A manifest from standard input names its files relative to the current folder.
  std::ofstream(dir_ / "stdin.manifest") << "clock 100\nscript " << (dir_ / "body.vlm") << "\n";
  const VelmRun piped =
      RunVelm({"pack", "-", "-o", "-", "-q"}, {.input = dir_ / "stdin.manifest", .output = ""});
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, Text(dir_ / "p.QRX"));

  const VelmRun extracted =
      RunVelm({"extract", "-", "--out", dir_ / "x", "-q"}, {.input = scenario_, .output = ""});
  EXPECT_EQ(extracted.status, 0) << extracted.err;
  EXPECT_TRUE(std::filesystem::exists(dir_ / "x/image-0000.png"));
}

TEST_F(VelmConventions, DashWhereNoStandardStreamFitsIsAnError) {
  // `--frames`, `--dump-pages`, `--snapshot` and `--out` cannot write to a stream, and two results
  // cannot share standard output.
  const std::vector<std::string> cases[] = {
      {"render", scenario_, "--frames", "-"},
      {"render", scenario_, "--dump-pages", "-"},
      {"render", scenario_, "--snapshot", "10:-"},
      {"render", scenario_, "--wav", "-", "--state", "-"},
      {"extract", scenario_, "--out", "-"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const VelmRun run = RunVelm(args);
    EXPECT_EQ(run.status, 64) << run.err;
    // The argument must be refused before anything is created, so no file or folder with the name
    // `-` may turn up in the current folder.
    EXPECT_FALSE(std::filesystem::exists("-"));
  }
  // Standard input that is not a scenario fails to load like a file.
  const VelmRun run = RunVelm({"info", "-"}, {.input = manifest_, .output = ""});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.ErrLines(), std::vector<std::string>{"Error: This is not QRX file."});
}

TEST_F(VelmConventions, QuietLeavesOnlyErrorsAndAskedForOutput) {
  // Here `render` has no option that asks for output, so a run that goes well leaves both streams
  // empty.
  const std::vector<std::string> silent[] = {
      {"info", scenario_, "-q"},
      {"pack", manifest_, "-o", dir_ / "q.QRX", "--quiet"},
      {"extract", scenario_, "--out", dir_ / "q", "-q"},
      {"render", scenario_, "--quiet"},
  };
  for (const auto& args : silent) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const VelmRun run = RunVelm(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
  }
  // What an option asks for still comes, and errors are still shown.
  EXPECT_EQ(RunVelm({"info", scenario_, "-q", "--json"}).out,
            RunVelm({"info", scenario_, "--json"}).out);
  const VelmRun failed = RunVelm({"info", dir_ / "missing.QRX", "-q"});
  EXPECT_EQ(failed.status, 2);
  EXPECT_NE(failed.err.find("Specified file is not exist."), std::string::npos);
}

TEST_F(VelmConventions, HelpForEachCommand) {
  for (const char* command : {"info", "render", "extract", "pack"}) {
    SCOPED_TRACE(command);
    const VelmRun help = RunVelm({"help", command});
    EXPECT_EQ(help.status, 0);
    // The two ways to ask for help must give the same text.
    EXPECT_EQ(help.out, RunVelm({command, "--help"}).out);
    EXPECT_NE(help.out.find("-q, --quiet"), std::string::npos) << help.out;
  }
  // An unknown command is wrong usage, while `help help` gives the general text.
  EXPECT_EQ(RunVelm({"help", "bogus"}).status, 64);
  const VelmRun general = RunVelm({"help"});
  EXPECT_EQ(general.status, 0);
  const VelmRun helpHelp = RunVelm({"help", "help"});
  EXPECT_EQ(helpHelp.status, 0) << helpHelp.err;
  EXPECT_EQ(helpHelp.out, general.out);
  EXPECT_NE(general.out.find("Exit status:\n  0 "), std::string::npos) << general.out;
  EXPECT_EQ(general.out, RunVelm({"--help"}).out);
}

TEST_F(VelmConventions, InfoOverSeveralFiles) {
  const std::string second = dir_ / "b.QRX";
  std::filesystem::copy_file(scenario_, second);
  const VelmRun text = RunVelm({"info", scenario_, second});
  EXPECT_EQ(text.status, 0) << text.err;
  const std::string one = RunVelm({"info", scenario_}).out;
  // With several files each block gets a heading with the file's name and a blank line parts the
  // blocks; `one`, from a run with a single file, has no heading.
  EXPECT_EQ(text.out, scenario_ + ":\n" + one + "\n" + second + ":\n" + one);

  // The missing file stands in the middle to show that the ones after it are still read, though
  // the exit status tells of the failure.
  const VelmRun json = RunVelm({"info", scenario_, dir_ / "missing.QRX", second, "--json"});
  EXPECT_EQ(json.status, 2);  // one did not load
  const auto all = nlohmann::json::parse(json.out);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0]["file"], scenario_);
  // The file that did not load keeps its place, with the loader's message.
  EXPECT_EQ(all[1], nlohmann::json({{"file", dir_ / "missing.QRX"},
                                    {"error",
                                     "Specified file is not exist. (No such file or "
                                     "directory)"}}));
  EXPECT_EQ(all[2]["file"], second);
  // An entry in the list is the object for a single file with `file` added, so taking that key
  // away must leave the two equal.
  auto alone = nlohmann::json::parse(RunVelm({"info", scenario_, "--json"}).out);
  auto first = all[0];
  first.erase("file");
  EXPECT_EQ(first, alone);
  EXPECT_NE(json.err.find("missing.QRX: No such file or directory"), std::string::npos);

  // A file that opens but does not load is named after the loader's message.
  const std::string notQrx = dir_ / "not.QRX";
  std::ofstream(notQrx) << "plain text";
  const VelmRun failed = RunVelm({"info", scenario_, notQrx});
  EXPECT_EQ(failed.status, 2);
  // The loader's message does not say which file it means, so a second line names it. The
  // comparison is exact: the scenario that loads adds nothing here.
  EXPECT_EQ(failed.err,
            "Error: This is not QRX file.\nvelm: " + notQrx + ": the file did not load\n");
  // For a single file the result is an object and not a list, and when loading fails it does name
  // the file.
  const auto single = nlohmann::json::parse(RunVelm({"info", notQrx, "--json"}).out);
  EXPECT_EQ(single, nlohmann::json({{"file", notQrx}, {"error", "This is not QRX file."}}));
}

}  // namespace
}  // namespace velm::test
