// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the engine's loader reads a scenario from: bytes that are read in order, with their
// number known from the start, so that a reader can ask how many are left before it
// allocates anything for them. A source in memory, or a regular file opened as OpenInput
// opens it; a front end may give the loader a source of its own.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace velm {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to out.size() bytes; returns how many came (fewer only at the end).
  virtual std::size_t Read(std::span<uint8_t> out) = 0;
  // Moves forward up to n bytes, at most to the end; returns how many were passed.
  virtual uint64_t Skip(uint64_t n) = 0;
  // Bytes between the position and the end.
  virtual uint64_t Remaining() const = 0;
};

// Bytes already in memory (a scenario that came through a pipe, or from the browser).
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::size_t Read(std::span<uint8_t> out) override;
  uint64_t Skip(uint64_t n) override;
  uint64_t Remaining() const override { return bytes_.size() - position_; }

 private:
  std::vector<uint8_t> bytes_;
  std::size_t position_ = 0;
};

// An existing regular file, opened without waiting (see OpenInput) and read through a
// buffer; nullptr when there is none (directories, FIFOs and devices included) or it cannot
// be opened.
std::unique_ptr<ByteSource> OpenFileSource(const std::string& path);

}  // namespace velm
