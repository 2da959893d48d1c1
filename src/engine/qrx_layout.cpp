// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/qrx_layout.h"

namespace velm::qrx {

// Builds section and entry heads and measures stored entries, with FrameOf giving the field widths
// for a type byte. EntryPayload needs a span cut to EntryLength, because with a length field it
// returns everything after the head.
std::vector<uint8_t> DefaultHead(Section section) {
  const std::string_view letters = LettersOf(section);
  std::vector<uint8_t> head(letters.begin(), letters.end());
  head.resize(kSectionHead, 0);
  return head;
}

void PutLittleEndian(std::vector<uint8_t>& out, uint64_t value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::size_t EntryLength(Section section, std::span<const uint8_t> bytes) {
  if (bytes.empty()) return 0;
  const EntryFrame frame = FrameOf(section, bytes[0]);
  if (bytes.size() < frame.HeadBytes()) return 0;
  const uint64_t payload = frame.lengthBytes == 0
                               ? frame.fixedPayload
                               : LittleEndian(bytes.subspan(1 + frame.unread, frame.lengthBytes));
  // A sound entry of length 100 gives 1 + 18 + 4 + 100 = 123; the 64-bit sum cannot wrap for a
  // 32-bit length.
  const uint64_t whole = frame.HeadBytes() + payload;
  return whole <= bytes.size() ? static_cast<std::size_t>(whole) : 0;
}

std::span<const uint8_t> EntryPayload(Section section, std::span<const uint8_t> entry) {
  if (entry.empty()) return {};
  const EntryFrame frame = FrameOf(section, entry[0]);
  // fixedPayload is 0 beside a length field; a palette needs 1 + 16 + 48 = 65 bytes.
  if (entry.size() < frame.HeadBytes() + frame.fixedPayload) return entry.first(0);
  const std::span<const uint8_t> payload = entry.subspan(frame.HeadBytes());
  return frame.lengthBytes == 0 ? payload.first(frame.fixedPayload) : payload;
}

std::vector<uint8_t> EntryHead(Section section, uint8_t type, uint64_t payloadLength) {
  const EntryFrame frame = FrameOf(section, type);
  std::vector<uint8_t> head = {type};
  head.resize(1 + frame.unread, 0);
  // Writes nothing for a palette, whose lengthBytes is 0.
  PutLittleEndian(head, payloadLength, frame.lengthBytes);
  return head;
}

}  // namespace velm::qrx
