// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// File descriptors: one that closes itself, and the loop that writes a buffer through one.

#include <cstdint>
#include <span>
#include <string>

namespace velm {

// A file descriptor that closes itself.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int Release();
  // Closes the descriptor; returns close()'s result (0 when there was none).
  int Reset();

 private:
  int fd_ = -1;
};

// Writes all of `bytes`, going on after interrupted and partial writes. Returns 0, or the
// errno of the write that failed (EIO for one that wrote nothing).
int WriteAll(int fd, std::span<const uint8_t> bytes);

// strerror's text for an errno value.
std::string ErrorText(int error);

}  // namespace velm
