// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/json_text.h"

#include <cstdint>

namespace velm {
namespace {

// The length of the valid UTF-8 sequence at the start of `s` (shortest form, no surrogates,
// at most U+10FFFF), or 0 when its first byte does not begin one.
std::size_t ValidSequenceLength(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(s[i]); };
  const uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  uint8_t low = 0x80;  // the range of the second byte (Unicode's table of well-formed forms)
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

void MakeStringsValid(nlohmann::ordered_json& value) {
  if (value.is_string()) {
    auto& text = value.get_ref<std::string&>();
    text = JsonText(text);
  } else if (value.is_array()) {
    for (auto& item : value) MakeStringsValid(item);
  } else if (value.is_object()) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (auto& [key, item] : value.items()) {
      MakeStringsValid(item);
      object[JsonText(key)] = std::move(item);
    }
    value = std::move(object);
  }
}

}  // namespace

std::string JsonText(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    if (const std::size_t length = ValidSequenceLength(bytes); length > 0) {
      text.append(bytes.substr(0, length));
      bytes.remove_prefix(length);
      continue;
    }
    const auto byte = static_cast<uint8_t>(bytes.front());
    text += static_cast<char>(0xC0 | (byte >> 6));
    text += static_cast<char>(0x80 | (byte & 0x3F));
    bytes.remove_prefix(1);
  }
  return text;
}

std::string DumpJson(const nlohmann::ordered_json& value, int indent) {
  nlohmann::ordered_json valid = value;
  MakeStringsValid(valid);
  return valid.dump(indent);
}

}  // namespace velm
