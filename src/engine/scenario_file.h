// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A scenario file open for reading. Its size is known when it opens, so readers can ask
// how many bytes it can still supply before they allocate anything for them.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace velm {

class ScenarioFile {
 public:
  ScenarioFile() = default;

  // Opens an existing regular file without waiting (see OpenInput); false when there is none
  // (directories, FIFOs and devices included).
  bool Open(const std::string& path);
  // Reads from `bytes` instead of a file (a scenario that came through a pipe).
  void OpenBytes(std::vector<uint8_t> bytes);
  void Close();
  bool IsOpen() const { return file_ != nullptr || inMemory_; }

  // Reads up to out.size() bytes; returns how many came (fewer only at the end of the file).
  std::size_t Read(std::span<uint8_t> out);
  // Moves forward up to n bytes; returns how many were passed.
  uint64_t Skip(uint64_t n);
  // Bytes between the position and the end of the file.
  uint64_t Remaining() const { return size_ - position_; }
  uint64_t position() const { return position_; }
  uint64_t size() const { return size_; }

  // Little-endian integers; the bytes missing at the end of the file read as 0.
  uint16_t ReadU16();
  uint32_t ReadU32();
  // One byte, or false at the end of the file.
  bool ReadByte(uint8_t& out);

 private:
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> file_;
  std::vector<uint8_t> bytes_;
  bool inMemory_ = false;
  uint64_t size_ = 0;
  uint64_t position_ = 0;
};

}  // namespace velm
