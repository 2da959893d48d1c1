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
  if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)) != 0) return false;
  const int fd = ::open(path.c_str(), O_RDWR);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool IsCharDevice(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

bool IsFifo(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// The names in a folder (recursively, relative to it), sorted.
std::vector<std::string> Tree(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    names.push_back(entry.path().lexically_relative(dir).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Reads a FIFO from before a writer comes until the writer closes it.
class FifoReader {
 public:
  explicit FifoReader(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK)) {
    thread_ = std::thread([this] {
      char buffer[4096];
      for (int idle = 0; fd_ >= 0 && idle < 1000;) {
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
    scenario_.Write(ScenarioWithResources("pal0 d0,1,2 pcm0 tc50 \\"));
    fs::copy_file(scenario_.path(), Path("a.QRX"));
    Put(Path("s.vlm"), "tc10 \\");
    Put(Path("m.manifest"), "clock 60\nscript s.vlm\n");
  }
  std::string Path(const std::string& name) const { return dir_ / name; }
  // "@x" in an argument is the path of x in the folder.
  std::vector<std::string> Expand(std::vector<std::string> args) const {
    for (std::string& arg : args) {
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

struct OutputCase {
  const char* name;
  // Prepares the folder; false skips the case (device nodes not permitted).
  std::function<bool(Workspace&)> setup;
  std::vector<std::string> args;
  int status;
  // What must hold afterwards.
  std::function<void(const Workspace&, const VelmRun&)> check;
};

class OutputSafety : public ::testing::TestWithParam<OutputCase> {};

TEST_P(OutputSafety, DestroysNothingAndLeavesNothingHalfWritten) {
  const OutputCase& c = GetParam();
  Workspace ws;
  if (!c.setup(ws)) GTEST_SKIP() << "device nodes cannot be made or opened here (mknod needs root)";
  const VelmRun run = RunVelm(ws.Expand(c.args));
  EXPECT_EQ(run.status, c.status) << run.err;
  if (c.status != 0) {
    EXPECT_FALSE(run.err.empty()) << "a failure says what failed";
  }
  c.check(ws, run);
  EXPECT_EQ(Slurp(ws.Path("a.QRX")), ws.original()) << "the scenario is untouched";
}

bool Nothing(Workspace&) { return true; }

bool NullNode(Workspace& ws) { return MakeCharDevice(ws.Path("node"), 3); }
bool FullNode(Workspace& ws) { return MakeCharDevice(ws.Path("node"), 7); }

void NodeStays(const Workspace& ws, const VelmRun&) {
  EXPECT_TRUE(IsCharDevice(ws.Path("node"))) << "the device node is still there";
  EXPECT_EQ(Tree(ws.Path("")), (std::vector<std::string>{"a.QRX", "m.manifest", "node", "s.vlm"}))
      << "no temporary left";
}

// Only the folder's own files: nothing written, no temporary, no folder made.
void NothingAdded(const Workspace& ws, const VelmRun&) {
  EXPECT_EQ(Tree(ws.Path("")), (std::vector<std::string>{"a.QRX", "m.manifest", "s.vlm"}));
}

const std::vector<std::string> kRender = {"render", "@a.QRX"};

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
                     Put(ws.Path("old.QRX"), "old");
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
                     fs::create_symlink("a.QRX", ws.Path("alias"));
                     return true;
                   },
                   Render({"--state", "@alias"}), 1,
                   [](const Workspace& ws, const VelmRun&) {
                     EXPECT_TRUE(fs::is_symlink(ws.Path("alias")));
                   }},
        OutputCase{"ExtractIntoTheInputsFolderByItsOwnNameIsRefused",
                   [](Workspace& ws) {
                     fs::rename(ws.Path("a.QRX"), ws.Path("sound-000.wav"));
                     fs::create_symlink("sound-000.wav", ws.Path("a.QRX"));
                     return true;
                   },
                   {"extract", "@a.QRX", "--out", "@"},
                   1,
                   [](const Workspace& ws, const VelmRun&) {
                     EXPECT_EQ(Tree(ws.Path("")),
                               (std::vector<std::string>{"a.QRX", "m.manifest", "s.vlm",
                                                         "sound-000.wav"}));
                   }},
        OutputCase{"LoadFailureLeavesNoFramesFolder",
                   [](Workspace& ws) {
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
                     fs::create_directories(ws.Path("pages/page1.bin"));  // in the way
                     return true;
                   },
                   Render({"--frames", "@frames", "--wav", "@out.wav", "--snapshot", "50:@s.png",
                           "--dump-pages", "@pages"}),
                   1,
                   [](const Workspace& ws, const VelmRun& run) {
                     EXPECT_NE(run.err.find("page1.bin"), std::string::npos) << run.err;
                     EXPECT_EQ(Tree(ws.Path("")),
                               (std::vector<std::string>{"a.QRX", "m.manifest", "pages",
                                                         "pages/page1.bin", "s.vlm"}));
                   }},
        OutputCase{"ExtractFailurePartWayLeavesNoFiles",
                   [](Workspace& ws) {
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
  FifoReader reader(ws.Path("pipe"));
  const VelmRun run = RunVelm(ws.Expand({"pack", "@m.manifest", "-o", "@pipe", "--quiet"}));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(reader.Finish().substr(0, 2), "QR");
  EXPECT_TRUE(IsFifo(ws.Path("pipe")));
}

TEST(OutputSafety, PackToAFifoWithoutAReaderFailsAtOnce) {
  Workspace ws;
  ASSERT_EQ(::mkfifo(ws.Path("pipe").c_str(), 0600), 0);
  const VelmRun run = RunVelm(ws.Expand({"pack", "@m.manifest", "-o", "@pipe", "--quiet"}));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("no process reads the FIFO"), std::string::npos) << run.err;
  EXPECT_TRUE(IsFifo(ws.Path("pipe")));
}

}  // namespace
}  // namespace velm::test
