// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/file_io.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace velm {

// ---- The paths a signal handler removes ----
//
// Fixed slots with the path copied in, so that the handler reads no memory that its owner
// may free meanwhile, and calls nothing but unlink, rmdir and the signal functions.
namespace {

enum SlotState : int { kFree = 0, kFilling = 1, kTemporary = 2, kFolder = 3 };

}  // namespace

struct CleanupSlot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};

namespace {

// Blocks of slots in a list that only grows, so that the handler can walk it at any time.
struct CleanupBlock {
  std::array<CleanupSlot, 64> slots;
  std::atomic<CleanupBlock*> next{nullptr};
};
CleanupBlock firstCleanupBlock;

// Returns the slot, or nullptr when the path is too long or no memory is left for a slot (the
// path is then only not removed on a signal; everything else works).
CleanupSlot* RegisterForCleanup(const std::string& path, SlotState kind) {
  if (path.size() >= PATH_MAX) return nullptr;
  for (CleanupBlock* block = &firstCleanupBlock; block != nullptr;) {
    for (CleanupSlot& slot : block->slots) {
      int expected = kFree;
      if (slot.state.compare_exchange_strong(expected, kFilling)) {
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.state.store(kind);
        return &slot;
      }
    }
    CleanupBlock* next = block->next.load();
    if (next == nullptr) {
      auto* fresh = new (std::nothrow) CleanupBlock;
      if (fresh == nullptr) return nullptr;
      if (!block->next.compare_exchange_strong(next, fresh)) delete fresh;  // another came first
      next = block->next.load();
    }
    block = next;
  }
  return nullptr;
}

void Unregister(CleanupSlot*& slot) {
  if (slot != nullptr) slot->state.store(kFree);
  slot = nullptr;
}

template <typename Visit>
void ForEachCleanupSlot(Visit visit) {
  for (CleanupBlock* block = &firstCleanupBlock; block != nullptr; block = block->next.load()) {
    for (CleanupSlot& slot : block->slots) visit(slot);
  }
}

extern "C" void RemoveTemporariesAndRaise(int signal) {
  ForEachCleanupSlot([](CleanupSlot& slot) {
    if (slot.state.load() == kTemporary) ::unlink(slot.path);
  });
  // Folders inside folders: repeat while some went, so that children go before parents.
  for (bool removed = true; removed;) {
    removed = false;
    ForEachCleanupSlot([&](CleanupSlot& slot) {
      if (slot.state.load() == kFolder && ::rmdir(slot.path) == 0) {
        slot.state.store(kFree);
        removed = true;
      }
    });
  }
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

std::string Describe(int error) { return std::strerror(error); }

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t CurrentUmask() {
  // Read once: umask() can only be read by setting it, which must not race other threads.
  static const mode_t mask = [] {
    const mode_t m = ::umask(022);
    ::umask(m);
    return m;
  }();
  return mask;
}

bool WriteAll(int fd, std::span<const uint8_t> bytes, int& error) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      return false;
    }
    if (n == 0) {
      error = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// What a path leads to after its symlinks are followed.
struct Resolved {
  std::string path;  // the final, non-link path
  bool exists = false;
  struct stat info {};
  int error = 0;  // ELOOP, or an lstat/readlink failure other than ENOENT
};

Resolved FollowLinks(const std::string& path) {
  Resolved r;
  r.path = path;
  for (int hops = 0; hops < 40; ++hops) {
    if (::lstat(r.path.c_str(), &r.info) != 0) {
      if (errno != ENOENT) r.error = errno;
      return r;
    }
    if (!S_ISLNK(r.info.st_mode)) {
      r.exists = true;
      return r;
    }
    std::string link(PATH_MAX, '\0');
    const ssize_t n = ::readlink(r.path.c_str(), link.data(), link.size());
    if (n < 0) {
      r.error = errno;
      return r;
    }
    link.resize(static_cast<std::size_t>(n));
    r.path = link.starts_with('/') ? link : DirectoryOf(r.path) + "/" + link;
  }
  r.error = ELOOP;
  return r;
}

}  // namespace

// ---- UniqueFd ----

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    Reset();
    fd_ = other.Release();
  }
  return *this;
}

int UniqueFd::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

int UniqueFd::Reset() {
  if (fd_ < 0) return 0;
  const int result = ::close(fd_);
  fd_ = -1;
  return result;
}

// ---- Inputs ----

InputFile OpenInput(const std::string& path) {
  InputFile input;
  const auto fail = [&](InputStatus status, const std::string& reason) {
    input.status = status;
    input.fd.Reset();
    input.reason = reason;
    input.error = "cannot read " + path + ": " + reason;
    return std::move(input);
  };
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) {
    const int error = errno;
    const bool missing = error == ENOENT || error == ENOTDIR || error == ENXIO;
    return fail(missing ? InputStatus::kMissing : InputStatus::kUnreadable, Describe(error));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(InputStatus::kUnreadable, Describe(errno));
  if (S_ISDIR(info.st_mode)) return fail(InputStatus::kMissing, "it is a directory");
  if (!S_ISREG(info.st_mode)) return fail(InputStatus::kMissing, "it is not a regular file");
  // Regular files never block; reads after this are ordinary blocking reads.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  input.status = InputStatus::kOk;
  input.fd = std::move(fd);
  input.size = static_cast<uint64_t>(info.st_size);
  return input;
}

InputBytes ReadInputFile(const std::string& path, uint64_t maxBytes) {
  InputBytes result;
  InputFile input = OpenInput(path);
  if (!input.ok()) {
    result.status = input.status;
    result.reason = std::move(input.reason);
    result.error = std::move(input.error);
    return result;
  }
  const auto tooLarge = [&] {
    result.status = InputStatus::kTooLarge;
    result.bytes = {};
    result.reason = "larger than " + std::to_string(maxBytes) + " bytes";
    result.error = "cannot read " + path + ": " + result.reason;
    return std::move(result);
  };
  if (input.size > maxBytes) return tooLarge();
  try {
    // One byte more than the cap shows a file that grew while it was read.
    result.bytes.resize(static_cast<std::size_t>(input.size) + 1);
    std::size_t got = 0;
    while (true) {
      if (got == result.bytes.size()) {
        if (got > maxBytes) return tooLarge();
        result.bytes.resize(std::min<uint64_t>(maxBytes + 1, got + got / 2 + 4096));
      }
      const ssize_t n =
          ::read(input.fd.get(), result.bytes.data() + got, result.bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        result.status = InputStatus::kUnreadable;
        result.reason = Describe(errno);
        result.error = "cannot read " + path + ": " + result.reason;
        result.bytes = {};
        return result;
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got > maxBytes) return tooLarge();
    result.bytes.resize(got);
  } catch (const std::bad_alloc&) {
    result.status = InputStatus::kNoMemory;
    result.bytes = {};
    result.reason = "not enough memory";
    result.error = "cannot read " + path + ": " + result.reason;
    return result;
  }
  result.status = InputStatus::kOk;
  return result;
}

// ---- Outputs ----

OutputFile::OutputFile(OutputFile&& other) noexcept { *this = std::move(other); }

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this == &other) return *this;
  Abandon();
  fd_ = std::move(other.fd_);
  path_ = std::move(other.path_);
  target_ = std::move(other.target_);
  temp_ = std::move(other.temp_);
  signalSlot_ = other.signalSlot_;
  writesThrough_ = other.writesThrough_;
  other.signalSlot_ = nullptr;
  finished_ = other.finished_;
  other.finished_ = false;
  other.temp_.clear();
  other.writesThrough_ = false;
  return *this;
}

std::string OutputFile::Fail(std::string_view reason) {
  std::string message = "cannot write " + path_ + ": " + std::string(reason);
  Abandon();
  return message;
}

std::string OutputFile::FailErrno(int error) { return Fail(Describe(error)); }

namespace {

// Why an output cannot go to the resolved path, or an empty string. Opening finds the rest.
std::string RefusedOutput(const Resolved& resolved) {
  if (resolved.error != 0) return Describe(resolved.error);
  if (!resolved.exists) return {};
  const mode_t type = resolved.info.st_mode & S_IFMT;
  if (type == S_IFDIR) return "it is a directory";
  if (type == S_IFBLK) return "it is a block device";
  // A file we may not write is not replaced either, though its folder would allow it.
  if (::access(resolved.path.c_str(), W_OK) != 0) return Describe(errno);
  return {};
}

}  // namespace

std::string CheckOutput(const std::string& path) {
  if (path.empty()) return "cannot write: no file name";
  const Resolved resolved = FollowLinks(path);
  std::string reason = RefusedOutput(resolved);
  if (reason.empty() && (!resolved.exists || S_ISREG(resolved.info.st_mode))) {
    // The temporary goes beside the file.
    const std::string dir = DirectoryOf(resolved.path);
    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      reason = "no directory " + dir;
    } else if (::access(dir.c_str(), W_OK | X_OK) != 0) {
      reason = "directory " + dir + " is not writable";
    }
  }
  return reason.empty() ? std::string() : "cannot write " + path + ": " + reason;
}

std::string OutputFile::Open(const std::string& path) {
  Abandon();
  path_ = path;
  if (path.empty()) return Fail("no file name");
  const Resolved resolved = FollowLinks(path);
  if (std::string reason = RefusedOutput(resolved); !reason.empty()) return Fail(reason);
  target_ = resolved.path;
  const mode_t type = resolved.info.st_mode & S_IFMT;

  if (resolved.exists && type != S_IFREG) {
    // A device, FIFO or socket: written as it is. O_NONBLOCK makes a FIFO without a reader
    // fail at once (ENXIO) instead of waiting for one.
    UniqueFd fd(::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) {
      const int error = errno;
      if (error == ENXIO && type == S_IFIFO) return Fail("no process reads the FIFO");
      return FailErrno(error);
    }
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    fd_ = std::move(fd);
    writesThrough_ = true;
    return {};
  }

  std::string temp = DirectoryOf(target_) + "/." + BaseName(target_) + ".tmp-XXXXXX";
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd.valid()) return FailErrno(errno);
  temp_ = std::move(temp);
  signalSlot_ = RegisterForCleanup(temp_, kTemporary);
  fd_ = std::move(fd);
  // mkostemp makes the file private: give it the mode of the file it replaces, or the mode a
  // newly created file would have.
  if (resolved.exists) {
    ::fchmod(fd_.get(), resolved.info.st_mode & 07777);
    if (::geteuid() == 0) {
      [[maybe_unused]] const int ignored =
          ::fchown(fd_.get(), resolved.info.st_uid, resolved.info.st_gid);
    }
  } else {
    ::fchmod(fd_.get(), 0666 & ~CurrentUmask());
  }
  return {};
}

std::string OutputFile::Write(std::span<const uint8_t> bytes) {
  if (!fd_.valid()) return "cannot write " + path_ + ": the file is not open";
  int error = 0;
  if (!WriteAll(fd_.get(), bytes, error)) return FailErrno(error);
  return {};
}

std::string OutputFile::Write(std::string_view text) {
  return Write({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

std::string OutputFile::Finish() {
  if (finished_) return {};
  if (!fd_.valid()) return "cannot write " + path_ + ": the file is not open";
  if (fd_.Reset() != 0) return FailErrno(errno);
  finished_ = true;
  return {};
}

std::string OutputFile::Commit() {
  if (std::string error = Finish(); !error.empty()) return error;
  finished_ = false;
  if (writesThrough_) {
    writesThrough_ = false;
    return {};
  }
  // Out of the signal list first: after the rename its path names the finished file.
  Unregister(signalSlot_);
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp_.c_str());
    temp_.clear();
    return FailErrno(error);
  }
  temp_.clear();
  return {};
}

void OutputFile::Abandon() {
  fd_.Reset();
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
  Unregister(signalSlot_);
  writesThrough_ = false;
  finished_ = false;
}

std::string WriteOutputFile(const std::string& path, std::span<const uint8_t> bytes) {
  OutputFile file;
  std::string error = file.Open(path);
  if (error.empty()) error = file.Write(bytes);
  if (error.empty()) error = file.Commit();
  return error;
}

std::string WriteOutputFile(const std::string& path, std::string_view text) {
  return WriteOutputFile(path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

// ---- Outputs committed together ----

PendingOutputs::~PendingOutputs() { AbandonAll(); }

std::string PendingOutputs::Add(OutputFile&& file) {
  if (std::string error = file.Finish(); !error.empty()) return error;
  try {
    files_.push_back(std::move(file));
  } catch (const std::bad_alloc&) {
    file.Abandon();
    return "cannot write " + file.path() + ": not enough memory";
  }
  return {};
}

std::string PendingOutputs::Write(const std::string& path, std::span<const uint8_t> bytes) {
  OutputFile file;
  std::string error = file.Open(path);
  if (error.empty()) error = file.Write(bytes);
  if (error.empty()) error = Add(std::move(file));
  return error;
}

std::string PendingOutputs::Write(const std::string& path, std::string_view text) {
  return Write(path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

std::string PendingOutputs::CommitAll() {
  std::string error;
  for (OutputFile& file : files_) {
    if (error.empty()) {
      error = file.Commit();
    } else {
      file.Abandon();
    }
  }
  files_.clear();
  return error;
}

void PendingOutputs::AbandonAll() {
  for (OutputFile& file : files_) file.Abandon();
  files_.clear();
}

// ---- Same file ----

std::optional<FileIdentity> IdentifyFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino};
}

bool SameFile(const std::string& a, const std::string& b) {
  const std::optional<FileIdentity> first = IdentifyFile(a);
  return first && first == IdentifyFile(b);
}

// ---- Folders ----

MadeDirectories::~MadeDirectories() {
  if (!keep_) RemoveEmpty();
  for (Made& made : made_) Unregister(made.signalSlot);
}

std::string MadeDirectories::Ensure(const std::string& path) {
  if (path.empty()) return "cannot create directory: no name";
  // Each prefix that ends before a slash, then the whole path.
  std::vector<std::string> prefixes;
  for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    prefixes.push_back(path.substr(0, at));
  }
  prefixes.push_back(path);
  for (const std::string& prefix : prefixes) {
    if (::mkdir(prefix.c_str(), 0777) == 0) {
      made_.push_back({prefix, RegisterForCleanup(prefix, kFolder)});
      continue;
    }
    const int error = errno;
    struct stat info {};
    if (::stat(prefix.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    if (error == EEXIST) {
      return "cannot create directory " + path + ": " + prefix + " is in the way, not a folder";
    }
    return "cannot create directory " + path + ": " + Describe(error);
  }
  return {};
}

void MadeDirectories::Keep() {
  keep_ = true;
  for (Made& made : made_) Unregister(made.signalSlot);
}

void MadeDirectories::RemoveEmpty() {
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
    Unregister(it->signalSlot);
    ::rmdir(it->path.c_str());  // fails, as it should, when something is inside
  }
  made_.clear();
}

// ---- Signals ----

void RemoveTemporariesOnSignals() {
  struct sigaction action {};
  action.sa_handler = RemoveTemporariesAndRaise;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction previous {};
    // A signal ignored by whoever started us (nohup) stays ignored.
    if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
}

}  // namespace velm
