// SPDX-License-Identifier: GPL-3.0-or-later
// Loading a scenario file: signatures, script text and header, the AK5 and PKN sections.

#include <algorithm>
#include <array>
#include <limits>
#include <new>
#include <string_view>

#include "engine/commands.h"
#include "engine/qrx_layout.h"
#include "engine/scenario_file.h"

namespace velm {

namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;

bool SameLetters(std::span<const uint8_t> bytes, std::string_view letters) {
  return bytes.size() >= letters.size() &&
         std::equal(letters.begin(), letters.end(), bytes.begin(),
                    [](char l, uint8_t b) { return static_cast<uint8_t>(l) == b; });
}

// The hundredths of the clock rate, brought to two digits. 32-bit wrapping arithmetic.
int32_t TwoDigitHundredths(int32_t f) {
  if (f < 10) return static_cast<int32_t>(static_cast<uint32_t>(f) * 10u);
  if (f < 100) return f;
  if (f < 1000) return f / 10;
  return (f % 10000) / 100;
}

uint16_t TickRateFrom(int32_t whole, int32_t hundredths) {
  whole = std::clamp(whole, 10, 600);
  return static_cast<uint16_t>(static_cast<uint32_t>(whole) * 100u +
                               static_cast<uint32_t>(TwoDigitHundredths(hundredths)));
}

// Walks the script header. Every scan stops at the end of the text.
class HeaderWalk {
 public:
  explicit HeaderWalk(CScenarioEngine& engine) : e_(engine) {}

  bool AtEnd() const { return !e_.InText(); }
  bool OnDot() const { return e_.InText() && e_.Peek() == '.'; }

  bool BeginsLine(uint32_t pos) const {
    return pos >= 2 && e_.ByteAt(pos - 2) == kCr && e_.ByteAt(pos - 1) == kLf;
  }
  void ToLineStart() {
    while (e_.InText() && !BeginsLine(Fields(e_).cursor)) ++Fields(e_).cursor;
  }
  void ToDotOpeningLine() {
    while (e_.InText() && !(e_.Peek() == '.' && BeginsLine(Fields(e_).cursor))) ++Fields(e_).cursor;
  }
  void ToDot() {
    while (e_.InText() && e_.Peek() != '.') ++Fields(e_).cursor;
  }
  // Just after the next '.' CR LF, at least one byte on.
  void PastDotLineEnd() {
    if (e_.InText()) ++Fields(e_).cursor;
    while (e_.InText() && !DotLineEndBefore(Fields(e_).cursor)) ++Fields(e_).cursor;
  }

 private:
  bool DotLineEndBefore(uint32_t pos) const {
    return pos >= 3 && e_.ByteAt(pos - 3) == '.' && e_.ByteAt(pos - 2) == kCr &&
           e_.ByteAt(pos - 1) == kLf;
  }

  CScenarioEngine& e_;
};

enum class SectionKind { None, AK5, PKN };

// What a section line names: the three letters after its '.' at `dot`.
SectionKind ExtensionAfterDot(const CScenarioEngine& e, uint32_t dot) {
  const std::array<uint8_t, 3> ext = {e.ByteAt(dot + 1), e.ByteAt(dot + 2), e.ByteAt(dot + 3)};
  if (SameLetters(ext, "AK5") || SameLetters(ext, "ak5")) return SectionKind::AK5;
  if (SameLetters(ext, "PKN") || SameLetters(ext, "pkn")) return SectionKind::PKN;
  return SectionKind::None;
}

// Reads exactly n bytes into buffer; false (with the file at its end) when fewer came.
bool ReadExactly(ScenarioFile& file, std::vector<uint8_t>& buffer, uint64_t n) {
  if (n > file.Remaining()) {
    file.Skip(file.Remaining());
    return false;
  }
  buffer.resize(static_cast<std::size_t>(n));
  return file.Read(buffer) == n;
}

// The file ended inside an entry: the entry is dropped and the container ends there.
int AtEndOfFile(ScenarioFile& file) {
  file.Skip(file.Remaining());
  return 1;
}

bool SkipExactly(ScenarioFile& file, uint64_t n) { return file.Skip(n) == n; }

// Reads the container's signature and head.
bool ReadContainerHead(ScenarioFile& file, qrx::Section section) {
  std::array<uint8_t, qrx::kSectionSignatureBytes> signature{};
  const std::size_t got = file.Read(signature);
  if (!qrx::IsSectionSignature(section, std::span(signature).first(got))) return false;
  file.Skip(qrx::kSectionHead - signature.size());
  return true;
}

}  // namespace

int CScenarioEngine::Load(const std::string& path) {
  return LoadGuarded([&](ScenarioFile& file) { return file.Open(OpenFileSource(path)); });
}

int CScenarioEngine::LoadBytes(std::vector<uint8_t> bytes) {
  return LoadGuarded([&](ScenarioFile& file) {
    return file.Open(std::make_unique<MemorySource>(std::move(bytes)));
  });
}

int CScenarioEngine::LoadFrom(std::unique_ptr<ByteSource> source) {
  return LoadGuarded([&](ScenarioFile& file) { return file.Open(std::move(source)); });
}

int CScenarioEngine::LoadGuarded(const std::function<bool(ScenarioFile&)>& open) {
  try {
    return LoadFile(open);
  } catch (const std::bad_alloc&) {
    // Memory for the text or an entry could not be obtained: nothing half-read stays.
    DiscardScenario();
    host_.MessageBox("Incorrect data format detected.", "Error");
    return 0;
  }
}

int CScenarioEngine::LoadFile(const std::function<bool(ScenarioFile&)>& open) {
  DiscardScenario();
  if (waveOut) Reopen(*waveOut, kFixedWaveFormat);

  ScenarioFile file;
  if (!open(file)) {
    host_.MessageBox("Specified file is not exist.", "Error");
    return 0;
  }
  std::array<uint8_t, qrx::kSignatureBytes> signature{};
  if (file.Read(signature) != signature.size() || !qrx::IsFileSignature(signature)) {
    host_.MessageBox("This is not QRX file.", "Error");
    return 0;
  }

  // A file that ends inside the script text keeps the bytes that came.
  const uint16_t declared = file.ReadU16();
  script.resize(static_cast<std::size_t>(std::min<uint64_t>(declared, file.Remaining())));
  script.resize(file.Read(script));
  scriptLength = static_cast<uint16_t>(script.size());
  cursor = 0;
  // Until the body is found, a run of what was read would end at once.
  body = scriptLength;

  if (!SameLetters(script, "VELM")) {
    host_.MessageBox("This file is not for VELM!", "Error");
    return 0;
  }
  cursor = 4;
  ReadNumber();
  ReadNumber();
  const int32_t whole = ReadNumber();
  const int32_t hundredths = ReadNumber();
  tickRate = TickRateFrom(whole, hundredths);

  if (!ReadSectionList(file)) return 0;

  HeaderWalk walk(*this);
  walk.PastDotLineEnd();
  walk.PastDotLineEnd();
  file.Close();
  body = cursor;
  BlankBodyComments();
  IndexLabels();
  cursor = body;
  return 1;
}

bool CScenarioEngine::ReadsSection(uint32_t dot) const {
  return ExtensionAfterDot(*this, dot) != SectionKind::None;
}

int CScenarioEngine::ReadSectionList(ScenarioFile& file) {
  HeaderWalk walk(*this);
  walk.ToLineStart();
  walk.ToDotOpeningLine();
  if (Peek(1) == kCr) {
    ++cursor;
  } else {
    ReadNumber();
  }
  walk.ToLineStart();

  if (walk.OnDot()) return 1;  // empty list
  while (!walk.AtEnd()) {
    walk.ToDot();
    if (walk.AtEnd()) break;
    const SectionKind kind = ExtensionAfterDot(*this, cursor);
    if (kind == SectionKind::AK5) {
      const uint32_t size = file.ReadU32();
      if (!ReadAK5Container(size, file)) {
        host_.MessageBox("AK5 Load Failure", "load");
        return 0;
      }
    } else if (kind == SectionKind::PKN) {
      const uint32_t size = file.ReadU32();
      if (!ReadPKNContainer(size, file)) return 0;
    }
    walk.ToLineStart();
    if (walk.OnDot()) break;
  }
  return 1;
}

void CScenarioEngine::BlankBodyComments() {
  const uint32_t end = scriptLength;
  uint32_t p = body;
  while (p < end && script[p] != '\\') {
    if (script[p] != ';') {
      ++p;
      continue;
    }
    while (p < end && !(script[p] == kCr && p + 1 < end && script[p + 1] == kLf)) {
      script[p++] = ' ';
    }
  }
}

namespace {

// The framing both containers share: size 0 is unlimited, then the signature and head,
// then entries while the running count is below the size. `readEntry(type, count)` reads
// the rest of one entry and adds its bytes to count; it returns false when the file ended
// inside the entry, which ends the container (the entry is dropped).
template <typename ReadEntry>
int ReadContainer(CScenarioEngine& e, uint32_t size, ScenarioFile& file, qrx::Section section,
                  ReadEntry readEntry) {
  if (size == 0) size = std::numeric_limits<uint32_t>::max();
  if (!ReadContainerHead(file, section)) {
    e.host().MessageBox("Incorrect data format detected.", qrx::LettersOf(section));
    return 0;
  }
  uint32_t count = qrx::kSectionHead;
  while (count < size) {  // unsigned, and count wraps like the 32-bit count it stands for
    uint8_t type = 0;
    if (!file.ReadByte(type)) return 1;
    count += 1;
    if (!readEntry(type, count)) return AtEndOfFile(file);
  }
  return 1;
}

}  // namespace

// An image past the memory budget keeps its number (imageCount, the next) but draws nothing.
std::unique_ptr<CImage> CScenarioEngine::MakeImageWithinBudget(std::span<const uint8_t> stored) {
  const std::size_t expanded = CImage::MeasureExpanded(stored);
  if (expandedImageBytes > expandedImageBudget ||
      expanded > expandedImageBudget - expandedImageBytes) {
    imagesOverBudget.push_back({imageCount, expanded});
    return std::make_unique<CImage>(std::span<const uint8_t>{});
  }
  expandedImageBytes += expanded;
  return std::make_unique<CImage>(stored);
}

int CScenarioEngine::ReadAK5Container(uint32_t size, ScenarioFile& file) {
  // Entries beyond a full table are read past and dropped.
  std::vector<uint8_t> buffer;
  constexpr qrx::Section kSection = qrx::Section::kGraphics;
  return ReadContainer(*this, size, file, kSection, [&](uint8_t type, uint32_t& count) {
    const qrx::EntryFrame frame = qrx::FrameOf(kSection, type);
    if (type == qrx::kPaletteType) {
      constexpr std::size_t kPayload = qrx::kPalettePayload;
      if (!SkipExactly(file, frame.unread) || !ReadExactly(file, buffer, kPayload)) return false;
      if (paletteCount < kMaxPalettes) {
        palettes[static_cast<std::size_t>(paletteCount++)] = std::make_unique<CColorSet>(
            std::span<const uint8_t, kPayload>(buffer.data(), kPayload));
      }
      count += frame.unread + kPayload;
      return true;
    }
    if (!SkipExactly(file, frame.unread) || file.Remaining() < frame.lengthBytes) return false;
    const uint16_t length = file.ReadU16();
    count += frame.unread + frame.lengthBytes;
    if (imageCount < kMaxImages) {
      if (!ReadExactly(file, buffer, length)) return false;
      images[static_cast<std::size_t>(imageCount++)] = MakeImageWithinBudget(buffer);
    } else if (!SkipExactly(file, length)) {
      return false;
    }
    count += length;
    return true;
  });
}

int CScenarioEngine::ReadPKNContainer(uint32_t size, ScenarioFile& file) {
  std::vector<uint8_t> buffer;
  constexpr qrx::Section kSection = qrx::Section::kSound;
  return ReadContainer(*this, size, file, kSection, [&](uint8_t type, uint32_t& count) {
    const qrx::EntryFrame frame = qrx::FrameOf(kSection, type);
    if (!SkipExactly(file, frame.unread) || file.Remaining() < frame.lengthBytes) return false;
    const uint32_t length = file.ReadU32();
    count += frame.unread + frame.lengthBytes;
    if (soundCount < kMaxSounds) {
      if (!ReadExactly(file, buffer, length)) return false;
      sounds[static_cast<std::size_t>(soundCount++)] =
          std::make_unique<CSoundClip>(buffer, type, waveOut.get());
    } else if (!SkipExactly(file, length)) {
      return false;
    }
    count += length;
    return true;
  });
}

}  // namespace velm
