// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Names and texts arrive as bytes, often in an 8-bit code page; where UTF-8 is wanted (JSON,
// the settings file) each byte either starts a well-formed sequence or is written otherwise.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velm {

// The length of the well-formed UTF-8 sequence at the start of `s` (Unicode's table of
// well-formed forms: no overlong forms, no surrogates, nothing above U+10FFFF), or 0.
constexpr std::size_t Utf8SequenceLength(std::string_view s) {
  if (s.empty()) return 0;
  const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(s[i]); };
  const uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  uint8_t low = 0x80;  // the range of the second byte
  uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace velm
