#include "authoring/scenario_writer.h"

#include <limits>

namespace velm {
namespace {

constexpr std::size_t kContainerHead = 40;
constexpr std::size_t kMaxScriptBytes = std::numeric_limits<uint16_t>::max();
constexpr std::size_t kMaxImageBytes = std::numeric_limits<uint16_t>::max();

void PutLe(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutZeros(std::vector<uint8_t>& out, std::size_t n) { out.insert(out.end(), n, 0); }

// Size field and 40-byte head; the size is filled in by FinishSection.
std::size_t BeginSection(std::vector<uint8_t>& out, std::string_view signature) {
  const std::size_t at = out.size();
  PutZeros(out, 4);
  out.insert(out.end(), signature.begin(), signature.end());
  PutZeros(out, kContainerHead - signature.size());
  return at;
}

void FinishSection(std::vector<uint8_t>& out, std::size_t at) {
  const uint64_t size = out.size() - at - 4;
  if (size > std::numeric_limits<uint32_t>::max()) {
    throw ScenarioWriteError("a section of " + std::to_string(size) +
                             " bytes is more than a 32-bit size field holds");
  }
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(size >> (8 * i));
}

void WriteGraphics(std::vector<uint8_t>& out, const ScenarioContent& content) {
  const std::size_t at = BeginSection(out, std::string_view("AK5\0", 4));
  for (const auto& palette : content.palettes) {
    out.push_back(0);
    PutZeros(out, 16);
    for (const uint8_t component : palette) out.push_back(component & 0x0F);
  }
  for (std::size_t i = 0; i < content.images.size(); ++i) {
    const std::vector<uint8_t>& stored = content.images[i];
    if (stored.size() > kMaxImageBytes) {
      throw ScenarioWriteError("image " + std::to_string(i) + " is " +
                               std::to_string(stored.size()) +
                               " bytes as a stream; an image entry holds at most 65535");
    }
    out.push_back(kImageEntryType);
    PutZeros(out, 24);
    PutLe(out, stored.size(), 2);
    out.insert(out.end(), stored.begin(), stored.end());
  }
  FinishSection(out, at);
}

void WriteSounds(std::vector<uint8_t>& out, const ScenarioContent& content) {
  const std::size_t at = BeginSection(out, std::string_view("PKN\0", 4));
  for (const ScenarioSound& sound : content.sounds) {
    out.push_back(sound.type);
    PutZeros(out, 18);
    PutLe(out, sound.data.size(), 4);
    out.insert(out.end(), sound.data.begin(), sound.data.end());
  }
  FinishSection(out, at);
}

bool HasGraphics(const ScenarioContent& content) {
  return !content.palettes.empty() || !content.images.empty();
}

}  // namespace

std::string ClockRateText(uint16_t tickRate) {
  if (tickRate < kMinTickRate || tickRate > kMaxTickRate) {
    throw ScenarioWriteError("a clock rate must lie between 10.00 and 600.99 ticks a second");
  }
  const unsigned whole = tickRate / 100;
  const unsigned hundredths = tickRate % 100;
  // The loader brings the digits after the point to two: below 10 they are multiplied by 10,
  // 10 to 99 stay. Hundredths 1 to 9 therefore need a five-digit form, which it reads as
  // (F mod 10000) div 100.
  std::string fraction;
  if (hundredths == 0) {
    fraction = "00";
  } else if (hundredths < 10) {
    fraction = std::to_string(10000 + hundredths * 100);
  } else {
    fraction = std::to_string(hundredths);
  }
  return std::to_string(whole) + "." + fraction;
}

std::string WithCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out += "\r\n";
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string ComposeScriptText(const ScenarioContent& content) {
  // The first two header numbers are not read; they hold a format version, 1.0.
  std::string text = "VELM 1 0 " + ClockRateText(content.tickRate) + "\r\n";
  text += ".\r\n";  // opening line: a lone '.' reads no number
  if (HasGraphics(content)) text += "GRAPHICS.AK5\r\n";
  if (!content.sounds.empty()) text += "SOUNDS.PKN\r\n";
  // The closing line's ".\r\n" and one more line ending in ".\r\n" end the header.
  text += ".\r\n.\r\n";
  text += WithCrLf(content.body);
  if (text.size() > kMaxScriptBytes) {
    throw ScenarioWriteError("the script text is " + std::to_string(text.size()) +
                             " bytes with its header; a scenario holds at most 65535");
  }
  return text;
}

std::vector<uint8_t> WriteScenario(const ScenarioContent& content) {
  const std::string script = ComposeScriptText(content);
  std::vector<uint8_t> out = {'Q', 'R', 'X', 0, 0, 0, 0, 0};
  PutLe(out, script.size(), 2);
  out.insert(out.end(), script.begin(), script.end());
  if (HasGraphics(content)) WriteGraphics(out, content);
  if (!content.sounds.empty()) WriteSounds(out, content);
  return out;
}

}  // namespace velm
