// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers shared by the graphics tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "graphics/page.h"

namespace velm::test {

// A page's bytes inside a larger buffer, with guard bytes on both sides, so that a write
// outside the 262,400 bytes shows even without a sanitizer.
class GuardedPage {
 public:
  static constexpr std::size_t kGuard = 4096;
  static constexpr uint8_t kGuardByte = 0xA5;

  GuardedPage() : buffer_(kPageBytes + 2 * kGuard, kGuardByte) { Zero(); }

  void Zero() { std::fill(bits_.begin(), bits_.end(), uint8_t{0}); }

  PageBytes bits() { return bits_; }
  uint8_t& operator[](std::size_t i) { return bits_[i]; }
  bool GuardsIntact() const {
    for (std::size_t i = 0; i < kGuard; ++i) {
      if (buffer_[i] != kGuardByte || buffer_[kGuard + kPageBytes + i] != kGuardByte) return false;
    }
    return true;
  }

 private:
  std::vector<uint8_t> buffer_;
  PageBytes bits_{buffer_.data() + kGuard, kPageBytes};
};

// Fills bytes with a fixed pseudo-random pattern, so that any displacement shows.
inline void FillPattern(std::span<uint8_t> bytes, uint32_t seed = 1) {
  std::mt19937 random(seed);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
}

inline std::size_t At(int32_t row, int32_t column) {
  return static_cast<std::size_t>(row) * kPageWidth + static_cast<std::size_t>(column);
}

}  // namespace velm::test
