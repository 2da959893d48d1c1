#pragma once
// Writes scenario files: the script text with its header, an AK5 section of palettes and
// images, and a PKN section of sounds.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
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

struct ScenarioContent {
  uint16_t tickRate = 6000;                       // hundredths of a tick per second
  std::string body;                               // the script body; line ends become CR LF
  std::vector<std::array<uint8_t, 48>> palettes;  // 16 triples red, green, blue of 0..15
  std::vector<std::vector<uint8_t>> images;       // stored image streams
  std::vector<ScenarioSound> sounds;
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

// The whole script text: magic, header numbers, section list, body.
std::string ComposeScriptText(const ScenarioContent& content);

// The bytes of the scenario file.
std::vector<uint8_t> WriteScenario(const ScenarioContent& content);

}  // namespace velm
