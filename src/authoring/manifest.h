// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pack manifest: a text file that names a scenario's script, palettes, images and sounds.
// The format is documented in `velm pack --help` (ManifestHelp()).

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/scenario_writer.h"

namespace velm {

// A manifest lists at most some 1,500 files: far less than this.
inline constexpr std::size_t kMaxManifestBytes = std::size_t{4} << 20;

std::string_view ManifestHelp();

// A colour of three 4-bit components, as a palette holds it.
struct Colour4 {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  friend bool operator==(const Colour4&, const Colour4&) = default;
};

// "#RGB" (4-bit components) or "#RRGGBB" (8-bit components, each 0xN0 or 0xNN).
std::optional<Colour4> ParseColour(std::string_view text);
// An 8-bit component as 4 bits: 0xN0 (what the display shows) and 0xNN (the usual
// widening) both give N; any other value has no exact 4-bit form.
std::optional<uint8_t> Component4(uint8_t value);
std::string ColourText(uint8_t red, uint8_t green, uint8_t blue);  // "#RRGGBB"

enum class SoundCoding { Adpcm, Pcm };

// "entry FILE" on a palette, image or sound line: the entry's bytes as a scenario file stored
// them (written by `velm extract --manifest`). They are written again as they are while the
// asset still holds what they hold, so that an unedited round trip is byte-identical.
struct PaletteSpec {
  int line = 0;
  std::string name;
  std::array<Colour4, 16> colours{};
  std::filesystem::path fromPng;  // when set, the colours come from this PNG's palette
  std::filesystem::path entry;
};

struct ImageSpec {
  int line = 0;
  std::filesystem::path path;
  std::optional<std::size_t> palette;  // index into Manifest::palettes
  std::optional<Colour4> transparent;
  int32_t x = 0;  // "at X,Y": where the picture's top left lies when drawn at offset 0
  int32_t y = 0;
  std::filesystem::path entry;
};

struct SoundSpec {
  int line = 0;
  std::filesystem::path path;
  SoundCoding coding = SoundCoding::Adpcm;
  std::optional<uint8_t> type;  // "type N": the entry's type byte, when not the coding's own
  std::filesystem::path entry;
};

struct Manifest {
  std::string name;  // how messages name the manifest file
  uint16_t tickRate = 0;
  std::filesystem::path script;
  int scriptLine = 0;
  bool rawScript = false;  // "script FILE raw": the whole script text, header included
  std::optional<ContainerLayout> layout;
  std::vector<PaletteSpec> palettes;
  std::vector<ImageSpec> images;
  std::vector<SoundSpec> sounds;
};

// A manifest that does not parse; the message begins with "NAME:LINE: ".
class ManifestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Paths are taken relative to `baseDir`. `name` is used in messages.
Manifest ParseManifest(std::string_view text, const std::string& name,
                       const std::filesystem::path& baseDir);
Manifest ReadManifest(const std::filesystem::path& path);

}  // namespace velm
