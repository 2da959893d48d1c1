// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writes scenario files: the script text with its header, an AK5 section of palettes and
// images, and a PKN section of sounds.

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velm {

inline constexpr uint8_t kAdpcmSoundType = 1;
inline constexpr uint8_t kPcmSoundType = 0;
inline constexpr uint8_t kImageEntryType = 1;
// The clock rates a header can hold, in hundredths of a tick per second.
inline constexpr uint16_t kMinTickRate = 1000;
inline constexpr uint16_t kMaxTickRate = 60099;

struct ScenarioSound {
  uint8_t type = kAdpcmSoundType;
  std::vector<uint8_t> data;
};

// "layout ..." lines of a manifest: how a scenario file framed its parts, so that they are
// written the same way again.
struct ContainerLayout {
  struct Section {
    std::string letters;  // "AK5" or "PKN"
    uint32_t sizeField = 0;
    std::vector<uint8_t> head;  // the 40 bytes from the signature on
    // The entries in stored order: 'p', 'i' or 's' and the number within its kind.
    std::vector<std::pair<char, std::size_t>> entries;
  };
  std::vector<uint8_t> signature;             // the file's first 8 bytes
  std::optional<uint16_t> scriptLengthField;  // when it is not the script's length
  std::vector<Section> sections;
  std::vector<uint8_t> trailing;
  // "layout header-as-written": the script's header has lines that end in a lone LF or CR,
  // as the file it came from had them, and is to be written so though it reads otherwise.
  bool headerAsWritten = false;
};

using StoredBytes = std::optional<std::vector<uint8_t>>;

struct ScenarioContent {
  uint16_t tickRate = 6000;                       // hundredths of a tick per second
  std::string body;                               // the script body; line ends become CR LF
  std::vector<std::array<uint8_t, 48>> palettes;  // 16 triples red, green, blue of 0..15
  std::vector<std::vector<uint8_t>> images;       // stored image streams
  std::vector<ScenarioSound> sounds;

  // Kept as a file stored them (an unedited round trip): the whole script text, written as it
  // is; entries from their type byte on, in place of the encoded ones (each list empty or as
  // long as its kind's); the framing.
  std::optional<std::string> rawScript;
  std::vector<StoredBytes> paletteEntries;
  std::vector<StoredBytes> imageEntries;
  std::vector<StoredBytes> soundEntries;
  std::optional<ContainerLayout> layout;
};

// Content that no scenario file can hold (too long a script or image, a bad clock rate).
class ScenarioWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The header's clock rate as text that the loader reads back as exactly `tickRate`.
std::string ClockRateText(uint16_t tickRate);

// Lone LF and lone CR become CR LF; CR LF stays.
std::string WithCrLf(std::string_view text);

// The line ends (CR LF, lone LF or lone CR, each one) in the first `offset` bytes of `text`.
std::size_t LineEndsBefore(std::string_view text, std::size_t offset);
// The first of the first `lines` lines of `text` that ends in a lone LF or a lone CR: its
// number from 1 (0 when all of them end in CR LF) and that end, '\n' or '\r'.
struct LoneLineEnd {
  int line = 0;
  char end = 0;
};
LoneLineEnd FirstLoneLineEnd(std::string_view text, std::size_t lines);

// The whole script text: magic, header numbers, section list, body.
std::string ComposeScriptText(const ScenarioContent& content);

// The bytes of the scenario file.
std::vector<uint8_t> WriteScenario(const ScenarioContent& content);

}  // namespace velm
