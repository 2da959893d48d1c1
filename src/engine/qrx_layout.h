// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How a .QRX file is framed, for every part that reads or writes one (the loader, the
// stored-entry reader, the scenario writer):
//
//   signature   8 bytes: "QRX", a zero, four bytes nobody reads
//   script      a 16-bit length, then that many bytes of script text
//   sections    each: a 32-bit size (0: no limit), then a 40-byte head that begins with
//               the signature ("AK5" and a zero, or "PKN"), then entries while the bytes
//               counted from the head on stay below the size
//   an entry    a type byte, bytes nobody reads, a little-endian length field, the payload;
//               a palette has no length field and always 48 payload bytes
//
// All numbers are little-endian.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace velm::qrx {

inline constexpr std::size_t kSignatureBytes = 8;
inline constexpr std::array<uint8_t, kSignatureBytes> kSignature = {'Q', 'R', 'X', 0, 0, 0, 0, 0};
inline constexpr std::size_t kScriptLengthBytes = 2;
inline constexpr std::size_t kScriptStart = kSignatureBytes + kScriptLengthBytes;
inline constexpr std::size_t kSectionSizeBytes = 4;
inline constexpr uint32_t kSectionHead = 40;
inline constexpr std::size_t kSectionSignatureBytes = 8;  // as much of the head as is checked

enum class Section { kGraphics, kSound };

inline constexpr uint8_t kPaletteType = 0;  // in a graphics section
inline constexpr std::size_t kPalettePayload = 48;

// The file's signature: "QRX" and a zero.
constexpr bool IsFileSignature(std::span<const uint8_t> bytes) {
  return bytes.size() >= 4 && bytes[0] == 'Q' && bytes[1] == 'R' && bytes[2] == 'X' &&
         bytes[3] == 0;
}

constexpr std::string_view LettersOf(Section section) {
  return section == Section::kGraphics ? "AK5" : "PKN";
}

// Whether a section head begins with the section's signature: "AK5" and a zero, "PKN".
constexpr bool IsSectionSignature(Section section, std::span<const uint8_t> bytes) {
  const std::string_view letters = LettersOf(section);
  if (bytes.size() < letters.size() + (section == Section::kGraphics ? 1 : 0)) return false;
  for (std::size_t i = 0; i < letters.size(); ++i) {
    if (bytes[i] != static_cast<uint8_t>(letters[i])) return false;
  }
  return section != Section::kGraphics || bytes[letters.size()] == 0;
}

// The section whose signature the head begins with.
constexpr std::optional<Section> SectionOfHead(std::span<const uint8_t> head) {
  if (IsSectionSignature(Section::kGraphics, head)) return Section::kGraphics;
  if (IsSectionSignature(Section::kSound, head)) return Section::kSound;
  return std::nullopt;
}

// A section head of the signature and zeros.
std::vector<uint8_t> DefaultHead(Section section);

// What follows an entry's type byte.
struct EntryFrame {
  uint32_t unread = 0;        // bytes nobody reads
  uint32_t lengthBytes = 0;   // the width of the length field (0: none)
  uint32_t fixedPayload = 0;  // the payload's length when there is no length field

  // From the type byte to the payload.
  constexpr uint32_t HeadBytes() const { return 1 + unread + lengthBytes; }
};

constexpr EntryFrame FrameOf(Section section, uint8_t type) {
  if (section == Section::kSound) return {18, 4, 0};
  if (type == kPaletteType) return {16, 0, kPalettePayload};
  return {type == 2 || type == 4 ? 40u : 24u, 2, 0};
}

// Little-endian numbers of bytes.size() bytes (at most 8).
constexpr uint64_t LittleEndian(std::span<const uint8_t> bytes) {
  uint64_t value = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) value |= uint64_t{bytes[i]} << (8 * i);
  return value;
}
void PutLittleEndian(std::vector<uint8_t>& out, uint64_t value, std::size_t bytes);

// The whole length of the entry that starts at bytes[0] (its type byte), or 0 when the bytes
// end inside it.
std::size_t EntryLength(Section section, std::span<const uint8_t> bytes);
// The entry's payload; empty when the bytes are too short to hold it.
std::span<const uint8_t> EntryPayload(Section section, std::span<const uint8_t> entry);
// An entry's bytes up to its payload: the type byte, zeros, the length field.
std::vector<uint8_t> EntryHead(Section section, uint8_t type, uint64_t payloadLength);

}  // namespace velm::qrx
