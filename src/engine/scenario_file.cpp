// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/scenario_file.h"

#include <array>

namespace velm {

// Reads a scenario through one owned byte source; the integer and byte readers all go through
// Read, which gives 0 while no source is open.
bool ScenarioFile::Open(std::unique_ptr<ByteSource> source) {
  source_ = std::move(source);
  return source_ != nullptr;
}

std::size_t ScenarioFile::Read(std::span<uint8_t> out) {
  return source_ && !out.empty() ? source_->Read(out) : 0;
}

uint64_t ScenarioFile::Skip(uint64_t n) { return source_ ? source_->Skip(n) : 0; }

uint16_t ScenarioFile::ReadU16() {
  std::array<uint8_t, 2> b{};
  Read(b);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t ScenarioFile::ReadU32() {
  std::array<uint8_t, 4> b{};
  Read(b);
  // Each byte is widened before its shift, since 128 or more shifted by 24 would not fit a signed
  // int.
  return uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
}

bool ScenarioFile::ReadByte(uint8_t& out) {
  std::array<uint8_t, 1> b{};
  if (Read(b) != 1) return false;
  out = b[0];
  return true;
}

}  // namespace velm
