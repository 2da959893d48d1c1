// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "io/file_io.h"
#include "io/signal_cleanup.h"

namespace velm {

namespace {

// Writes outputs so that a regular file keeps its old content until the new one is complete. Open
// follows links to the real target and makes a temporary beside it, Write fills it, Finish closes
// it and Commit renames it over the target. Devices and FIFOs are opened directly instead, so
// their bytes go out at once. A failed write, close or rename also removes the temporary; success
// is an empty string, failure the message. PendingOutputs holds finished files until CommitAll
// renames them one after another.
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

// What a path leads to after its symlinks are followed.
struct Resolved {
  std::string path;  // the final, non-link path
  bool exists = false;
  struct stat info {};
  int error = 0;  // ELOOP, or an lstat/readlink failure other than ENOENT
};

// Links are followed by hand so that the later rename replaces the file and not the link. A
// missing end is no error: exists stays false and path names the file to create.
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
    // A relative link counts from the folder of the link itself: a/b leading to x gives a/x.
    r.path = link.starts_with('/') ? link : DirectoryOf(r.path) + "/" + link;
  }
  r.error = ELOOP;
  return r;
}

}  // namespace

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
  // A moved-from string may keep its text, and a name left here would make the other object's
  // Abandon unlink the file that this one now owns.
  other.temp_.clear();
  other.writesThrough_ = false;
  return *this;
}

// The output is given up along with the message, so it can be neither written further nor
// committed.
std::string OutputFile::Fail(std::string_view reason) {
  std::string message = "cannot write " + path_ + ": " + std::string(reason);
  Abandon();
  return message;
}

std::string OutputFile::FailErrno(int error) { return Fail(ErrorText(error)); }

namespace {

// Why an output cannot go to the resolved path, or an empty string. Opening finds the rest.
std::string RefusedOutput(const Resolved& resolved) {
  if (resolved.error != 0) return ErrorText(resolved.error);
  if (!resolved.exists) return {};
  const mode_t type = resolved.info.st_mode & S_IFMT;
  if (type == S_IFDIR) return "it is a directory";
  if (type == S_IFBLK) return "it is a block device";
  // A file we may not write is not replaced either, though its folder would allow it.
  if (::access(resolved.path.c_str(), W_OK) != 0) return ErrorText(errno);
  return {};
}

}  // namespace

// Tells beforehand what would stop Open, without opening or creating anything. Things may change
// in between, so Open makes its own checks.
std::string CheckOutput(const std::string& path) {
  if (path.empty()) return "cannot write: no file name";
  const Resolved resolved = FollowLinks(path);
  std::string reason = RefusedOutput(resolved);
  // An existing device or FIFO is written in place and needs nothing from its folder.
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
  // Has a meaning only when resolved.exists is true, which the condition below tests first.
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
    // Blocking again for the writes: with O_NONBLOCK left on, a full FIFO would give EAGAIN, which
    // WriteAll returns as a failure.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    fd_ = std::move(fd);
    writesThrough_ = true;
    return {};
  }

  // out/a.gif gets out/.a.gif.tmp-XXXXXX, whose Xs mkostemp fills in place. A rename cannot cross
  // file systems, hence the same folder.
  std::string temp = DirectoryOf(target_) + "/." + BaseName(target_) + ".tmp-XXXXXX";
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd.valid()) return FailErrno(errno);
  temp_ = std::move(temp);
  signalSlot_ = RegisterForCleanup(temp_, CleanupKind::kTemporary);
  fd_ = std::move(fd);
  // mkostemp makes the file private: give it the mode of the file it replaces, or the mode a
  // newly created file would have.
  if (resolved.exists) {
    ::fchmod(fd_.get(), resolved.info.st_mode & 07777);
    // Giving a file to another user needs privilege, so only root tries it. If it fails, the
    // output simply keeps the owner it was made with.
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
  if (const int error = WriteAll(fd_.get(), bytes); error != 0) return FailErrno(error);
  return {};
}

std::string OutputFile::Write(std::string_view text) {
  return Write({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

std::string OutputFile::Finish() {
  // Finishing twice is harmless: Add finishes a file, and Commit comes here again.
  if (finished_) return {};
  if (!fd_.valid()) return "cannot write " + path_ + ": the file is not open";
  // close() can report a write that failed late, so it has to succeed before the rename.
  if (fd_.Reset() != 0) return FailErrno(errno);
  finished_ = true;
  return {};
}

std::string OutputFile::Commit() {
  if (std::string error = Finish(); !error.empty()) return error;
  // With fd_ closed and this false again, a second Commit returns the "not open" error.
  finished_ = false;
  if (writesThrough_) {
    writesThrough_ = false;
    return {};
  }
  // Out of the signal list first: after the rename its path names the finished file.
  Unregister(signalSlot_);
  // The name changes over in one step, so a reader finds either the old file or the new one.
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp_.c_str());
    temp_.clear();
    return FailErrno(error);
  }
  temp_.clear();
  return {};
}

// May be called repeatedly. path_ stays, since messages still need it, and bytes already sent to a
// device or FIFO are not taken back.
void OutputFile::Abandon() {
  fd_.Reset();
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
  // After the unlink, so that a signal arriving earlier still finds the temporary on the list.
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
  // Closing now frees the descriptor while the file waits, and brings out write errors before
  // CommitAll replaces the first target.
  if (std::string error = file.Finish(); !error.empty()) return error;
  try {
    files_.push_back(std::move(file));
  } catch (const std::bad_alloc&) {
    // push_back gets its memory before it moves anything, so the file is still whole here and
    // path() still names it.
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
    // The first failure ends the renames. If the second of three files fails, the first is already
    // replaced, and the third keeps its old content.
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
  // Without the test of first, two missing files would compare equal as two empty optionals.
  return first && first == IdentifyFile(b);
}

}  // namespace velm
