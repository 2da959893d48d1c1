// SPDX-License-Identifier: GPL-3.0-or-later
#include "graphics/image_encoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "graphics/image.h"
#include "graphics/page.h"

namespace velm {
namespace {

// Checks the image encoder against the decoder and against size limits. Small functions of x and y
// describe pictures, which Make turns into an IndexedPicture for EncodeImage. One suite expands
// and draws the stored bytes through CImage and compares the whole page with the source pixels. A
// second walks the stored bytes with CodesUsed to see that the compact codes occur and that the
// stream stays within a byte limit. The last suite feeds pictures the encoder must refuse and
// looks at the error text. This fill value lies outside the drawn values 10 to 25, so an unwritten
// byte cannot pass for a pixel.
constexpr uint8_t kUntouched = 0xEE;

// The pixel function returns a colour number from 0 to 15 or kTransparentPixel. Transparency has
// to cover whole groups of 8 pixels in a row, because the encoder rejects a group that is partly
// transparent.
struct PictureCase {
  std::string name;
  int32_t width;
  int32_t height;
  std::function<int8_t(int32_t x, int32_t y)> pixel;
  int32_t offset = 0;  // ring offset to draw at
};
// GoogleTest finds PrintTo through the argument's type and prints the name in its reports; without
// it a failing case would appear as a dump of raw bytes.
void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

// Calls the pixel function once for each position, row by row. The case's name and offset play no
// part here, so the same picture can be drawn at different places.
IndexedPicture Make(const PictureCase& c) {
  IndexedPicture picture(c.width, c.height);
  for (int32_t y = 0; y < c.height; ++y) {
    for (int32_t x = 0; x < c.width; ++x) picture.at(x, y) = c.pixel(x, y);
  }
  return picture;
}

// A small deterministic noise source, so the pictures are the same on every run.
int8_t Noise(int32_t x, int32_t y) {
  // The unsigned casts make the products wrap modulo 2^32, which is defined, whereas signed
  // overflow is not. Multiplication binds tighter than ^, so the two products are mixed.
  uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  // Keeps the low four bits, so the result is a colour number from 0 to 15.
  return static_cast<int8_t>(h & 15);
}

// GoogleTest needs distinct, non-empty test names without spaces or punctuation, so the names in
// the cases are single words.
std::string CaseName(const testing::TestParamInfo<PictureCase>& info) { return info.param.name; }

class ImageRoundTrip : public testing::TestWithParam<PictureCase> {};

// Encoded, expanded and drawn, a picture sets exactly its drawn pixels and nothing else.
TEST_P(ImageRoundTrip, PageHoldsExactlyTheSourcePixels) {
  const PictureCase& c = GetParam();
  const IndexedPicture picture = Make(c);
  const std::vector<uint8_t> stored = EncodeImage(picture);
  // Must stop the test here if it fails, since back() on an empty vector is undefined.
  ASSERT_FALSE(stored.empty());
  EXPECT_EQ(stored.back(), 0x0F);

  Page page;
  std::fill(page.bits().begin(), page.bits().end(), kUntouched);
  CImage(stored).Draw(c.offset, page.bits());

  // Marks the bytes that belong to the picture, transparent ones included. The first loop compares
  // these, and the second loop then checks the remainder of the page.
  std::vector<bool> expected(kPageBytes, false);
  int mismatches = 0;
  for (int32_t y = 0; y < c.height; ++y) {
    for (int32_t x = 0; x < c.width; ++x) {
      // Wraps each pixel into the ring by itself. With offset 256,136, picture row 9 starts at
      // 261,896, and row 10 at 262,536, which the mask turns into 392.
      const std::size_t at =
          (static_cast<std::size_t>(c.offset) + static_cast<std::size_t>(y) * kPageWidth + x) &
          kRingMask;
      const int8_t colour = picture.at(x, y);
      // A transparent pixel must leave the fill value alone; any other is stored as its colour
      // number plus kColourBase, so colour 5 becomes 15.
      const uint8_t want = colour == kTransparentPixel ? kUntouched : colour + kColourBase;
      expected[at] = true;
      // The counter goes up only on a mismatch, because && stops early. It is shared by both
      // loops, so at most five failures are spelled out however badly the page differs.
      if (page.bits()[at] != want && ++mismatches <= 5) {
        ADD_FAILURE() << "pixel " << x << "," << y << ": page holds " << int(page.bits()[at])
                      << ", want " << int(want);
      }
    }
  }
  // Runs to kPageBytes and not to the ring's end, so a stray write into the margin behind the ring
  // is found too.
  for (std::size_t i = 0; i < kPageBytes; ++i) {
    if (!expected[i] && page.bits()[i] != kUntouched && ++mismatches <= 5) {
      ADD_FAILURE() << "byte " << i << " outside the picture was written";
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// Row 409 is the last one to start inside the ring, so a picture drawn here crosses the ring's end
// after its first ten rows.
const int32_t kNearRingEnd = 400 * kPageWidth + 17 * 8;  // row 400, column 17

INSTANTIATE_TEST_SUITE_P(
    Pictures, ImageRoundTrip,
    testing::Values(
        PictureCase{"Solid", 64, 40, [](int32_t, int32_t) -> int8_t { return 5; }},
        PictureCase{"SolidColourZero", 64, 40, [](int32_t, int32_t) -> int8_t { return 0; }},
        PictureCase{"Checkered", 96, 48,
                    [](int32_t x, int32_t y) -> int8_t { return ((x / 8 + y / 8) % 2) ? 15 : 1; }},
        PictureCase{"PixelCheckered", 32, 16,
                    [](int32_t x, int32_t y) -> int8_t { return ((x + y) % 2) ? 9 : 6; }},
        PictureCase{"TransparentHoles", 80, 60,
                    [](int32_t x, int32_t y) -> int8_t {
                      // Dividing x by 8 first makes a hole span whole groups: group columns 1, 4
                      // and 7 are open in the first six of every ten rows.
                      const bool hole = (x / 8 % 3 == 1) && (y % 10 < 6);
                      return hole ? kTransparentPixel : static_cast<int8_t>((y / 4) % 16);
                    }},
        PictureCase{"TransparentBorder", 48, 30,
                    [](int32_t x, int32_t y) -> int8_t {
                      // The side borders are one group wide, since 8 and 40 are multiples of 8.
                      // The top and bottom borders can be any height, here three rows.
                      const bool edge = x < 8 || x >= 40 || y < 3 || y >= 27;
                      return edge ? kTransparentPixel : 12;
                    }},
        PictureCase{"AllTransparent", 16, 8,
                    [](int32_t, int32_t) -> int8_t { return kTransparentPixel; }},
        PictureCase{"FullWidth", 640, 400,
                    [](int32_t x, int32_t y) -> int8_t {
                      return static_cast<int8_t>(((x / 80) + (y / 50)) % 16);
                    }},
        PictureCase{
            "FullRing", 640, 409,
            [](int32_t x, int32_t y) -> int8_t { return static_cast<int8_t>((x ^ y) & 15); }},
        PictureCase{
            "VerticalBars", 128, 200,
            [](int32_t x, int32_t y) -> int8_t { return (x / 16) % 2 ? 3 : (y > 100 ? 7 : 4); }},
        PictureCase{"DiagonalEdge", 128, 80,
                    [](int32_t x, int32_t y) -> int8_t { return y > x / 2 ? 3 : 11; }},
        // Steps of one column and 8 rows: drawn with WideRepeats that cover the next column.
        PictureCase{"Staircase", 64, 64,
                    [](int32_t x, int32_t y) -> int8_t { return y < 8 * (x / 8) ? 14 : 1; }},
        PictureCase{"StaircaseAcrossTheRingEnd", 64, 64,
                    [](int32_t x, int32_t y) -> int8_t { return y < 8 * (x / 8) ? 14 : 1; },
                    kNearRingEnd},
        PictureCase{"Noise", 160, 100, Noise},
        PictureCase{"NoiseWithHoles", 80, 50,
                    [](int32_t x, int32_t y) -> int8_t {
                      return (x / 8 + y) % 5 == 0 ? kTransparentPixel : Noise(x, y);
                    }},
        PictureCase{
            "WrapsAtRingEnd", 64, 40,
            [](int32_t x, int32_t y) -> int8_t { return static_cast<int8_t>((x / 8 + y) % 16); },
            kNearRingEnd},
        PictureCase{"WrapsWithHoles", 48, 30,
                    [](int32_t x, int32_t y) -> int8_t {
                      return y % 7 == 3 ? kTransparentPixel : static_cast<int8_t>(x / 8 + 2);
                    },
                    kNearRingEnd + 5 * kPageWidth},
        PictureCase{"DrawnAtOffset", 24, 10, Noise, 123 * kPageWidth + 50 * 8}),
    CaseName);

// The codes a stored stream uses, walked as the decoder walks it.
std::set<StreamCode> CodesUsed(const std::vector<uint8_t>& stored) {
  // Steps from code to code by each code's stored length. A wrong length would make plane bytes
  // look like codes, so these sizes must agree with the stored format.
  std::set<StreamCode> used;
  std::size_t i = 0;
  while (i < stored.size()) {
    const uint8_t b = stored[i];
    const StreamCode code = CodeOf(b);
    used.insert(code);
    // The high four bits name the planes that follow, as in 0x33 with two planes. For Skip and
    // Repeat these bits are part of the distance or count, and the value goes unused.
    const int planes = std::popcount(static_cast<unsigned>(b >> 4));
    switch (code) {
      case StreamCode::Skip: i += 2; break;
      case StreamCode::Repeat: i += 1; break;
      case StreamCode::Group: i += 1 + planes; break;
      case StreamCode::Pair: i += 1 + 2 * planes; break;
      // The count byte n stands for (n + 2) mod 256 groups: 0 gives 2, 253 gives 255, 254 gives
      // none and 255 gives 1. Each group brings one byte per named plane.
      case StreamCode::Run: i += 2 + ((stored[i + 1] + 2) % 256) * planes; break;
      case StreamCode::Interlace: i += 1; break;
      case StreamCode::WideRepeat: i += 2; break;
      case StreamCode::End: return used;
    }
  }
  ADD_FAILURE() << "stream has no End";
  return used;
}

struct SizeCase {
  std::string name;
  // The inner name may stay empty, because the suite takes its test names from SizeCase and Make
  // does not read it.
  PictureCase picture;
  std::size_t maxBytes;
  std::set<StreamCode> codes;  // codes that must appear
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class ImageEncoderSize : public testing::TestWithParam<SizeCase> {};

TEST_P(ImageEncoderSize, UsesTheCompactCodes) {
  const SizeCase& c = GetParam();
  const std::vector<uint8_t> stored = EncodeImage(Make(c.picture));
  EXPECT_LE(stored.size(), c.maxBytes);
  const std::set<StreamCode> used = CodesUsed(stored);
  for (StreamCode code : c.codes) {
    EXPECT_TRUE(used.count(code)) << "code " << int(code) << " not used";
  }
}

// The limits come from counting bytes. OnePlaneChanges has 300 groups with one plane byte each;
// two Runs add 4 bytes of codes and counts, which leaves some room below 320. HolesAreSkipped has
// 5 visible bands of 10 rows, at 5 bytes for a group with all four planes, so 250.
INSTANTIATE_TEST_SUITE_P(
    Pictures, ImageEncoderSize,
    testing::Values(
        // 80 columns of 400 equal groups: one Group, then long Runs without plane bytes.
        SizeCase{"SolidScreen",
                 {"", 640, 400, [](int32_t, int32_t) -> int8_t { return 9; }},
                 80 * 8,
                 {StreamCode::Group, StreamCode::Run, StreamCode::Skip}},
        // Only plane 0 changes from group to group: one plane byte a group.
        SizeCase{
            "OnePlaneChanges",
            {"", 8, 300, [](int32_t x, int32_t y) -> int8_t { return ((x + y) % 3 == 0) ? 1 : 0; }},
            320,
            {StreamCode::Run}},
        SizeCase{"HolesAreSkipped",
                 {"", 8, 100,
                  [](int32_t, int32_t y) -> int8_t {
                    return y % 20 < 10 ? kTransparentPixel : Noise(0, y);
                  }},
                 5 * 10 * 5,
                 {StreamCode::Skip}},
        SizeCase{"ShortRepeats",
                 {"", 8, 12,
                  [](int32_t, int32_t y) -> int8_t { return static_cast<int8_t>(y / 3 + 1); }},
                 12 * 3,
                 {StreamCode::Repeat}},
        SizeCase{"TwoGroupsBetweenRepeats",
                 {"", 8, 24,
                  [](int32_t, int32_t y) -> int8_t {
                    return static_cast<int8_t>(y % 12 == 0 ? 1 : y % 12 == 1 ? 2 : 3);
                  }},
                 24 * 3,
                 {StreamCode::Pair}},
        // A staircase edge: the right column takes the left one's colour 10 rows lower, so
        // the left column's WideRepeat draws the rest of both.
        SizeCase{
            "StaircaseEdge",
            {"", 16, 40, [](int32_t x, int32_t y) -> int8_t { return x >= 8 && y < 10 ? 14 : 1; }},
            16,
            {StreamCode::WideRepeat}}),
    [](const testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

TEST(ImageEncoder, NoiseIsSmallerThanWritingAllFourPlanes) {
  const IndexedPicture picture = Make({"", 160, 100, Noise});
  // 160 pixels are 20 groups across, so the limit is 20 * 100 * 5 = 10,000 bytes plus one for End.
  const std::size_t plain = std::size_t{20} * 100 * 5 + 1;  // 5 bytes a group, no skips
  EXPECT_LT(EncodeImage(picture).size(), plain);
}

struct BadPicture {
  std::string name;
  IndexedPicture picture;
  std::string message;  // part of the error
};
void PrintTo(const BadPicture& c, std::ostream* os) { *os << c.name; }

class ImageEncoderErrors : public testing::TestWithParam<BadPicture> {};

TEST_P(ImageEncoderErrors, SayWhatIsWrong) {
  // FAIL returns from the test when nothing is thrown. An exception of another type is not caught
  // here and makes GoogleTest report a failure as well.
  try {
    EncodeImage(GetParam().picture);
    FAIL() << "no error";
  } catch (const ImageEncodeError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
  }
}

// Takes the picture by value, so a case can be built from a temporary in one expression.
IndexedPicture WithPixel(IndexedPicture p, int32_t x, int32_t y, int8_t colour) {
  p.at(x, y) = colour;
  return p;
}

// Each case breaks one limit closely: 648 is still a multiple of 8 but wider than 640, 410 is one
// row more than the FullRing picture, and colour 16 is one above the highest number.
INSTANTIATE_TEST_SUITE_P(
    Pictures, ImageEncoderErrors,
    testing::Values(BadPicture{"PartlyTransparentGroup",
                               WithPixel(IndexedPicture(16, 4, 3), 10, 2, kTransparentPixel),
                               "pixels 8-15 of row 2 are partly transparent"},
                    BadPicture{"WidthNotMultipleOf8", IndexedPicture(12, 4), "width 12"},
                    BadPicture{"TooWide", IndexedPicture(648, 4), "width 648"},
                    BadPicture{"TooTall", IndexedPicture(8, 410), "height 410"},
                    BadPicture{"Empty", IndexedPicture(0, 0), "empty"},
                    BadPicture{"ColourOutOfRange", WithPixel(IndexedPicture(8, 2), 3, 1, 16),
                               "pixel 3,1 has colour number 16"}),
    [](const testing::TestParamInfo<BadPicture>& info) { return info.param.name; });

}  // namespace
}  // namespace velm
