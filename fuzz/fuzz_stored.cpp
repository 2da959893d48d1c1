// SPDX-License-Identifier: GPL-3.0-or-later
// Bytes -> a scenario file taken apart as stored (what extract --manifest keeps for a
// byte-identical pack). Every byte is accounted for: the parts put together again are the
// file. Entries are numbered in order within their kind, never past the counts given, and
// their payloads lie inside them.
//
// Input layout: three count bytes (palettes, images, sounds the loader kept), then the file.

#include <vector>

#include "authoring/stored_file.h"
#include "fuzz_files.h"

namespace {

void AppendLittleEndian(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

template <typename Bytes>
void Append(std::vector<uint8_t>& out, const Bytes& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int limits[3] = {data[0], data[1], data[2]};
  const std::span<const uint8_t> bytes(data + 3, size - 3);
  const velm::StoredFile file = velm::ReadStoredFile(bytes, limits[0], limits[1], limits[2]);

  std::vector<uint8_t> joined;
  Append(joined, file.signature);
  if (bytes.size() >= 10) AppendLittleEndian(joined, file.scriptLengthField, 2);
  Append(joined, file.script);
  std::size_t counts[3] = {0, 0, 0};
  for (const velm::StoredSection& section : file.sections) {
    AppendLittleEndian(joined, section.sizeField, 4);
    Append(joined, section.head);
    for (const velm::StoredEntry& entry : section.entries) {
      const int kind = entry.kind == 'p' ? 0 : entry.kind == 'i' ? 1 : 2;
      VELM_FUZZ_EXPECT(entry.number == counts[kind], "entries numbered in order");
      ++counts[kind];
      VELM_FUZZ_EXPECT(counts[kind] <= static_cast<std::size_t>(limits[kind]),
                       "no more entries than the loader kept");
      const std::span<const uint8_t> payload = velm::EntryPayload(entry);
      VELM_FUZZ_EXPECT(payload.empty() || (payload.data() >= entry.bytes.data() &&
                                           payload.data() + payload.size() <=
                                               entry.bytes.data() + entry.bytes.size()),
                       "a payload lies inside its entry");
      Append(joined, entry.bytes);
    }
  }
  Append(joined, file.trailing);
  VELM_FUZZ_EXPECT(
      joined.size() == bytes.size() && std::equal(joined.begin(), joined.end(), bytes.begin()),
      "every byte of the file is accounted for, in order");
  return 0;
}
