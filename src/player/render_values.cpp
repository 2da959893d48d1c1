// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/render_values.h"

#include <array>
#include <charconv>
#include <string>

namespace velm {

// Turns the text of render parameters into checked values: whole numbers, seconds, key holds and
// client sizes. Key holds and sizes are cut at their separators and ParseUnsigned reads each
// number; seconds have their own digit reader because of the fraction. Text that does not fit
// throws UsageError, so a caller gets a usable value or none. ParseUnsigned reads into 64 bits, so
// 4294967296 is refused against max rather than wrapped; a sign, a space or trailing text is
// refused as well.
uint32_t ParseUnsigned(std::string_view text, std::string_view what, uint32_t max) {
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > max) {
    throw UsageError(std::string(what) + " must be a whole number from 0 to " +
                     std::to_string(max) + ", not '" + std::string(text) + "'");
  }
  return static_cast<uint32_t>(value);
}

uint32_t ParseSecondsAsMs(std::string_view text) {
  constexpr uint32_t kMaxSeconds = 4'000'000;  // keeps every virtual millisecond in 32 bits
  const auto dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction =
      dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  // An empty part counts as 0, so ".5" and "7" pass; "." and "2." are refused by the other
  // conditions below.
  const auto digits = [](std::string_view part, uint64_t& value) {
    value = 0;
    if (part.empty()) return true;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    return ec == std::errc() && end == part.data() + part.size();
  };
  uint64_t seconds = 0;
  uint64_t ms = 0;
  const bool valid = !(whole.empty() && fraction.empty()) && fraction.size() <= 3 &&
                     (dot == std::string_view::npos || !fraction.empty()) &&
                     digits(whole, seconds) && digits(fraction, ms);
  // Scales the fraction to thousandths by its length: "2.5" reads 5 and is multiplied twice to
  // 500, giving 2500 ms; "2.05" also reads 5 but is multiplied once to 50, giving 2050 ms.
  for (std::size_t i = fraction.size(); i < 3; ++i) ms *= 10;
  if (!valid || seconds > kMaxSeconds) {
    throw UsageError(
        "--seconds must be a number of seconds from 0 to " + std::to_string(kMaxSeconds) +
        ".999, with at most three decimals (such as 2.5), not '" + std::string(text) + "'");
  }
  return static_cast<uint32_t>(seconds * 1000 + ms);
}

KeyHoldSpec ParseKeyHold(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, Key>, 3> kNames = {
      {{"space", Key::Space}, {"enter", Key::Enter}, {"escape", Key::Escape}}};
  const auto colon = text.find(':');
  // The dash is looked for from the colon on: in "space:100-250" they stand at 5 and 9, so FROM is
  // "100" and TO is "250".
  const auto dash = text.find('-', colon == std::string_view::npos ? 0 : colon);
  if (colon == std::string_view::npos || dash == std::string_view::npos) {
    throw UsageError("--key needs NAME:FROM-TO, not '" + std::string(text) + "'");
  }
  const std::string_view name = text.substr(0, colon);
  KeyHoldSpec spec;
  bool known = false;
  for (const auto& [keyName, key] : kNames) {
    if (keyName == name) {
      spec.key = key;
      known = true;
    }
  }
  if (!known) {
    throw UsageError("unknown key '" + std::string(name) + "' (keys: space, enter, escape)");
  }
  spec.from = ParseUnsigned(text.substr(colon + 1, dash - colon - 1), "--key FROM", UINT32_MAX);
  spec.to = ParseUnsigned(text.substr(dash + 1), "--key TO", UINT32_MAX);
  // Equal times pass; only a TO below FROM is refused.
  if (spec.to < spec.from) throw UsageError("--key " + std::string(text) + ": TO lies before FROM");
  return spec;
}

ClientSize ParseSize(std::string_view text) {
  const auto x = text.find('x');
  if (x == std::string_view::npos) {
    throw UsageError("a size is WIDTHxHEIGHT, not '" + std::string(text) + "'");
  }
  constexpr uint32_t kMaxSide = 4096;  // a surface and its frame copy stay within 128 MB
  const uint32_t width = ParseUnsigned(text.substr(0, x), "the width", kMaxSide);
  // A second x stays in this part, so "640x480x2" fails here on "480x2".
  const uint32_t height = ParseUnsigned(text.substr(x + 1), "the height", kMaxSide);
  // ParseUnsigned has only an upper limit and lets 0 through.
  if (width == 0 || height == 0) throw UsageError("a size needs a width and height of at least 1");
  return {static_cast<int32_t>(width), static_cast<int32_t>(height)};
}

}  // namespace velm
