// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/qrx_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velm::qrx {
namespace {

// Checks that entry heads built by EntryHead and read back by EntryLength and EntryPayload agree
// on where an entry ends and where its payload starts. Each row of the table gives a section, a
// type, a payload size and the head size expected for them; Entry joins head and payload, and the
// parameterised test measures the result whole, cut short and followed by other bytes. Separate
// tests pin the byte order of the length fields and the signatures that tell files and sections
// apart.
struct FrameCase {
  std::string name;
  Section section;
  uint8_t type;
  std::size_t payload;  // bytes after the entry's head
  std::size_t head;     // type byte, unread bytes and length field, as files hold them
};

class EntryFrameTable : public ::testing::TestWithParam<FrameCase> {};

// Payload bytes count up from 1, so the first one has a known value. They wrap at 256: in a
// payload of 300, index 255 holds 0 and index 256 holds 1 again.
std::vector<uint8_t> Entry(const FrameCase& c) {
  std::vector<uint8_t> entry = EntryHead(c.section, c.type, c.payload);
  for (std::size_t i = 0; i < c.payload; ++i) entry.push_back(static_cast<uint8_t>(i + 1));
  return entry;
}

TEST_P(EntryFrameTable, HeadLengthAndPayloadAgree) {
  const FrameCase& c = GetParam();
  const std::vector<uint8_t> entry = Entry(c);
  // An assertion that stops the test, because the indexing and the cut spans below need an entry
  // of at least this size.
  ASSERT_EQ(entry.size(), c.head + c.payload);
  EXPECT_EQ(entry[0], c.type);
  EXPECT_EQ(EntryLength(c.section, entry), entry.size());
  const std::span<const uint8_t> payload = EntryPayload(c.section, entry);
  ASSERT_EQ(payload.size(), c.payload);
  // ImageType4 has an empty payload, and front() on an empty span is undefined.
  if (c.payload > 0) {
    EXPECT_EQ(payload.front(), 1);
  }
  // Bytes that end inside the entry are no entry, and hold no payload when they end in its head.
  EXPECT_EQ(EntryLength(c.section, std::span(entry).first(entry.size() - 1)), 0u);
  // One byte short of a whole head, so the payload's start lies beyond the bytes given.
  EXPECT_TRUE(EntryPayload(c.section, std::span(entry).first(c.head - 1)).empty());
  // Bytes after the entry belong to the next one.
  std::vector<uint8_t> followed = entry;
  // The length must come from the head, not from the size of the span: Palette passes 17 + 48 + 3
  // = 68 bytes here and still expects 65.
  followed.insert(followed.end(), {9, 9, 9});
  EXPECT_EQ(EntryLength(c.section, followed), entry.size());
}

// The payload of 70000 does not fit in 16 bits, so AdpcmSound fails if a sound length is cut to
// two bytes.
INSTANTIATE_TEST_SUITE_P(Qrx, EntryFrameTable,
                         ::testing::Values(FrameCase{"Palette", Section::kGraphics, 0, 48, 17},
                                           FrameCase{"Image", Section::kGraphics, 1, 300, 27},
                                           FrameCase{"ImageType2", Section::kGraphics, 2, 5, 43},
                                           FrameCase{"ImageType3", Section::kGraphics, 3, 5, 27},
                                           FrameCase{"ImageType4", Section::kGraphics, 4, 0, 43},
                                           FrameCase{"AdpcmSound", Section::kSound, 1, 70000, 23},
                                           FrameCase{"PcmSoundTypeZero", Section::kSound, 0, 2,
                                                     23}),
                         [](const auto& info) { return info.param.name; });

TEST(QrxLayout, LengthFieldsAreLittleEndian) {
  const std::vector<uint8_t> image = EntryHead(Section::kGraphics, 1, 0x1234);
  EXPECT_EQ(image[25], 0x34);
  EXPECT_EQ(image[26], 0x12);
  const std::vector<uint8_t> sound = EntryHead(Section::kSound, 1, 0x01020304);
  // Comparing through to the end also fixes the field's width: four bytes from offset 19 make the
  // sound head of 23.
  EXPECT_EQ(std::vector<uint8_t>(sound.begin() + 19, sound.end()),
            (std::vector<uint8_t>{4, 3, 2, 1}));
}

TEST(QrxLayout, SignaturesAndHeads) {
  EXPECT_TRUE(IsFileSignature(kSignature));
  const std::vector<uint8_t> noZero = {'Q', 'R', 'X', 'Y'};
  EXPECT_FALSE(IsFileSignature(noZero));
  EXPECT_EQ(SectionOfHead(DefaultHead(Section::kGraphics)), Section::kGraphics);
  EXPECT_EQ(SectionOfHead(DefaultHead(Section::kSound)), Section::kSound);
  EXPECT_EQ(DefaultHead(Section::kSound).size(), kSectionHead);
  // A graphics signature needs the zero after its letters; a sound signature does not.
  const std::vector<uint8_t> ak5x = {'A', 'K', '5', 'x'};
  const std::vector<uint8_t> pknx = {'P', 'K', 'N', 'x'};
  EXPECT_EQ(SectionOfHead(ak5x), std::nullopt);
  EXPECT_EQ(SectionOfHead(pknx), Section::kSound);
  // With only the three letters there is no fourth byte to hold the zero, so the answer must be
  // false.
  EXPECT_FALSE(IsSectionSignature(Section::kGraphics, std::span(ak5x).first(3)));
}

}  // namespace
}  // namespace velm::qrx
