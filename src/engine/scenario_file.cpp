// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/scenario_file.h"

#include <stdio.h>

#include <algorithm>
#include <array>

#include "engine/file_io.h"

namespace velm {

namespace {
constexpr std::size_t kBufferBytes = 64 * 1024;
}

bool ScenarioFile::Open(const std::string& path) {
  Close();
  InputFile input = OpenInput(path);
  if (!input.ok()) return false;
  std::FILE* f = ::fdopen(input.fd.get(), "rb");
  if (f == nullptr) return false;
  input.fd.Release();
  std::setvbuf(f, nullptr, _IOFBF, kBufferBytes);
  file_.reset(f);
  size_ = input.size;
  position_ = 0;
  return true;
}

void ScenarioFile::OpenBytes(std::vector<uint8_t> bytes) {
  Close();
  bytes_ = std::move(bytes);
  inMemory_ = true;
  size_ = bytes_.size();
}

void ScenarioFile::Close() {
  file_.reset();
  bytes_ = {};
  inMemory_ = false;
  size_ = 0;
  position_ = 0;
}

std::size_t ScenarioFile::Read(std::span<uint8_t> out) {
  if (inMemory_) {
    const auto got = static_cast<std::size_t>(std::min<uint64_t>(out.size(), Remaining()));
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), got, out.begin());
    position_ += got;
    return got;
  }
  if (!file_ || out.empty()) return 0;
  const std::size_t got = std::fread(out.data(), 1, out.size(), file_.get());
  position_ += got;
  // A file that shrank while open: its end is where reading stopped.
  if (got < out.size()) size_ = position_;
  return got;
}

uint64_t ScenarioFile::Skip(uint64_t n) {
  if (!IsOpen()) return 0;
  const uint64_t step = std::min(n, Remaining());
  if (step == 0) return 0;
  if (inMemory_) {
    position_ += step;
    return step;
  }
  if (::fseeko(file_.get(), static_cast<off_t>(step), SEEK_CUR) != 0) return 0;
  position_ += step;
  return step;
}

uint16_t ScenarioFile::ReadU16() {
  std::array<uint8_t, 2> b{};
  Read(b);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t ScenarioFile::ReadU32() {
  std::array<uint8_t, 4> b{};
  Read(b);
  return uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
}

bool ScenarioFile::ReadByte(uint8_t& out) {
  std::array<uint8_t, 1> b{};
  if (Read(b) != 1) return false;
  out = b[0];
  return true;
}

}  // namespace velm
