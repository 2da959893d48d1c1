// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A scenario open for reading, from a byte source (io/byte_source.h). Its size is known when
// it opens, so readers can ask how many bytes it can still supply before they allocate
// anything for them.

#include <cstdint>
#include <memory>
#include <span>

#include "io/byte_source.h"

namespace velm {

class ScenarioFile {
 public:
  ScenarioFile() = default;

  // Reads from `source`; false when there is none (the file did not open).
  bool Open(std::unique_ptr<ByteSource> source);
  void Close() { source_.reset(); }
  bool IsOpen() const { return source_ != nullptr; }

  // Reads up to out.size() bytes; returns how many came (fewer only at the end of the file).
  std::size_t Read(std::span<uint8_t> out);
  // Moves forward up to n bytes; returns how many were passed.
  uint64_t Skip(uint64_t n);
  // Bytes between the position and the end of the file.
  uint64_t Remaining() const { return source_ ? source_->Remaining() : 0; }

  // Little-endian integers; the bytes missing at the end of the file read as 0.
  uint16_t ReadU16();
  uint32_t ReadU32();
  // One byte, or false at the end of the file.
  bool ReadByte(uint8_t& out);

 private:
  std::unique_ptr<ByteSource> source_;
};

}  // namespace velm
