// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/unique_fd.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velm {

// Hands a descriptor from one owner to the next so that it is closed once, and pushes a buffer
// through write() until it is all out or an error ends it.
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
  // Given up even when close() fails, since the number may already belong to another file.
  fd_ = -1;
  return result;
}

int WriteAll(int fd, std::span<const uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

std::string ErrorText(int error) { return std::strerror(error); }

}  // namespace velm
