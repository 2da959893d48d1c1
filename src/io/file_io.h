// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Files as every program here opens and writes them (POSIX, no toolkit).
//
// Inputs — OpenInput, ReadInputFile:
//   Opened with O_NONBLOCK, so that a FIFO without a writer cannot stall the open, then checked
//   with fstat: only a regular file is an input. A directory, FIFO, device node or socket is
//   reported as InputStatus::kMissing, as a path that does not exist is. Reads stop at a cap
//   the caller gives (the largest size its format allows), so no input exhausts memory.
//
// Outputs — OutputFile, WriteOutputFile:
//   - a regular file or a missing path: the bytes go to a temporary file beside it, which
//     Commit() renames over the path; until then the path keeps what it held. The temporary is
//     removed on any failure, on destruction without Commit(), and on SIGINT/SIGTERM once
//     RemoveTemporariesOnSignals() (io/signal_cleanup.h) has run. A replaced file keeps its
//     permission bits.
//   - a symbolic link: followed (also through chains); its final target is treated as above,
//     so the link stays and the file it names is replaced.
//   - a character device, FIFO or socket: opened for writing as it is and written through;
//     never truncated, renamed over or removed. A FIFO without a reader is an error at once.
//   - a directory, a block device, or a file this process may not write: refused.
//   Nothing that existed before is ever removed.
//
// Groups — PendingOutputs: outputs renamed into place together at the end, or none of them.
//
// Folders — MadeDirectories: creates the missing folders of a path and, unless kept, removes
// again those it made that stayed empty (also on SIGINT/SIGTERM).
//
// Every function that can fail returns an empty string on success, otherwise a message of the
// form "cannot write PATH: reason" / "cannot read PATH: reason".

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/unique_fd.h"

namespace velm {

struct CleanupSlot;  // a path that the signal handler removes

// ---- Inputs ----

enum class InputStatus {
  kOk,
  kMissing,     // no such path, or not a regular file (directory, FIFO, device, socket)
  kUnreadable,  // it exists but cannot be opened or read (permissions, I/O error)
  kTooLarge,    // larger than the cap
  kNoMemory,    // the bytes could not be held
};

struct InputFile {
  InputStatus status = InputStatus::kMissing;
  UniqueFd fd;         // open for reading, blocking, when status is kOk
  uint64_t size = 0;   // the file's size when it opened
  std::string error;   // "cannot read PATH: REASON"; empty when status is kOk
  std::string reason;  // the REASON alone
  // What refused the file: the errno of the open or fstat that failed, EISDIR for a
  // directory; 0 when it opened or is some other kind of file.
  int errorNumber = 0;

  bool ok() const { return status == InputStatus::kOk; }
};

// Opens a regular file for reading.
InputFile OpenInput(const std::string& path);

struct InputBytes {
  InputStatus status = InputStatus::kMissing;
  std::vector<uint8_t> bytes;
  std::string error;   // "cannot read PATH: REASON"; empty when status is kOk
  std::string reason;  // the REASON alone

  bool ok() const { return status == InputStatus::kOk; }
  std::string_view text() const {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
  }
};

// Reads a whole regular file of at most maxBytes bytes. A larger one (also one that grows
// while it is read) is kTooLarge, found by reading at most one byte more than the cap.
InputBytes ReadInputFile(const std::string& path, uint64_t maxBytes);

// ---- Outputs ----

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { Abandon(); }
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Prepares `path` for writing as the header describes. Abandons what was open before.
  std::string Open(const std::string& path);
  std::string Write(std::span<const uint8_t> bytes);
  std::string Write(std::string_view text);
  // Closes the file and checks that all of it was written, but leaves the temporary for a
  // later Commit() (outputs renamed together: PendingOutputs).
  std::string Finish();
  // Completes the output: renames the temporary into place, or closes the written-through
  // file. The first failure of Write, Finish or Commit also abandons the output.
  std::string Commit();
  // Gives up: removes the temporary (a written-through file is only closed).
  void Abandon();

  bool isOpen() const { return fd_.valid(); }
  // The descriptor, for libraries that write through one themselves. It is seekable unless
  // writesThrough() (a device may be seekable too, a FIFO is not).
  int fd() const { return fd_.get(); }
  bool writesThrough() const { return writesThrough_; }
  const std::string& path() const { return path_; }

 private:
  std::string Fail(std::string_view reason);
  std::string FailErrno(int error);

  UniqueFd fd_;
  std::string path_;    // as given, for messages
  std::string target_;  // the file that Commit() replaces (after following symlinks)
  std::string temp_;    // the temporary beside target_, when not writing through
  CleanupSlot* signalSlot_ = nullptr;
  bool writesThrough_ = false;
  bool finished_ = false;
};

// Outputs that appear together or not at all: each is written and finished on its own, and
// CommitAll() renames them into place in the order they were added. Without CommitAll() (a
// command that failed part-way), the destructor removes every temporary. Not thread-safe.
class PendingOutputs {
 public:
  PendingOutputs() = default;
  ~PendingOutputs();
  PendingOutputs(const PendingOutputs&) = delete;
  PendingOutputs& operator=(const PendingOutputs&) = delete;

  // Finishes the file and keeps it for CommitAll(); on failure the file is abandoned.
  std::string Add(OutputFile&& file);
  // Open, Write and Add in one call.
  std::string Write(const std::string& path, std::span<const uint8_t> bytes);
  std::string Write(const std::string& path, std::string_view text);
  // Renames all; after the first failure the rest are abandoned (those renamed stay).
  std::string CommitAll();
  void AbandonAll();
  std::size_t size() const { return files_.size(); }

 private:
  std::vector<OutputFile> files_;
};

// Whether OutputFile::Open would accept `path` and could place a file there, checked without
// creating or opening anything; for checks before long work. Empty when it would.
std::string CheckOutput(const std::string& path);

// Opens, writes and commits in one call.
std::string WriteOutputFile(const std::string& path, std::span<const uint8_t> bytes);
std::string WriteOutputFile(const std::string& path, std::string_view text);

// ---- Same file ----

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The file a path names, following symlinks; nullopt when there is none.
std::optional<FileIdentity> IdentifyFile(const std::string& path);
// Whether two paths name the same existing file (same device and inode).
bool SameFile(const std::string& a, const std::string& b);

// ---- Folders ----

class MadeDirectories {
 public:
  MadeDirectories() = default;
  // Removes, deepest first, the folders it made that are empty, unless Keep() was called.
  ~MadeDirectories();
  MadeDirectories(const MadeDirectories&) = delete;
  MadeDirectories& operator=(const MadeDirectories&) = delete;

  // Creates the folder and its missing parents, remembering those it made. A path that
  // exists but is no folder (after symlinks) is an error.
  std::string Ensure(const std::string& path);
  // The work succeeded: leave the folders, empty or not.
  void Keep();
  // Removes now the folders made so far that are empty (also done by the destructor).
  void RemoveEmpty();

 private:
  struct Made {
    std::string path;
    CleanupSlot* signalSlot = nullptr;
  };
  std::vector<Made> made_;  // parents before children
  bool keep_ = false;
};

}  // namespace velm
