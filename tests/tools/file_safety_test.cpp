// SPDX-License-Identifier: GPL-3.0-or-later
// What the velm commands do to the files they are pointed at: device nodes, FIFOs, symlinks,
// the input itself, and failures part-way. Device nodes are made in a temporary folder; where
// this process may not make them (mknod needs root), their cases are skipped.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "scenario_fixtures.h"
#include "velm_runner.h"

namespace velm::test {
namespace {

namespace fs = std::filesystem;

// Runs velm commands on a fresh temporary folder and checks the exit status, the message and what
// is left in the folder. A case's setup first puts an obstacle in the Workspace (a device node, a
// FIFO, a symlink, a folder in the way), Expand turns "@" into the folder's path, RunVelm runs the
// command, and the assertions look at the files afterwards. OutputSafety covers where commands
// write, InputSafety what they read, and ManifestOddities the bytes of a manifest. Setups that
// return false skip their case.
void Put(const std::string& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string Slurp(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadBytes(path);
  return {bytes.begin(), bytes.end()};
}

// A character device node like the system's null (1,3), zero (1,5) or full (1,7) device;
// false when this process may not make or open one.
bool MakeCharDevice(const std::string& path, unsigned minor) {
  // The umask may narrow the 0666. Major number 1 is the memory device family on Linux, so `minor`
  // alone selects the device.
  if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)) != 0) return false;
  // Creating the node is not enough: on a file system mounted with nodev mknod can succeed while
  // the open fails, and the case must then be skipped too.
  const int fd = ::open(path.c_str(), O_RDWR);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool IsCharDevice(const std::string& path) {
  struct stat info {};
  // lstat looks at the name itself, so neither a symlink to a device nor a regular file put in the
  // node's place passes.
  return ::lstat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

bool IsFifo(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// The names in a folder (recursively, relative to it), sorted.
std::vector<std::string> Tree(const std::string& dir) {
  std::vector<std::string> names;
  // Folders are listed as well as files, and a symlink is listed but not followed, so an expected
  // list must name "pages" besides "pages/page1.bin".
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    names.push_back(entry.path().lexically_relative(dir).string());
  }
  // The iterator's order is unspecified; sorting lets callers compare with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// Reads a FIFO from before a writer comes until the writer closes it.
class FifoReader {
 public:
  // O_NONBLOCK lets the open return although no writer exists yet. Once the constructor is done, a
  // writer finds the read end open.
  explicit FifoReader(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK)) {
    // Started in the body, after all members are initialised, because the thread uses fd_ and
    // received_ at once.
    thread_ = std::thread([this] {
      char buffer[4096];
      // Idle rounds add up over the whole run and are not reset by data: 1000 rounds of 10 ms
      // bound the waiting at about 10 seconds. A failed open (fd_ below 0) ends the loop
      // immediately.
      for (int idle = 0; fd_ >= 0 && idle < 1000;) {
        // A result of 0 means that no writer has the FIFO open, which is also the state before the
        // first one comes; only after some data does it count as the end. With a writer present
        // but no data the call returns -1, and the loop waits.
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) {
          received_.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 && !received_.empty()) {
          break;  // the writer closed
        } else {
          ++idle;
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      }
    });
  }
  ~FifoReader() { Finish(); }
  const std::string& Finish() {
    // Joining comes first: the thread reads fd_ and appends to received_ without a lock, so
    // neither may be touched here before it has ended. A second call, such as the destructor's,
    // finds nothing to join or close.
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return received_;
  }

 private:
  int fd_;
  std::string received_;
  std::thread thread_;
};

// The folder of a case: a small scenario "a.QRX" (drawing, a sound, 500 ms of waiting) and
// the sources "m.manifest" + "s.vlm" of a scenario to pack.
class Workspace {
 public:
  Workspace() {
    // The scenario is written outside the folder and copied in, so a command that damages "a.QRX"
    // leaves the reference for original() intact.
    scenario_.Write(ScenarioWithResources("pal0 d0,1,2 pcm0 tc50 \\"));
    fs::copy_file(scenario_.path(), Path("a.QRX"));
    Put(Path("s.vlm"), "tc10 \\");
    Put(Path("m.manifest"), "clock 60\nscript s.vlm\n");
  }
  // An empty name gives the folder itself, which is how Tree is called.
  std::string Path(const std::string& name) const { return dir_ / name; }
  // "@x" in an argument is the path of x in the folder.
  std::vector<std::string> Expand(std::vector<std::string> args) const {
    for (std::string& arg : args) {
      // Replaces every "@", also inside an argument: "100:@node" becomes "100:<folder>/node", and
      // "@" alone the folder with a slash. The search restarts at the front each time, so the
      // folder's own path must not contain "@".
      for (std::size_t at; (at = arg.find('@')) != std::string::npos;) {
        arg.replace(at, 1, dir_.path().string() + "/");
      }
    }
    return args;
  }
  const std::string original() const { return Slurp(scenario_.string()); }

 private:
  TempDir dir_;
  TempFile scenario_{"safety"};
};

// One command line with the state of the folder before and after it. `name` becomes part of the
// test's name, so it has to be unique and made of letters and digits.
struct OutputCase {
  const char* name;
  // Prepares the folder; false skips the case (device nodes not permitted).
  std::function<bool(Workspace&)> setup;
  std::vector<std::string> args;
  // The expected exit status: in these cases 0 for success, 1 for an output that is refused or
  // fails, 2 for a scenario that does not load.
  int status;
  // What must hold afterwards.
  std::function<void(const Workspace&, const VelmRun&)> check;
};

class OutputSafety : public ::testing::TestWithParam<OutputCase> {};

TEST_P(OutputSafety, DestroysNothingAndLeavesNothingHalfWritten) {
  const OutputCase& c = GetParam();
  Workspace ws;
  // GTEST_SKIP returns from the test, so the command does not run on a half-prepared folder.
  if (!c.setup(ws)) GTEST_SKIP() << "device nodes cannot be made or opened here (mknod needs root)";
  const VelmRun run = RunVelm(ws.Expand(c.args));
  EXPECT_EQ(run.status, c.status) << run.err;
  if (c.status != 0) {
    EXPECT_FALSE(run.err.empty()) << "a failure says what failed";
  }
  c.check(ws, run);
  // Holds for each case whatever its own check looks at. Where "a.QRX" has become a symlink, the
  // bytes are those of the file it leads to.
  EXPECT_EQ(Slurp(ws.Path("a.QRX")), ws.original()) << "the scenario is untouched";
}

// The setup for cases that need no more than the Workspace's own files; true means "run the case".
bool Nothing(Workspace&) { return true; }

// The null device accepts and discards every write, so a command that writes to it has to succeed.
bool NullNode(Workspace& ws) { return MakeCharDevice(ws.Path("node"), 3); }
// The full device can be opened, but writes to it fail with ENOSPC. The command therefore fails
// while writing, not while opening.
bool FullNode(Workspace& ws) { return MakeCharDevice(ws.Path("node"), 7); }

void NodeStays(const Workspace& ws, const VelmRun&) {
  // Writing a temporary and renaming it over the path would turn the node into a regular file;
  // this line catches that, and the list below a temporary left beside it.
  EXPECT_TRUE(IsCharDevice(ws.Path("node"))) << "the device node is still there";
  EXPECT_EQ(Tree(ws.Path("")), (std::vector<std::string>{"a.QRX", "m.manifest", "node", "s.vlm"}))
      << "no temporary left";
}

// Only the folder's own files: nothing written, no temporary, no folder made.
void NothingAdded(const Workspace& ws, const VelmRun&) {
  EXPECT_EQ(Tree(ws.Path("")), (std::vector<std::string>{"a.QRX", "m.manifest", "s.vlm"}));
}

const std::vector<std::string> kRender = {"render", "@a.QRX"};

// Appends to a copy of kRender: {"--wav", "@node"} gives render @a.QRX --wav @node.
std::vector<std::string> Render(std::vector<std::string> options) {
  std::vector<std::string> args = kRender;
  args.insert(args.end(), options.begin(), options.end());
  return args;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputSafety,
    ::testing::Values(
        OutputCase{"PackToNullDeviceKeepsTheNode",
                   NullNode,
                   {"pack", "@m.manifest", "-o", "@node"},
                   0,
                   NodeStays},
        OutputCase{"PackToFullDeviceFailsAndKeepsTheNode",
                   FullNode,
                   {"pack", "@m.manifest", "-o", "@node"},
                   1,
                   NodeStays},
        OutputCase{"PackThroughSymlinkReplacesItsTarget",
                   [](Workspace& ws) {
                     // "old" does not begin with "QR", so the check on the first two bytes tells
                     // the new content from the old.
                     Put(ws.Path("old.QRX"), "old");
                     // The relative target is resolved from the link's own folder.
                     fs::create_symlink("old.QRX", ws.Path("link.QRX"));
                     return true;
                   },
                   {"pack", "@m.manifest", "-o", "@link.QRX", "--quiet"},
                   0,
                   [](const Workspace& ws, const VelmRun&) {
                     EXPECT_TRUE(fs::is_symlink(ws.Path("link.QRX")));
                     EXPECT_EQ(Slurp(ws.Path("old.QRX")).substr(0, 2), "QR")
                         << "the target holds the new scenario";
                   }},
        OutputCase{"PackOverTheManifestIsRefused",
                   Nothing,
                   {"pack", "@m.manifest", "-o", "@m.manifest"},
                   1,
                   [](const Workspace& ws, const VelmRun&) {
                     EXPECT_EQ(Slurp(ws.Path("m.manifest")), "clock 60\nscript s.vlm\n");
                   }},
        OutputCase{"SnapshotToFullDeviceKeepsTheNode", FullNode,
                   Render({"--snapshot", "100:@node"}), 1, NodeStays},
        OutputCase{"WavToNullDeviceKeepsTheNode", NullNode, Render({"--wav", "@node"}), 0,
                   NodeStays},
        OutputCase{"WavOverTheInputIsRefused", Nothing, Render({"--wav", "@a.QRX"}), 1,
                   NothingAdded},
        OutputCase{"SnapshotOverTheInputIsRefused", Nothing, Render({"--snapshot", "1000:@a.QRX"}),
                   1, NothingAdded},
        OutputCase{"StateOverTheInputThroughASymlinkIsRefused",
                   [](Workspace& ws) {
                     // The input is reached here by a second name, so comparing the two path
                     // strings would not reveal that they are the same file.
                     fs::create_symlink("a.QRX", ws.Path("alias"));
                     return true;
                   },
                   Render({"--state", "@alias"}), 1,
                   [](const Workspace& ws, const VelmRun&) {
                     EXPECT_TRUE(fs::is_symlink(ws.Path("alias")));
                   }},
        OutputCase{"ExtractIntoTheInputsFolderByItsOwnNameIsRefused",
                   [](Workspace& ws) {
                     // The scenario itself takes the name extract gives a sound, and "a.QRX"
                     // becomes a link to it. Extracting into this folder would write over the
                     // input, though the argument names another path.
                     fs::rename(ws.Path("a.QRX"), ws.Path("sound-000.wav"));
                     fs::create_symlink("sound-000.wav", ws.Path("a.QRX"));
                     return true;
                   },
                   {"extract", "@a.QRX", "--out", "@"},
                   1,
                   [](const Workspace& ws, const VelmRun&) {
                     // The same four names as before the command: refusal comes before any other
                     // extracted file, such as a palette, is left behind.
                     EXPECT_EQ(Tree(ws.Path("")),
                               (std::vector<std::string>{"a.QRX", "m.manifest", "s.vlm",
                                                         "sound-000.wav"}));
                   }},
        OutputCase{"LoadFailureLeavesNoFramesFolder",
                   [](Workspace& ws) {
                     // The load fails with status 2, and neither the nested frames folder nor the
                     // pages folder may exist afterwards.
                     Put(ws.Path("bad.QRX"), "not a scenario");
                     return true;
                   },
                   {"render", "@bad.QRX", "--frames", "@frames/deep", "--dump-pages", "@pages"},
                   2,
                   [](const Workspace& ws, const VelmRun&) {
                     EXPECT_EQ(Tree(ws.Path("")), (std::vector<std::string>{
                                                      "a.QRX", "bad.QRX", "m.manifest", "s.vlm"}));
                   }},
        OutputCase{"FailingLastOutputLeavesNoFramesWavOrPages",
                   [](Workspace& ws) {
                     // A folder with the name of a page file makes that one output fail, while the
                     // frames, the WAV and the snapshot have nothing in their way.
                     fs::create_directories(ws.Path("pages/page1.bin"));  // in the way
                     return true;
                   },
                   Render({"--frames", "@frames", "--wav", "@out.wav", "--snapshot", "50:@s.png",
                           "--dump-pages", "@pages"}),
                   1,
                   [](const Workspace& ws, const VelmRun& run) {
                     EXPECT_NE(run.err.find("page1.bin"), std::string::npos) << run.err;
                     // Outputs that could have been written are gone, including the new frames
                     // folder; "pages" stays because it was there before the command.
                     EXPECT_EQ(Tree(ws.Path("")),
                               (std::vector<std::string>{"a.QRX", "m.manifest", "pages",
                                                         "pages/page1.bin", "s.vlm"}));
                   }},
        OutputCase{"ExtractFailurePartWayLeavesNoFiles",
                   [](Workspace& ws) {
                     // As a folder, this name cannot be written as a file, so extract fails on the
                     // palette; the check then allows no other extracted file in "out".
                     fs::create_directories(ws.Path("out/palette-000.gpl"));  // in the way
                     return true;
                   },
                   {"extract", "@a.QRX", "--out", "@out"},
                   1,
                   [](const Workspace& ws, const VelmRun&) {
                     EXPECT_EQ(Tree(ws.Path("out")), (std::vector<std::string>{"palette-000.gpl"}));
                   }}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });

TEST(OutputSafety, PackWritesThroughAFifo) {
  Workspace ws;
  ASSERT_EQ(::mkfifo(ws.Path("pipe").c_str(), 0600), 0);
  // Must exist before the command runs: without a reader pack fails, as the next test shows.
  FifoReader reader(ws.Path("pipe"));
  const VelmRun run = RunVelm(ws.Expand({"pack", "@m.manifest", "-o", "@pipe", "--quiet"}));
  EXPECT_EQ(run.status, 0) << run.err;
  // Finish waits for the reader thread, so the text is complete when its start is compared.
  EXPECT_EQ(reader.Finish().substr(0, 2), "QR");
  EXPECT_TRUE(IsFifo(ws.Path("pipe")));
}

// A plain blocking open for writing would wait here until some reader came; the command has to
// return with status 1 and its reason instead.
TEST(OutputSafety, PackToAFifoWithoutAReaderFailsAtOnce) {
  Workspace ws;
  ASSERT_EQ(::mkfifo(ws.Path("pipe").c_str(), 0600), 0);
  const VelmRun run = RunVelm(ws.Expand({"pack", "@m.manifest", "-o", "@pipe", "--quiet"}));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("no process reads the FIFO"), std::string::npos) << run.err;
  EXPECT_TRUE(IsFifo(ws.Path("pipe")));
}

// A mono unsigned 8-bit WAV file with the rate its header declares.
std::string WavFile(uint32_t rate, std::size_t samples) {
  const auto u32 = [](uint32_t v) {
    // Lowest byte first, whatever the host's byte order: 192000 (0x0002EE00) becomes 00 EE 02 00.
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  const auto u16 = [](uint16_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8)};
  };
  const auto size = static_cast<uint32_t>(samples);
  // The RIFF size counts everything after its own field: 4 for "WAVE", 24 for the format chunk, 8
  // for the data header, then the samples; 1000 samples give 1036. One channel of one byte makes
  // the byte rate equal to the sample rate. The samples are 0x80, silence in unsigned 8-bit audio.
  return "RIFF" + u32(36 + size) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(rate) + u32(rate) +
         u16(1) + u16(8) + "data" + u32(size) + std::string(samples, '\x80');
}

// One command line that must fail, with the status and a piece of the message it must give.
struct InputCase {
  const char* name;
  std::function<bool(Workspace&)> setup;  // false skips the case (device nodes not permitted)
  std::vector<std::string> args;
  int status;
  std::string message;  // a part of what standard error says
};

class InputSafety : public ::testing::TestWithParam<InputCase> {};

// Each case ends at once with its message: a FIFO or device never makes a command wait or
// read without end.
TEST_P(InputSafety, RefusedAtOnceWithAMessage) {
  const InputCase& c = GetParam();
  Workspace ws;
  if (!c.setup(ws)) GTEST_SKIP() << "device nodes cannot be made or opened here (mknod needs root)";
  const VelmRun run = RunVelm(ws.Expand(c.args));
  EXPECT_EQ(run.status, c.status) << run.err;
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
}

// Nothing opens the other end, so a command that opened this FIFO in blocking mode to read it
// would wait.
bool Fifo(Workspace& ws) { return ::mkfifo(ws.Path("fifo").c_str(), 0600) == 0; }
// Reading the zero device never reaches an end, so a command that reads "to the end of the file"
// would not finish.
bool ZeroNode(Workspace& ws) { return MakeCharDevice(ws.Path("zero"), 5); }

// A manifest that names `script` and, when given, one sound.
std::function<bool(Workspace&)> PackSources(std::string script, std::string sound = {},
                                            std::function<bool(Workspace&)> more = Nothing) {
  // Captures by value, since the returned function runs after the parameters are gone.
  return [=](Workspace& ws) {
    std::string manifest = "clock 60\nscript " + script + "\n";
    if (!sound.empty()) manifest += "sound " + sound + " pcm\n";
    Put(ws.Path("m.manifest"), manifest);
    // Runs last and passes its result on, so a device that cannot be made still skips the case.
    return more(ws);
  };
}

// Compared literally with standard error, so it has to keep the program's exact wording. FIFOs,
// devices and folders given as a scenario all get this message.
const char* const kNotExist = "Specified file is not exist.";
const std::vector<std::string> kPack = {"pack", "@m.manifest", "-o", "@out.QRX"};

INSTANTIATE_TEST_SUITE_P(
    Cases, InputSafety,
    ::testing::Values(
        InputCase{"InfoOfAFifo", Fifo, {"info", "@fifo"}, 2, kNotExist},
        InputCase{"RenderOfAFifo", Fifo, {"render", "@fifo"}, 2, kNotExist},
        InputCase{"ExtractOfAFifo", Fifo, {"extract", "@fifo", "--out", "@x"}, 2, kNotExist},
        InputCase{"InfoOfADevice", ZeroNode, {"info", "@zero"}, 2, kNotExist},
        InputCase{"RenderOfADirectory", Nothing, {"render", "@"}, 2, kNotExist},
        InputCase{"PackOfAFifo",
                  Fifo,
                  {"pack", "@fifo", "-o", "@out.QRX"},
                  1,
                  "cannot read the manifest"},
        InputCase{"PackOfADevice",
                  ZeroNode,
                  {"pack", "@zero", "-o", "@out.QRX"},
                  1,
                  "cannot read the manifest"},
        InputCase{"ManifestTooLarge",
                  [](Workspace& ws) {
                    // Valid lines followed by 4194304 newlines: 22 bytes over 4 MiB, with nothing
                    // but the size to object to.
                    Put(ws.Path("m.manifest"),
                        "clock 60\nscript s.vlm\n" + std::string(4 << 20, '\n'));
                    return true;
                  },
                  kPack, 1, "the manifest is larger than 4 MiB"},
        InputCase{"ScriptIsADevice", PackSources("zero", {}, ZeroNode), kPack, 1,
                  "zero: cannot read the file: it is not a regular file"},
        InputCase{"ScriptIsAFifo", PackSources("fifo", {}, Fifo), kPack, 1, "cannot read the file"},
        InputCase{"ScriptTooLong",
                  PackSources("long.vlm", {},
                              [](Workspace& ws) {
                                // 65536 spaces and the closing backslash make 65537 bytes.
                                Put(ws.Path("long.vlm"), std::string(65536, ' ') + "\\");
                                return true;
                              }),
                  kPack, 1, "the script is too long"},
        InputCase{"SoundIsAFifo", PackSources("s.vlm", "fifo", Fifo), kPack, 1,
                  "fifo: cannot open the file: it is not a regular file"},
        InputCase{"SoundAtOneHertz",
                  PackSources("s.vlm", "slow.wav",
                              [](Workspace& ws) {
                                Put(ws.Path("slow.wav"), WavFile(1, 1000));
                                return true;
                              }),
                  kPack, 1, "sample rate 1 Hz is outside 1000 to 192000 Hz"},
        InputCase{"SoundAbove192kHz",
                  PackSources("s.vlm", "fast.wav",
                              [](Workspace& ws) {
                                // One above the highest rate allowed; the test below shows that
                                // 192000 itself is accepted.
                                Put(ws.Path("fast.wav"), WavFile(192001, 1000));
                                return true;
                              }),
                  kPack, 1, "sample rate 192001 Hz is outside"}),
    [](const ::testing::TestParamInfo<InputCase>& info) { return std::string(info.param.name); });

TEST(InputSafety, SoundRatesAtTheLimitsArePacked) {
  for (const uint32_t rate : {1000u, 192000u}) {
    SCOPED_TRACE(rate);
    // A new folder for each rate, so the second run does not meet the first one's "out.QRX".
    Workspace ws;
    PackSources("s.vlm", "edge.wav")(ws);
    Put(ws.Path("edge.wav"), WavFile(rate, 2000));
    const VelmRun run = RunVelm(ws.Expand(kPack));
    EXPECT_EQ(run.status, 0) << run.err;
  }
}

struct ManifestCase {
  const char* name;
  // A std::string, so that it can hold NUL bytes; text with such bytes needs the `s` suffix, or it
  // would end at the first one.
  std::string manifest;
  std::string message;  // empty: it packs
};

class ManifestOddities : public ::testing::TestWithParam<ManifestCase> {};

TEST_P(ManifestOddities, ReadOrRefusedWithTheReason) {
  const ManifestCase& c = GetParam();
  Workspace ws;
  Put(ws.Path("ok.png"), "");  // never read: the cases fail before, or name no picture
  Put(ws.Path("m.manifest"), c.manifest);
  const VelmRun run = RunVelm(ws.Expand(kPack));
  if (c.message.empty()) {
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(ws.Path("out.QRX")));
  } else {
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // A refused manifest must not leave an output file, not even an empty one.
    EXPECT_FALSE(fs::exists(ws.Path("out.QRX")));
  }
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestOddities,
    ::testing::Values(ManifestCase{"ByteOrderMarkSkipped",
                                   "\xEF\xBB\xBF"
                                   "clock 60\nscript s.vlm\n",
                                   ""},
                      ManifestCase{"ByteOrderMarkWithCrLf",
                                   "\xEF\xBB\xBF"
                                   "clock 60\r\nscript s.vlm\r\n",
                                   ""},
                      ManifestCase{"NulInAPath", "clock 60\nscript s.vlm\nimage ok.png\0junk\n"s,
                                   "m.manifest:3: the line holds a NUL byte"},
                      ManifestCase{"NulAlone", "clock 60\n\0\nscript s.vlm\n"s,
                                   "m.manifest:2: the line holds a NUL byte"},
                      ManifestCase{"CrOnlyLineEnds", "clock 60\rscript s.vlm\r",
                                   "m.manifest:1: a carriage return (CR) without a line feed"},
                      ManifestCase{"CrInsideALine", "clock 60\nscript s.vlm\rclock 50\n",
                                   "m.manifest:2: a carriage return (CR) without a line feed"},
                      ManifestCase{"ByteOrderMarkOnlyAtTheStart",
                                   "clock 60\n\xEF\xBB\xBF"
                                   "script s.vlm\n",
                                   "m.manifest:2: unknown directive"}),
    [](const ::testing::TestParamInfo<ManifestCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace velm::test
