// SPDX-License-Identifier: GPL-3.0-or-later
#include "scenario_generator.h"

#include <bit>
#include <random>
#include <string>
#include <vector>

namespace velm::test {
namespace {

class Dice {
 public:
  explicit Dice(uint32_t seed) : engine_(seed) {}
  // A number from 0 to n - 1.
  uint32_t Below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(engine_); }
  bool OneIn(uint32_t n) { return Below(n) == 0; }
  uint8_t Byte() { return static_cast<uint8_t>(Below(256)); }
  Bytes Bytes_(std::size_t n) {
    Bytes bytes(n);
    for (uint8_t& b : bytes) b = Byte();
    return bytes;
  }

 private:
  std::mt19937 engine_;
};

constexpr uint32_t kRingGroups = 262'144 / 8;
constexpr uint32_t kLastRowFirstGroup = 261'760 / 8;  // row 409, the ring's partial row

void PutPlaneSets(Dice& dice, Bytes& out, uint8_t code, std::size_t sets) {
  const int planes = std::popcount(static_cast<unsigned>(code >> 4));
  for (std::size_t i = 0; i < sets * static_cast<std::size_t>(planes); ++i)
    out.push_back(dice.Byte());
}

// A skip of `groups` groups of 8 pixels (less than 32,768).
void PutSkip(Bytes& out, uint32_t groups) {
  out.push_back(static_cast<uint8_t>((groups >> 8) << 1));
  out.push_back(static_cast<uint8_t>(groups & 0xFF));
}

// One stream code of any kind but End.
void PutCode(Dice& dice, Bytes& out) {
  const auto mask = static_cast<uint8_t>(dice.Below(16) << 4);
  switch (dice.Below(8)) {
    case 0: PutSkip(out, dice.OneIn(4) ? dice.Below(kRingGroups) : dice.Below(200)); break;
    case 1: out.push_back(static_cast<uint8_t>(dice.Below(64) << 2 | 1)); break;  // repeat
    case 2:
    case 3:
      out.push_back(mask | 3);  // group
      PutPlaneSets(dice, out, mask | 3, 1);
      break;
    case 4:
      out.push_back(mask | 11);  // pair
      PutPlaneSets(dice, out, mask | 11, 2);
      break;
    case 5: {
      const uint8_t count = static_cast<uint8_t>(dice.Below(6));
      out.push_back(mask | 7);  // run of count + 2 groups
      out.push_back(count);
      PutPlaneSets(dice, out, mask | 7, count + 2u);
      break;
    }
    case 6: out.push_back(0x1F); break;  // interlace
    default:
      out.push_back(0x2F);  // wide repeat
      out.push_back(static_cast<uint8_t>(dice.Below(40)));
      break;
  }
}

Bytes RandomStream(Dice& dice) {
  Bytes stream;
  switch (dice.Below(6)) {
    case 0: return dice.Bytes_(dice.Below(24));  // any bytes: codes cut short, no End
    case 1: return {0x0F};                       // draws nothing
    case 2:  // into the ring's last row, maybe across its end into row 0
      stream = StreamDrawingAt(kLastRowFirstGroup + dice.Below(48), dice.Byte());
      break;
    default:
      for (uint32_t n = 1 + dice.Below(10); n > 0; --n) PutCode(dice, stream);
      if (!dice.OneIn(5)) stream.push_back(0x0F);
      break;
  }
  if (dice.OneIn(6)) {  // bytes after the End that no drawing reads
    const Bytes tail = dice.Bytes_(1 + dice.Below(4));
    stream.insert(stream.end(), tail.begin(), tail.end());
  }
  return stream;
}

std::array<uint8_t, 48> RandomPalette(Dice& dice) {
  std::array<uint8_t, 48> payload{};
  const bool strayBits = dice.OneIn(4);  // only the low 4 bits are colour
  for (uint8_t& b : payload) b = strayBits ? dice.Byte() : static_cast<uint8_t>(dice.Below(16));
  return payload;
}

void FillGraphics(Dice& dice, QrxSection& section) {
  const uint32_t entries = dice.OneIn(6) ? 0 : 1 + dice.Below(6);
  const bool palettesOnly = dice.OneIn(6);
  for (uint32_t i = 0; i < entries; ++i) {
    if (palettesOnly || dice.OneIn(3)) {
      const std::array<uint8_t, 48> payload = RandomPalette(dice);
      section.Palette(std::span<const uint8_t, 48>(payload));
    } else {
      // Types 2 and 4 have a longer head.
      static constexpr uint8_t kTypes[] = {1, 1, 1, 2, 3, 4};
      section.Image(kTypes[dice.Below(6)], RandomStream(dice));
    }
  }
}

void FillSounds(Dice& dice, QrxSection& section) {
  const uint32_t clips = dice.OneIn(6) ? 0 : 1 + dice.Below(4);
  for (uint32_t i = 0; i < clips; ++i) {
    static constexpr uint8_t kTypes[] = {0, 1, 0, 1, 3};
    const uint8_t type = kTypes[dice.Below(5)];
    const std::size_t length = dice.OneIn(3) ? 0 : dice.Below(3000);
    section.Sound(type, dice.Bytes_(length));
  }
}

std::string RandomBody(Dice& dice) {
  static const char* const kLines[] = {"d0", "pal0", "w5", "pcm0", "roll16000,1", "cls", ""};
  std::string body;
  for (uint32_t n = dice.Below(5); n > 0; --n) {
    body += kLines[dice.Below(7)];
    body += "\r\n";
  }
  return body + "\\";
}

}  // namespace

Bytes StreamDrawingAt(uint32_t groupOffset, uint8_t planeBits) {
  Bytes stream;
  // A skip moves at most 32,767 groups; the last row lies beyond one.
  for (uint32_t left = groupOffset; left > 0;) {
    const uint32_t step = std::min<uint32_t>(left, 0x7FFF);
    PutSkip(stream, step);
    left -= step;
  }
  for (int g = 0; g < 3; ++g) {
    stream.insert(stream.end(), {0x13, static_cast<uint8_t>(planeBits | 1)});
  }
  stream.push_back(0x0F);
  return stream;
}

QrxBuilder RandomScenario(uint32_t seed) {
  Dice dice(seed);
  const bool graphics = !dice.OneIn(5);
  const bool sounds = !dice.OneIn(4);
  const bool soundsFirst = dice.OneIn(3);
  std::vector<std::string> lines;
  if (graphics) lines.push_back("pics.AK5");
  if (sounds) lines.insert(soundsFirst ? lines.begin() : lines.end(), "snd.PKN");
  const std::string numbers =
      " 0 0 " + std::to_string(10 + dice.Below(591)) + " " + std::to_string(dice.Below(100));
  std::string script = ComposeScript(numbers, lines, RandomBody(dice));
  if (dice.OneIn(20)) {
    // Line ends in LF alone, which the loader does not read as a header's: it then finds no
    // sections and no body.
    for (std::size_t at = script.find("\r\n"); at != std::string::npos;
         at = script.find("\r\n", at)) {
      script.erase(at, 1);
    }
  }
  QrxBuilder builder(script);
  if (dice.OneIn(5)) {
    const Bytes signature = {'Q', 'R', 'X', 0, dice.Byte(), dice.Byte(), 0, dice.Byte()};
    builder.Signature(signature);
  }
  QrxSection* last = nullptr;
  if (sounds && soundsFirst) FillSounds(dice, *(last = &builder.AddPKN()));
  if (graphics) FillGraphics(dice, *(last = &builder.AddAK5()));
  if (sounds && !soundsFirst) FillSounds(dice, *(last = &builder.AddPKN()));
  if (dice.OneIn(4)) {
    builder.Trailing(dice.Bytes_(1 + dice.Below(8)));
  } else if (last && dice.OneIn(4)) {
    // A size field larger than the section, with nothing after it to read.
    last->Size(last->ExactSize() + 1 + dice.Below(5000));
  }
  return builder;
}

}  // namespace velm::test
