// SPDX-License-Identifier: GPL-3.0-or-later
#include "authoring/stored_file.h"

#include <algorithm>
#include <limits>

#include "authoring/pack_assets.h"
#include "io/file_io.h"
#include "graphics/image.h"
#include "graphics/page.h"
#include "sound/sound_clip.h"

namespace velm {
namespace {

constexpr std::size_t kHead = 40;

uint32_t LittleEndian(std::span<const uint8_t> bytes, std::size_t at, std::size_t n) {
  uint32_t value = 0;
  for (std::size_t i = 0; i < n; ++i) value |= uint32_t{bytes[at + i]} << (8 * i);
  return value;
}

// The length of the entry at `at` (from its type byte), or 0 when the bytes end inside it.
std::size_t EntryLength(std::span<const uint8_t> bytes, std::size_t at, bool graphics) {
  const std::size_t left = bytes.size() - at;
  const uint8_t type = bytes[at];
  std::size_t fixed = 0;
  std::size_t lengthBytes = 0;
  if (graphics && type == 0) return left >= 65 ? 65 : 0;
  if (graphics) {
    fixed = 1 + (type == 2 || type == 4 ? 40 : 24);
    lengthBytes = 2;
  } else {
    fixed = 1 + 18;
    lengthBytes = 4;
  }
  if (left < fixed + lengthBytes) return 0;
  const std::size_t whole = fixed + lengthBytes + LittleEndian(bytes, at + fixed, lengthBytes);
  return whole <= left ? whole : 0;
}

}  // namespace

StoredFile ReadStoredFile(std::span<const uint8_t> bytes, int palettes, int images, int sounds) {
  StoredFile file;
  const std::size_t signatureEnd = std::min<std::size_t>(bytes.size(), 8);
  const auto signature = bytes.first(signatureEnd);
  file.signature.assign(signature.begin(), signature.end());
  std::size_t pos = signatureEnd;
  if (bytes.size() >= 10) {
    file.scriptLengthField = static_cast<uint16_t>(LittleEndian(bytes, 8, 2));
    const std::size_t length = std::min<std::size_t>(file.scriptLengthField, bytes.size() - 10);
    file.script.assign(bytes.begin() + 10,
                       bytes.begin() + 10 + static_cast<std::ptrdiff_t>(length));
    pos = 10 + length;
  }
  int counts[3] = {0, 0, 0};  // palettes, images, sounds taken
  const int limits[3] = {palettes, images, sounds};
  while (pos + 4 + kHead <= bytes.size()) {
    const std::span<const uint8_t> letters = bytes.subspan(pos + 4, 4);
    const bool graphics =
        letters[0] == 'A' && letters[1] == 'K' && letters[2] == '5' && letters[3] == 0;
    const bool sound = letters[0] == 'P' && letters[1] == 'K' && letters[2] == 'N';
    if (!graphics && !sound) break;
    StoredSection section;
    section.letters = graphics ? "AK5" : "PKN";
    section.sizeField = LittleEndian(bytes, pos, 4);
    section.head.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                        bytes.begin() + static_cast<std::ptrdiff_t>(pos + 4 + kHead));
    pos += 4 + kHead;
    const uint64_t size =
        section.sizeField == 0 ? std::numeric_limits<uint64_t>::max() : section.sizeField;
    uint64_t count = kHead;
    while (count < size && pos < bytes.size()) {
      const std::size_t length = EntryLength(bytes, pos, graphics);
      if (length == 0) break;
      StoredEntry entry;
      entry.kind = graphics ? (bytes[pos] == 0 ? 'p' : 'i') : 's';
      const int kind = entry.kind == 'p' ? 0 : entry.kind == 'i' ? 1 : 2;
      if (counts[kind] >= limits[kind]) break;
      entry.number = static_cast<std::size_t>(counts[kind]++);
      entry.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                         bytes.begin() + static_cast<std::ptrdiff_t>(pos + length));
      section.entries.push_back(std::move(entry));
      pos += length;
      count += length;
    }
    file.sections.push_back(std::move(section));
    if (count < size && pos < bytes.size()) break;  // an entry the loader did not keep
  }
  file.trailing.assign(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(pos, bytes.size())),
                       bytes.end());
  return file;
}

std::span<const uint8_t> EntryPayload(const StoredEntry& entry) {
  const std::span<const uint8_t> bytes = entry.bytes;
  if (bytes.empty()) return {};
  if (entry.kind == 'p') return bytes.size() >= 65 ? bytes.subspan(17, 48) : bytes.first(0);
  const std::size_t fixed =
      entry.kind == 's' ? 1 + 18 + 4 : 1 + (bytes[0] == 2 || bytes[0] == 4 ? 40 : 24) + 2;
  return bytes.size() >= fixed ? bytes.subspan(fixed) : bytes.first(0);
}

bool PaletteEntryHolds(const StoredEntry& entry, const std::array<uint8_t, 48>& payload) {
  const std::span<const uint8_t> stored = EntryPayload(entry);
  if (entry.kind != 'p' || stored.size() != payload.size()) return false;
  for (std::size_t i = 0; i < payload.size(); ++i) {
    if ((stored[i] & 0x0F) != payload[i]) return false;
  }
  return true;
}

bool ImageEntryDraws(const StoredEntry& entry, const IndexedPicture& placed) {
  if (entry.kind != 'i') return false;
  Page page;
  std::fill(page.bits().begin(), page.bits().end(), 0);
  CImage(EntryPayload(entry)).Draw(0, page.bits());
  const auto bits = page.bits();
  for (int32_t y = 0; y < kPageRows; ++y) {
    for (int32_t x = 0; x < kPageWidth; ++x) {
      const int8_t c = x < placed.width && y < placed.height ? placed.at(x, y) : kTransparentPixel;
      const uint8_t want = c == kTransparentPixel ? 0 : static_cast<uint8_t>(kColourBase + c);
      if (bits[static_cast<std::size_t>(y) * kPageWidth + x] != want) return false;
    }
  }
  return true;
}

bool SoundEntryHolds(const StoredEntry& entry, uint8_t type, std::span<const uint8_t> samples) {
  if (entry.kind != 's' || entry.bytes.empty() || entry.bytes[0] != type) return false;
  const CSoundClip clip(EntryPayload(entry), type, nullptr);
  const std::span<const uint8_t> decoded = clip.Samples();
  return std::equal(decoded.begin(), decoded.end(), samples.begin(), samples.end());
}

IndexedPicture PlacePicture(const IndexedPicture& picture, int32_t x, int32_t y) {
  if (x == 0 && y == 0) return picture;
  if (x + picture.width > kMaxImageWidth || y + picture.height > kMaxImageRows) {
    throw AssetError("placed at " + std::to_string(x) + "," + std::to_string(y) +
                     " the picture reaches past column 640 or row 409");
  }
  IndexedPicture placed(x + picture.width, y + picture.height, kTransparentPixel);
  for (int32_t row = 0; row < picture.height; ++row) {
    for (int32_t column = 0; column < picture.width; ++column) {
      placed.at(x + column, y + row) = picture.at(column, row);
    }
  }
  return placed;
}

StoredEntry ReadEntryFile(const std::string& path, char kind) {
  constexpr uint64_t kMaxEntryBytes = uint64_t{1} << 32;  // a sound's 32-bit length and more
  const InputBytes file = ReadInputFile(path, kMaxEntryBytes);
  if (!file.ok()) throw AssetError("entry " + path + ": " + file.error);
  StoredEntry entry;
  entry.kind = kind;
  entry.bytes = file.bytes;
  const bool fits = !entry.bytes.empty() && (kind == 'p') == (entry.bytes[0] == 0 && kind != 's') &&
                    EntryLength(entry.bytes, 0, kind != 's') == entry.bytes.size();
  if (!fits)
    throw AssetError("entry " + path + " is no whole " +
                     (kind == 'p'   ? "palette"
                      : kind == 'i' ? "image"
                                    : "sound") +
                     " entry");
  return entry;
}

}  // namespace velm
