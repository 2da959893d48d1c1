// SPDX-License-Identifier: GPL-3.0-or-later
#include "authoring/scenario_writer.h"

#include <algorithm>
#include <limits>
#include <span>

#include "engine/qrx_layout.h"

namespace velm {
namespace {

constexpr std::size_t kMaxScriptBytes = std::numeric_limits<uint16_t>::max();
constexpr std::size_t kMaxImageBytes = std::numeric_limits<uint16_t>::max();

void PutSizeField(std::vector<uint8_t>& out, std::size_t at, uint32_t size) {
  for (std::size_t i = 0; i < qrx::kSectionSizeBytes; ++i) {
    out[at + i] = static_cast<uint8_t>(size >> (8 * i));
  }
}

void FinishSection(std::vector<uint8_t>& out, std::size_t at) {
  const uint64_t size = out.size() - at - qrx::kSectionSizeBytes;
  if (size > std::numeric_limits<uint32_t>::max()) {
    throw ScenarioWriteError("a section of " + std::to_string(size) +
                             " bytes is more than a 32-bit size field holds");
  }
  PutSizeField(out, at, static_cast<uint32_t>(size));
}

std::vector<uint8_t> PaletteEntry(const std::array<uint8_t, qrx::kPalettePayload>& palette) {
  std::vector<uint8_t> entry = qrx::EntryHead(qrx::Section::kGraphics, qrx::kPaletteType, 0);
  for (const uint8_t component : palette) entry.push_back(component & 0x0F);
  return entry;
}

std::vector<uint8_t> ImageEntry(const std::vector<uint8_t>& stored, std::size_t index) {
  if (stored.size() > kMaxImageBytes) {
    throw ScenarioWriteError("image " + std::to_string(index) + " is " +
                             std::to_string(stored.size()) +
                             " bytes as a stream; an image entry holds at most 65535");
  }
  std::vector<uint8_t> entry =
      qrx::EntryHead(qrx::Section::kGraphics, kImageEntryType, stored.size());
  entry.insert(entry.end(), stored.begin(), stored.end());
  return entry;
}

// Appends entry n of a kind: as stored when the content keeps it, else encoded. Returns
// whether it was kept. A sound's data is appended straight, never copied on the way.
bool AppendEntry(std::vector<uint8_t>& out, const ScenarioContent& content, char kind,
                 std::size_t n) {
  const std::vector<StoredBytes>& stored = kind == 'p'   ? content.paletteEntries
                                           : kind == 'i' ? content.imageEntries
                                                         : content.soundEntries;
  if (n < stored.size() && stored[n].has_value()) {
    out.insert(out.end(), stored[n]->begin(), stored[n]->end());
    return true;
  }
  if (kind == 's') {
    const ScenarioSound& sound = content.sounds.at(n);
    const std::vector<uint8_t> head =
        qrx::EntryHead(qrx::Section::kSound, sound.type, sound.data.size());
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), sound.data.begin(), sound.data.end());
    return false;
  }
  const std::vector<uint8_t> entry =
      kind == 'p' ? PaletteEntry(content.palettes.at(n)) : ImageEntry(content.images.at(n), n);
  out.insert(out.end(), entry.begin(), entry.end());
  return false;
}

// About the bytes the file takes, so that its buffer is had at once (a long sound would
// otherwise be moved as the buffer grows, and held twice meanwhile).
std::size_t SizeEstimate(const ScenarioContent& content, std::size_t scriptBytes) {
  constexpr std::size_t kHeadRoom = 256;  // section heads and entry heads, more than enough
  std::size_t size =
      scriptBytes + 2 * kHeadRoom + (content.layout ? content.layout->trailing.size() : 0);
  for (const StoredBytes& entry : content.soundEntries) size += entry ? entry->size() : 0;
  for (const StoredBytes& entry : content.imageEntries) size += entry ? entry->size() : 0;
  for (const ScenarioSound& sound : content.sounds) size += sound.data.size() + kHeadRoom;
  for (const std::vector<uint8_t>& image : content.images) size += image.size() + kHeadRoom;
  return size + content.palettes.size() * kHeadRoom;
}

std::size_t CountOf(const ScenarioContent& content, char kind) {
  return kind == 'p'   ? content.palettes.size()
         : kind == 'i' ? content.images.size()
                       : content.sounds.size();
}

// Appends a section: its size field (`sizeField` when every entry was kept as stored, else
// the exact size), its head and the entries.
void PutSection(std::vector<uint8_t>& out, std::span<const uint8_t> head,
                std::optional<uint32_t> sizeField, const ScenarioContent& content,
                const std::vector<std::pair<char, std::size_t>>& entries) {
  const std::size_t at = out.size();
  out.insert(out.end(), qrx::kSectionSizeBytes, 0);
  out.insert(out.end(), head.begin(), head.end());
  bool allKept = true;
  for (const auto& [kind, n] : entries) {
    allKept = AppendEntry(out, content, kind, n) && allKept;
  }
  FinishSection(out, at);
  if (sizeField && allKept) PutSizeField(out, at, *sizeField);
}

std::vector<std::pair<char, std::size_t>> AllOf(const ScenarioContent& content,
                                                std::string_view kinds) {
  std::vector<std::pair<char, std::size_t>> entries;
  for (const char kind : kinds) {
    for (std::size_t n = 0; n < CountOf(content, kind); ++n) entries.emplace_back(kind, n);
  }
  return entries;
}

// The sections as the layout lists them. Entries the layout does not name (added since) go
// at the end of the last section of their kind, or into a section of their own.
void PutLaidOutSections(std::vector<uint8_t>& out, const ScenarioContent& content,
                        const ContainerLayout& layout) {
  std::vector<ContainerLayout::Section> sections = layout.sections;
  for (const char kind : {'p', 'i', 's'}) {
    std::vector<bool> named(CountOf(content, kind), false);
    for (auto& section : sections) {
      std::erase_if(section.entries, [&](const auto& e) {
        return e.first == kind && e.second >= named.size();  // removed since
      });
      for (const auto& [k, n] : section.entries) {
        if (k == kind) named[n] = true;
      }
    }
    const qrx::Section section = kind == 's' ? qrx::Section::kSound : qrx::Section::kGraphics;
    const std::string letters(qrx::LettersOf(section));
    ContainerLayout::Section* last = nullptr;
    for (auto& section : sections) {
      if (section.letters == letters) last = &section;
    }
    for (std::size_t n = 0; n < named.size(); ++n) {
      if (named[n]) continue;
      if (last == nullptr) {
        sections.push_back({letters, 0, qrx::DefaultHead(section), {}});
        last = &sections.back();
      }
      last->entries.emplace_back(kind, n);
    }
  }
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const bool unchanged =
        i < layout.sections.size() && layout.sections[i].entries == sections[i].entries;
    PutSection(out, sections[i].head,
               unchanged ? std::optional(sections[i].sizeField) : std::nullopt, content,
               sections[i].entries);
  }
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

namespace {

// Where the line end at `i` ends, or `i` when there is none there; `lone` tells whether it
// is a lone LF or CR.
std::size_t PastLineEnd(std::string_view text, std::size_t i, bool& lone) {
  if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
    lone = false;
    return i + 2;
  }
  lone = text[i] == '\r' || text[i] == '\n';
  return lone ? i + 1 : i;
}

}  // namespace

std::size_t LineEndsBefore(std::string_view text, std::size_t offset) {
  std::size_t ends = 0;
  for (std::size_t i = 0; i < std::min(offset, text.size());) {
    bool lone = false;
    const std::size_t next = PastLineEnd(text, i, lone);
    if (next == i) {
      ++i;
    } else {
      ++ends;
      i = next;
    }
  }
  return ends;
}

LoneLineEnd FirstLoneLineEnd(std::string_view text, std::size_t lines) {
  std::size_t line = 1;
  for (std::size_t i = 0; i < text.size() && line <= lines;) {
    bool lone = false;
    const std::size_t next = PastLineEnd(text, i, lone);
    if (next == i) {
      ++i;
      continue;
    }
    if (lone) return {static_cast<int>(line), text[i]};
    ++line;
    i = next;
  }
  return {};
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
  const std::string script = content.rawScript ? *content.rawScript : ComposeScriptText(content);
  if (script.size() > kMaxScriptBytes) {
    throw ScenarioWriteError("the script text is " + std::to_string(script.size()) +
                             " bytes; a scenario holds at most 65535");
  }
  std::vector<uint8_t> out(qrx::kSignature.begin(), qrx::kSignature.end());
  if (content.layout && content.layout->signature.size() == qrx::kSignatureBytes) {
    out = content.layout->signature;
  }
  out.reserve(SizeEstimate(content, script.size()));
  qrx::PutLittleEndian(out,
                       content.layout && content.layout->scriptLengthField
                           ? *content.layout->scriptLengthField
                           : script.size(),
                       qrx::kScriptLengthBytes);
  out.insert(out.end(), script.begin(), script.end());
  if (content.layout) {
    PutLaidOutSections(out, content, *content.layout);
    out.insert(out.end(), content.layout->trailing.begin(), content.layout->trailing.end());
    return out;
  }
  if (HasGraphics(content)) {
    PutSection(out, qrx::DefaultHead(qrx::Section::kGraphics), std::nullopt, content,
               AllOf(content, "pi"));
  }
  if (!content.sounds.empty()) {
    PutSection(out, qrx::DefaultHead(qrx::Section::kSound), std::nullopt, content,
               AllOf(content, "s"));
  }
  return out;
}

}  // namespace velm
