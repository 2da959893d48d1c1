// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A scenario file's bytes taken apart as they are stored: its signature, script text,
// sections with their heads and size fields, each entry's bytes, and what follows. The
// framing is read as the loader reads it, so that the entries line up with the loaded
// palettes, images and sounds.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "graphics/image_encoder.h"

namespace velm {

struct StoredEntry {
  char kind = 'i';             // 'p' palette, 'i' image, 's' sound
  std::size_t number = 0;      // within its kind, in the order the loader numbers them
  std::vector<uint8_t> bytes;  // from the type byte to the end of the entry
};

struct StoredSection {
  std::string letters;  // "AK5" or "PKN"
  uint32_t sizeField = 0;
  std::vector<uint8_t> head;  // the 40 bytes from the signature on
  std::vector<StoredEntry> entries;
};

struct StoredFile {
  std::vector<uint8_t> signature;  // the first 8 bytes
  std::vector<uint8_t> script;     // the script text, as far as the file holds it
  uint16_t scriptLengthField = 0;  // what the file declares (more when it was cut short)
  std::vector<StoredSection> sections;
  std::vector<uint8_t> trailing;  // every byte after the last entry read
};

// `counts` limits the entries taken to those the loader kept (palettes, images, sounds).
StoredFile ReadStoredFile(std::span<const uint8_t> bytes, int palettes, int images, int sounds);

// The entry's parts: an image entry's stored stream, a sound entry's data, a palette's 48
// colour bytes. Empty for an entry too short to hold them.
std::span<const uint8_t> EntryPayload(const StoredEntry& entry);

// Whether a stored entry holds what the asset holds, so that it may be written as it is.
bool PaletteEntryHolds(const StoredEntry& entry, const std::array<uint8_t, 48>& payload);
// The stream drawn at offset 0 into a cleared page draws exactly `placed`.
bool ImageEntryDraws(const StoredEntry& entry, const IndexedPicture& placed);
// The entry has type `type` and decodes to exactly `samples`.
bool SoundEntryHolds(const StoredEntry& entry, uint8_t type, std::span<const uint8_t> samples);

// The picture with its top left at (x, y) of a larger one, transparent around it.
IndexedPicture PlacePicture(const IndexedPicture& picture, int32_t x, int32_t y);

// Reads an "entry FILE" (at most the largest entry a file holds) as an entry of `kind`.
// Throws AssetError when it cannot be read or is no such entry.
StoredEntry ReadEntryFile(const std::string& path, char kind);

}  // namespace velm
