// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/json_text.h"

#include <cstdint>

#include "io/utf8.h"

namespace velm {
namespace {

// Makes a JSON value safe to serialise by passing its strings and keys through JsonText, recursing
// into arrays and objects. Objects are rebuilt in order, since a key cannot be altered in place;
// if two keys become the same text, the later value stays.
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
    if (const std::size_t length = Utf8SequenceLength(bytes); length > 0) {
      text.append(bytes.substr(0, length));
      bytes.remove_prefix(length);
      continue;
    }
    const auto byte = static_cast<uint8_t>(bytes.front());
    // Two-byte UTF-8 for U+0080 to U+00FF: byte 0xE9 becomes 0xC3 0xA9.
    text += static_cast<char>(0xC0 | (byte >> 6));
    text += static_cast<char>(0x80 | (byte & 0x3F));
    bytes.remove_prefix(1);
  }
  return text;
}

std::string DumpJson(const nlohmann::ordered_json& value, int indent) {
  // Works on a copy, as the caller's value is const; dump() throws on invalid UTF-8.
  nlohmann::ordered_json valid = value;
  MakeStringsValid(valid);
  return valid.dump(indent);
}

}  // namespace velm
