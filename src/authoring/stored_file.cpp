// SPDX-License-Identifier: GPL-3.0-or-later
#include "authoring/stored_file.h"

#include <algorithm>
#include <limits>

#include "authoring/pack_assets.h"
#include "engine/qrx_layout.h"
#include "graphics/image.h"
#include "graphics/page.h"
#include "io/file_io.h"
#include "sound/sound_clip.h"

namespace velm {
namespace {

// Takes scenario bytes apart into owned copies and tests whether a stored entry still matches
// given content. ReadStoredFile moves one position forward through signature, script and sections,
// copying what it passes; whatever it cannot frame ends up in the trailing bytes. The three
// comparisons start from EntryPayload: palettes are compared byte by byte, images by drawing them,
// sounds by decoding them. PlacePicture makes the full-extent picture that ImageEntryDraws
// compares against. ReadEntryFile accepts a lone entry under the same length rule that frames
// entries inside a section.
qrx::Section SectionOf(char kind) {
  return kind == 's' ? qrx::Section::kSound : qrx::Section::kGraphics;
}

}  // namespace

StoredFile ReadStoredFile(std::span<const uint8_t> bytes, int palettes, int images, int sounds) {
  StoredFile file;
  const std::size_t signatureEnd = std::min<std::size_t>(bytes.size(), qrx::kSignatureBytes);
  const auto signature = bytes.first(signatureEnd);
  file.signature.assign(signature.begin(), signature.end());
  std::size_t pos = signatureEnd;
  if (bytes.size() >= qrx::kScriptStart) {
    file.scriptLengthField = static_cast<uint16_t>(
        qrx::LittleEndian(bytes.subspan(qrx::kSignatureBytes, qrx::kScriptLengthBytes)));
    // A cut-short file yields a shorter script while scriptLengthField keeps the declared value: a
    // field of 500 with 300 bytes left takes 300.
    const std::size_t length =
        std::min<std::size_t>(file.scriptLengthField, bytes.size() - qrx::kScriptStart);
    const auto script = bytes.subspan(qrx::kScriptStart, length);
    file.script.assign(script.begin(), script.end());
    pos = qrx::kScriptStart + length;
  }
  // These counters live outside the section loop, so numbering runs on from one section to the
  // next: after two palettes in the first section, the next palette is number 2.
  int counts[3] = {0, 0, 0};  // palettes, images, sounds taken
  const int limits[3] = {palettes, images, sounds};
  while (pos + qrx::kSectionSizeBytes + qrx::kSectionHead <= bytes.size()) {
    const auto head = bytes.subspan(pos + qrx::kSectionSizeBytes, qrx::kSectionHead);
    const std::optional<qrx::Section> kind = qrx::SectionOfHead(head);
    // The position still stands before the size field here, so an unrecognised section goes to the
    // trailing bytes whole.
    if (!kind) break;
    const bool graphics = kind == qrx::Section::kGraphics;
    StoredSection section;
    section.letters = qrx::LettersOf(*kind);
    section.sizeField =
        static_cast<uint32_t>(qrx::LittleEndian(bytes.subspan(pos, qrx::kSectionSizeBytes)));
    section.head.assign(head.begin(), head.end());
    pos += qrx::kSectionSizeBytes + qrx::kSectionHead;
    // A size field of 0 sets no limit, and entries are then read until the bytes run out or one is
    // refused.
    const uint64_t size =
        section.sizeField == 0 ? std::numeric_limits<uint64_t>::max() : section.sizeField;
    // The size field counts the head but not itself, so counting starts at the head's length: with
    // a 40-byte head, a size of 100 leaves 60 bytes for entries.
    uint64_t count = qrx::kSectionHead;
    while (count < size && pos < bytes.size()) {
      const std::size_t length = qrx::EntryLength(*kind, bytes.subspan(pos));
      if (length == 0) break;
      StoredEntry entry;
      entry.kind = graphics ? (bytes[pos] == qrx::kPaletteType ? 'p' : 'i') : 's';
      // From here to the end of the loop body, kind is the index into counts and limits and hides
      // the section kind that EntryLength needs above.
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
    // After an early stop the position is inside a section, not at the next size field, so reading
    // on would take entry bytes for a section head.
    if (count < size && pos < bytes.size()) break;  // an entry the loader did not keep
  }
  file.trailing.assign(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(pos, bytes.size())),
                       bytes.end());
  return file;
}

std::span<const uint8_t> EntryPayload(const StoredEntry& entry) {
  return qrx::EntryPayload(SectionOf(entry.kind), entry.bytes);
}

bool PaletteEntryHolds(const StoredEntry& entry, const std::array<uint8_t, 48>& payload) {
  const std::span<const uint8_t> stored = EntryPayload(entry);
  if (entry.kind != 'p' || stored.size() != payload.size()) return false;
  for (std::size_t i = 0; i < payload.size(); ++i) {
    // Only the low four bits of the stored byte count: stored 0x3A matches a payload byte of 0x0A,
    // while a payload byte above 0x0F never matches.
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
      // The whole page is compared, with everything outside the picture expected to be
      // transparent, so a stream that also draws beyond the picture's edges fails.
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
  // The four-iterator form also compares lengths, so a clip that is merely a prefix of the samples
  // does not match.
  return std::equal(decoded.begin(), decoded.end(), samples.begin(), samples.end());
}

IndexedPicture PlacePicture(const IndexedPicture& picture, int32_t x, int32_t y) {
  if (x == 0 && y == 0) return picture;
  if (x + picture.width > kMaxImageWidth || y + picture.height > kMaxImageRows) {
    throw AssetError("placed at " + std::to_string(x) + "," + std::to_string(y) +
                     " the picture reaches past column 640 or row 409");
  }
  // The canvas grows only to the left and top: a 10 by 5 picture at (3, 2) becomes 13 by 7.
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
  // The emptiness test must come first because the next one reads byte 0. A palette must start
  // with 0 and an image must not; for a sound both sides of the comparison are false, so its first
  // byte is left to EntryLength. The length must equal the file's size, which refuses extra bytes
  // after the entry as well as a cut-off one.
  const bool fits = !entry.bytes.empty() && (kind == 'p') == (entry.bytes[0] == 0 && kind != 's') &&
                    qrx::EntryLength(SectionOf(kind), entry.bytes) == entry.bytes.size();
  if (!fits)
    throw AssetError("entry " + path + " is no whole " +
                     (kind == 'p'   ? "palette"
                      : kind == 'i' ? "image"
                                    : "sound") +
                     " entry");
  return entry;
}

}  // namespace velm
