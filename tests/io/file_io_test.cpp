// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/file_io.h"
#include "io/signal_cleanup.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace velm {
namespace {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "velm-file-io-XXXXXX").string();
    // Throws because GoogleTest's fatal assertions return from the function, which a constructor
    // does not allow.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    // The error code keeps a failed removal from throwing out of the destructor, which would end
    // the program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // Plain joining, so the name may hold several parts, as in "no/such/out".
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }
  // The names in the folder, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) {
      names.push_back(entry.path().filename().string());
    }
    // A directory iterator has no fixed order, and the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

// Follows symbolic links. A missing file gives the same empty text as an empty one, so tests that
// must tell them apart also look at the names or the type.
std::string Slurp(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void Put(const std::string& path, const std::string& text) {
  // Replaces earlier contents, and the temporary stream closes at the end of the statement, so the
  // text can be read straight away.
  std::ofstream(path, std::ios::binary) << text;
}

// A character device node like the system's null (1,3), zero (1,5) or full (1,7) device.
// False when this process may not make or use device nodes.
bool MakeCharDevice(const std::string& path, unsigned minor) {
  if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)) != 0) return false;
  const int fd = ::open(path.c_str(), O_RDWR);
  if (fd < 0) return false;  // made, but the device may not be opened here
  ::close(fd);
  return true;
}

mode_t TypeOf(const std::string& path) {
  struct stat info {};
  // lstat looks at a link itself and not at its target; 0 stands for nothing there, which no real
  // file type equals.
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & S_IFMT;
}

// What stands at "out" before the write.
enum class Before {
  kNothing,
  kRegular,
  kSymlinkToRegular,
  kDanglingSymlink,
  kNullDevice,
  kFullDevice,
  kSymlinkToNullDevice,
  kFifoWithReader,
  kFifoWithoutReader,
  kDirectory,
};

// kDestroy lets the OutputFile go out of scope without Commit, which must leave the old state.
enum class Ending { kCommit, kDestroy };

struct OutputCase {
  const char* name;
  Before before;
  Ending ending;
  // Whether the calls made gave no error. An ending without Commit counts as a success too, as
  // long as Open and Write worked.
  bool succeeds;
  // What the folder then holds, besides what the case checks itself: no temporary is left.
  std::vector<std::string> names;
  mode_t typeAfter;      // of "out" (lstat)
  std::string outAfter;  // the text read through "out" afterwards, when a regular file
};

class OutputFileTable : public ::testing::TestWithParam<OutputCase> {};

// Sets up what stands at "out", writes "new" through an OutputFile, lets that object go, and only
// then compares the error, the folder's names, the type of "out" and its text with the case.
TEST_P(OutputFileTable, KeepsWhatShouldStayAndWritesWhatShould) {
  const OutputCase& c = GetParam();
  TempDir dir;
  const std::string out = dir / "out";
  const bool deviceCase = c.before == Before::kNullDevice || c.before == Before::kFullDevice ||
                          c.before == Before::kSymlinkToNullDevice;
  switch (c.before) {
    case Before::kNothing: break;
    case Before::kRegular:
      // The 0640 set next differs from the 0644 a new file gets under a umask of 022, so kept
      // permissions can be told from fresh ones.
      Put(out, "old");
      ::chmod(out.c_str(), 0640);
      break;
    case Before::kSymlinkToRegular:
      Put(dir / "target", "old");
      // A relative target is resolved from the link's own folder, so this means the "target"
      // beside it.
      fs::create_symlink("target", out);
      break;
    case Before::kDanglingSymlink: fs::create_symlink("target", out); break;
    case Before::kNullDevice:
    case Before::kFullDevice: {
      const std::string node = out;
      if (!MakeCharDevice(node, c.before == Before::kNullDevice ? 3 : 7)) {
        GTEST_SKIP() << "device nodes cannot be made or opened here (mknod needs root)";
      }
      break;
    }
    case Before::kSymlinkToNullDevice:
      if (!MakeCharDevice(dir / "null", 3)) {
        GTEST_SKIP() << "device nodes cannot be made or opened here (mknod needs root)";
      }
      fs::create_symlink("null", out);
      break;
    case Before::kFifoWithReader:
    case Before::kFifoWithoutReader: ASSERT_EQ(::mkfifo(out.c_str(), 0600), 0); break;
    case Before::kDirectory: fs::create_directory(out); break;
  }

  // A FIFO's reader: opened before the write so that the write finds it, read to the end.
  int readerFd = -1;
  std::string received;
  std::thread reader;
  if (c.before == Before::kFifoWithReader) {
    // A blocking open for reading waits for a writer, and the writer is this same thread further
    // down, so it would wait forever. O_NONBLOCK returns at once.
    readerFd = ::open(out.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(readerFd, 0);
    reader = std::thread([&] {
      // Once open, the descriptor goes back to blocking, so that read() waits for data while a
      // writer is connected instead of failing.
      const int flags = ::fcntl(readerFd, F_GETFL);
      ::fcntl(readerFd, F_SETFL, flags & ~O_NONBLOCK);
      char buffer[256];
      // Until a writer has come and gone: read() returns 0 before any writer opened too.
      for (int idle = 0; idle < 500;) {
        const ssize_t n = ::read(readerFd, buffer, sizeof buffer);
        if (n > 0) {
          received.append(buffer, static_cast<std::size_t>(n));
        } else if (!received.empty()) {
          // An empty read after some data means the writer has closed its end, so the text is
          // complete.
          break;
        } else {
          // At most 500 waits of 10 ms, about five seconds, so a write that never arrives ends in
          // a failed comparison and not in a join that hangs.
          ++idle;
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      }
    });
  }

  std::string error;
  {
    // Lives only in this block: the checks below need its destructor to have run, both for the
    // cases without Commit and for any cleanup after an error.
    OutputFile file;
    error = file.Open(out);
    // The first error is kept and the later steps are skipped. A case that should fail may do so
    // at any of the three steps.
    if (error.empty()) error = file.Write(std::string_view("new"));
    if (error.empty() && c.ending == Ending::kCommit) error = file.Commit();
  }
  // Joined before received is read, since the thread appends to it, and before the descriptor it
  // reads from is closed.
  if (reader.joinable()) reader.join();
  if (readerFd >= 0) ::close(readerFd);

  EXPECT_EQ(error.empty(), c.succeeds) << error;
  if (!c.succeeds) {
    // The message must name the path as the caller gave it.
    EXPECT_NE(error.find(out), std::string::npos) << error;
  }
  EXPECT_EQ(dir.Names(), c.names);
  EXPECT_EQ(TypeOf(out), c.typeAfter);
  // Only cases that end in a regular file are read back. Slurp would block on a FIFO without a
  // writer, and the full device hands out zeros without end. For a link the type is S_IFLNK, so
  // those two cases are listed by name.
  if (c.typeAfter == S_IFREG || c.before == Before::kSymlinkToRegular ||
      c.before == Before::kDanglingSymlink) {
    EXPECT_EQ(Slurp(out), c.outAfter);
  }
  if (c.before == Before::kRegular) {
    struct stat info {};
    ASSERT_EQ(::stat(out.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u) << "the replaced file keeps its permissions";
  }
  if (c.before == Before::kFifoWithReader) {
    EXPECT_EQ(received, "new");
  }
  if (deviceCase) {
    struct stat info {};
    // stat follows links, so this also covers the device behind the symbolic link, where TypeOf
    // saw only the link.
    ASSERT_EQ(::stat(out.c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode)) << "the device node is still there";
  }
}

// A listing with nothing but "out"; a temporary left beside it would add a name and fail the
// comparison.
const std::vector<std::string> kOut = {"out"};

// Regular files are replaced only on Commit, and through a link it is the target that changes
// while the link stays. Devices and FIFOs are written in place and keep their type. Writes to the
// full device fail for lack of space, and a FIFO without a reader or a directory gives an error.
// NewFileNotCommitted expects type 0, as nothing may appear. The case names become test names, so
// they must be unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutputFileTable,
    ::testing::Values(
        OutputCase{"NewFile", Before::kNothing, Ending::kCommit, true, kOut, S_IFREG, "new"},
        OutputCase{"NewFileNotCommitted", Before::kNothing, Ending::kDestroy, true, {}, 0, ""},
        OutputCase{"ReplacesRegular", Before::kRegular, Ending::kCommit, true, kOut, S_IFREG,
                   "new"},
        OutputCase{"RegularKeptWithoutCommit", Before::kRegular, Ending::kDestroy, true, kOut,
                   S_IFREG, "old"},
        OutputCase{"SymlinkTargetReplaced",
                   Before::kSymlinkToRegular,
                   Ending::kCommit,
                   true,
                   {"out", "target"},
                   S_IFLNK,
                   "new"},
        OutputCase{"SymlinkTargetKeptWithoutCommit",
                   Before::kSymlinkToRegular,
                   Ending::kDestroy,
                   true,
                   {"out", "target"},
                   S_IFLNK,
                   "old"},
        OutputCase{"DanglingSymlinkTargetMade",
                   Before::kDanglingSymlink,
                   Ending::kCommit,
                   true,
                   {"out", "target"},
                   S_IFLNK,
                   "new"},
        OutputCase{"NullDeviceWrittenThrough", Before::kNullDevice, Ending::kCommit, true, kOut,
                   S_IFCHR, ""},
        OutputCase{"FullDeviceFailsAndStays", Before::kFullDevice, Ending::kCommit, false, kOut,
                   S_IFCHR, ""},
        OutputCase{"SymlinkToDeviceWrittenThrough",
                   Before::kSymlinkToNullDevice,
                   Ending::kCommit,
                   true,
                   {"null", "out"},
                   S_IFLNK,
                   ""},
        OutputCase{"FifoWrittenThrough", Before::kFifoWithReader, Ending::kCommit, true, kOut,
                   S_IFIFO, ""},
        OutputCase{"FifoWithoutReaderFailsAtOnce", Before::kFifoWithoutReader, Ending::kCommit,
                   false, kOut, S_IFIFO, ""},
        OutputCase{"DirectoryRefused", Before::kDirectory, Ending::kCommit, false, kOut, S_IFDIR,
                   ""}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });

TEST(OutputFile, NewFileGetsTheUsualMode) {
  TempDir dir;
  // The mask can only be read by setting it, so it is changed and put back at once. It belongs to
  // the whole process, so no other thread may create files in between.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  ASSERT_EQ(WriteOutputFile(dir / "a", std::string_view("x")), "");
  struct stat info {};
  ASSERT_EQ(::stat((dir / "a").c_str(), &info), 0);
  // With a mask of 022 this is 0644. A temporary file from mkstemp starts as 0600, so a mode left
  // at that would fail here.
  EXPECT_EQ(info.st_mode & 0777, 0666u & ~mask);
}

TEST(OutputFile, MissingFolderIsAnErrorNamingThePath) {
  TempDir dir;
  const std::string error = WriteOutputFile(dir / "no/such/out", std::string_view("x"));
  EXPECT_NE(error.find("cannot write " + (dir / "no/such/out")), std::string::npos) << error;
  // Writing does not create the missing folders on the way; that is the work of MadeDirectories.
  EXPECT_TRUE(dir.Names().empty());
}

TEST(PendingOutputs, AllOrNone) {
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "given up");
    TempDir dir;
    // One path exists before and the other does not, so giving up has to keep an old file and also
    // leave no new one.
    Put(dir / "a", "old");
    {
      // Ends with the block. Without CommitAll its destructor must drop both pending files, which
      // the names checked below confirm.
      PendingOutputs outputs;
      ASSERT_EQ(outputs.Write(dir / "a", std::string_view("new a")), "");
      ASSERT_EQ(outputs.Write(dir / "b", std::string_view("new b")), "");
      EXPECT_EQ(Slurp(dir / "a"), "old") << "nothing in place before CommitAll";
      if (commit) {
        EXPECT_EQ(outputs.CommitAll(), "");
      }
    }
    EXPECT_EQ(Slurp(dir / "a"), commit ? "new a" : "old");
    const std::vector<std::string> expected =
        commit ? std::vector<std::string>{"a", "b"} : std::vector<std::string>{"a"};
    EXPECT_EQ(dir.Names(), expected);
  }
}

TEST(OutputFile, SignalRemovesTheTemporaryAndKeepsTheOldFile) {
  TempDir dir;
  const std::string out = dir / "out";
  Put(out, "old");
  // The signal has to end a process, so a child takes it while the parent keeps the folder and
  // examines what is left.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Called in the child only, which leaves the signal handling of the test process as it was.
    RemoveTemporariesOnSignals();
    OutputFile file;
    // _exit skips destructors and exit handlers. The child has its own copy of dir, whose
    // destructor would remove the folder the parent is about to check. Each exit code marks the
    // step that failed.
    if (!file.Open(out).empty() || !file.Write(std::string_view("partial")).empty()) _exit(2);
    MadeDirectories folders;
    // Makes two levels, "made" and "made/inner", and both must be gone after the signal.
    if (!folders.Ensure(dir / "made/inner").empty()) _exit(3);
    ::raise(SIGTERM);
    _exit(4);  // not reached: the handler ends the process with the signal
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The child must die of the signal itself; a handler that cleaned up and then exited normally
  // would hide the reason from the parent.
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(dir.Names(), kOut) << "no temporary and no empty folder left";
  EXPECT_EQ(Slurp(out), "old");
}

// ---- Inputs ----

struct InputCase {
  const char* name;
  std::function<bool(const TempDir&, const std::string&)> make;  // false: skip the case
  // The largest size accepted, itself included: "abcdef" passes with 6 and is too large with 5.
  uint64_t cap;
  InputStatus status;
  // The text expected from the read, empty for every case that fails.
  std::string bytes;
};

class InputFileTable : public ::testing::TestWithParam<InputCase> {};

TEST_P(InputFileTable, OpensOnlyRegularFilesWithinTheCap) {
  const InputCase& c = GetParam();
  TempDir dir;
  const std::string in = dir / "in";
  if (!c.make(dir, in)) GTEST_SKIP() << "device nodes cannot be made or opened here";
  // A FIFO without a writer must not make this wait: a hang fails by the test's timeout.
  const InputBytes got = ReadInputFile(in, c.cap);
  EXPECT_EQ(got.status, c.status) << got.error;
  // On failure the text must be empty, so a file over the cap does not hand back its first bytes.
  EXPECT_EQ(got.text(), c.bytes);
  EXPECT_EQ(got.error.empty(), c.status == InputStatus::kOk) << got.error;
  if (!got.ok()) {
    EXPECT_NE(got.error.find(in), std::string::npos) << got.error;
  }
  const InputFile opened = OpenInput(in);
  // OpenInput takes no cap, so a file too large for the read above still opens; the other failures
  // are refused here as well.
  EXPECT_EQ(opened.ok(), c.status == InputStatus::kOk || c.status == InputStatus::kTooLarge);
}

bool Regular(const TempDir&, const std::string& path) {
  // Six bytes, which the caps of 6 and 5 below rely on.
  Put(path, "abcdef");
  return true;
}

// An empty file fits even a cap of 0. A directory, a FIFO without a writer and a device report
// kMissing, just like a path with nothing there, while a link to a regular file is followed. A
// false from the make step skips the case, which matters for the device node.
INSTANTIATE_TEST_SUITE_P(
    Cases, InputFileTable,
    ::testing::Values(
        InputCase{"Regular", Regular, 100, InputStatus::kOk, "abcdef"},
        InputCase{"RegularExactlyAtTheCap", Regular, 6, InputStatus::kOk, "abcdef"},
        InputCase{"RegularOverTheCap", Regular, 5, InputStatus::kTooLarge, ""},
        InputCase{"Empty", [](const TempDir&, const std::string& p) { return Put(p, ""), true; }, 0,
                  InputStatus::kOk, ""},
        InputCase{"Missing", [](const TempDir&, const std::string&) { return true; }, 100,
                  InputStatus::kMissing, ""},
        InputCase{"Directory",
                  [](const TempDir&, const std::string& p) { return fs::create_directory(p); }, 100,
                  InputStatus::kMissing, ""},
        InputCase{
            "FifoWithoutWriter",
            [](const TempDir&, const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; },
            100, InputStatus::kMissing, ""},
        InputCase{"ZeroDevice",
                  [](const TempDir&, const std::string& p) { return MakeCharDevice(p, 5); }, 100,
                  InputStatus::kMissing, ""},
        InputCase{"SymlinkToRegular",
                  [](const TempDir& d, const std::string& p) {
                    Regular(d, d / "target");
                    fs::create_symlink("target", p);
                    return true;
                  },
                  100, InputStatus::kOk, "abcdef"}),
    [](const ::testing::TestParamInfo<InputCase>& info) { return std::string(info.param.name); });

TEST(SameFile, DeviceAndInodeDecide) {
  TempDir dir;
  Put(dir / "a", "x");
  // The same text as "a", so a comparison of contents would wrongly call them one file.
  Put(dir / "b", "x");
  // A hard link shares the inode, and the soft link and the "/./" path lead to it, so all three
  // are the same file as "a".
  fs::create_hard_link(dir / "a", dir / "hard");
  fs::create_symlink("a", dir / "soft");
  EXPECT_TRUE(SameFile(dir / "a", dir / "hard"));
  EXPECT_TRUE(SameFile(dir / "a", dir / "soft"));
  EXPECT_TRUE(SameFile(dir / "a", dir.path() + "/./a"));
  EXPECT_FALSE(SameFile(dir / "a", dir / "b"));
  EXPECT_FALSE(SameFile(dir / "a", dir / "missing"));
  // A path with nothing there has no inode to compare, so it does not match even itself.
  EXPECT_FALSE(SameFile(dir / "missing", dir / "missing"));
}

// ---- Folders ----

TEST(MadeDirectories, RemovesOnlyWhatItMadeAndWhatStayedEmpty) {
  TempDir dir;
  fs::create_directory(dir / "existing");
  {
    MadeDirectories folders;
    // Makes a, b and c below a folder that was already there, so three folders are this object's
    // to remove.
    ASSERT_EQ(folders.Ensure(dir / "existing/a/b/c"), "");
    // Folder a exists by now, so only x is new.
    ASSERT_EQ(folders.Ensure(dir / "existing/a/x"), "");
    // The file keeps b from being removed, and with it the parent a; c and x stayed empty and go.
    Put(dir / "existing/a/b/file", "x");
  }
  EXPECT_TRUE(fs::is_directory(dir / "existing/a/b")) << "holds a file";
  EXPECT_FALSE(fs::exists(dir / "existing/a/b/c"));
  EXPECT_FALSE(fs::exists(dir / "existing/a/x"));
  {
    MadeDirectories folders;
    // Both levels are new. A folder can only be removed once it is empty, so "one" has to go
    // before "empty".
    ASSERT_EQ(folders.Ensure(dir / "empty/one"), "");
  }
  EXPECT_FALSE(fs::exists(dir / "empty"));
  EXPECT_TRUE(fs::is_directory(dir / "existing")) << "was there before";
}

TEST(MadeDirectories, KeptFoldersStay) {
  TempDir dir;
  {
    MadeDirectories folders;
    ASSERT_EQ(folders.Ensure(dir / "a/b"), "");
    // Has to come before the object goes out of scope, since its destructor does the removing.
    folders.Keep();
  }
  EXPECT_TRUE(fs::is_directory(dir / "a/b"));
}

TEST(MadeDirectories, FileInTheWayIsAnError) {
  TempDir dir;
  Put(dir / "file", "x");
  MadeDirectories folders;
  // A regular file stands where a folder is needed. Ensure must report that and leave the file and
  // its text alone.
  const std::string error = folders.Ensure(dir / "file/sub");
  EXPECT_NE(error.find("in the way"), std::string::npos) << error;
  EXPECT_EQ(Slurp(dir / "file"), "x");
}

}  // namespace
}  // namespace velm
