// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "io/file_io.h"

namespace velm {

// ---- Inputs ----

InputFile OpenInput(const std::string& path) {
  InputFile input;
  // Fills in the failure fields and moves input out, so each use must be a return. errorNumber
  // stays 0 for a refusal that has no errno, such as a FIFO.
  const auto fail = [&](InputStatus status, const std::string& reason, int errorNumber = 0) {
    input.status = status;
    input.errorNumber = errorNumber;
    input.fd.Reset();
    input.reason = reason;
    input.error = "cannot read " + path + ": " + reason;
    return std::move(input);
  };
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) {
    // Saved at once, since later calls may overwrite errno.
    const int error = errno;
    // ENXIO is what opening a socket gives on Linux, so it counts as missing like the other files
    // that are not regular.
    const bool missing = error == ENOENT || error == ENOTDIR || error == ENXIO;
    return fail(missing ? InputStatus::kMissing : InputStatus::kUnreadable, ErrorText(error),
                error);
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    const int error = errno;
    return fail(InputStatus::kUnreadable, ErrorText(error), error);
  }
  // A directory opens without error for reading, so it has to be caught here; EISDIR is supplied
  // by hand because no call failed.
  if (S_ISDIR(info.st_mode)) return fail(InputStatus::kMissing, "it is a directory", EISDIR);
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
  // Checked before the buffer is allocated, so a file already over the cap costs no memory.
  if (input.size > maxBytes) return tooLarge();
  try {
    // One byte more than the cap shows a file that grew while it was read.
    result.bytes.resize(static_cast<std::size_t>(input.size) + 1);
    std::size_t got = 0;
    while (true) {
      // A file of steady size never fills the buffer: 100 bytes go into 101, and the next read
      // returns 0. A full buffer means the file grew. With a cap of 1000 it then goes from 101 to
      // min(1001, 4247) = 1001 bytes, and filling those proves the file too large.
      if (got == result.bytes.size()) {
        if (got > maxBytes) return tooLarge();
        result.bytes.resize(std::min<uint64_t>(maxBytes + 1, got + got / 2 + 4096));
      }
      const ssize_t n =
          ::read(input.fd.get(), result.bytes.data() + got, result.bytes.size() - got);
      // A signal interrupted the read before any byte came, so it is simply tried again.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        result.status = InputStatus::kUnreadable;
        result.reason = ErrorText(errno);
        result.error = "cannot read " + path + ": " + result.reason;
        result.bytes = {};
        return result;
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got > maxBytes) return tooLarge();
    // Drops the spare room; a file that shrank while it was read yields the shorter content as
    // kOk.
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

}  // namespace velm
