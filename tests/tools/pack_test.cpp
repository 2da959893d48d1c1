// SPDX-License-Identifier: GPL-3.0-or-later
// velm pack, run as a program on assets written here; its output is loaded by the engine.

#include <png.h>
#include <sndfile.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "authoring/manifest.h"
#include "authoring/media_files.h"
#include "authoring/pack_assets.h"
#include "authoring/scenario_writer.h"
#include "support/engine_harness.h"
#include "velm_runner.h"

namespace velm::test {
namespace {

namespace fs = std::filesystem;

// Runs velm pack on manifests, pictures, sounds and scripts written into a temporary directory,
// and checks the outcome against values computed from the formulas that made the inputs. In the
// success tests Pack writes the manifest and runs the program, then LoadAndRun loads out.QRX into
// an engine held by the fixture, whose page, palettes, samples and script text are compared with
// the source; the load depends on the pack having succeeded first. The failure tests check the
// exit status, the error text and that an existing output file survives. Resample, ParseColour and
// ParseManifest are also called directly, without the program.
constexpr int8_t kHole = -1;  // a transparent pixel in the pictures below

// 16 colours of 4-bit components: colour c is (c, 15 - c, c / 2).
std::array<std::array<uint8_t, 3>, 16> TestPalette() {
  std::array<std::array<uint8_t, 3>, 16> colours{};
  // The first component is the colour number itself, so no two colours are equal and an RGB value
  // leads back to one number. Colour 7, for example, is (7, 8, 3), the last component being halved
  // and rounded down.
  for (uint8_t c = 0; c < 16; ++c)
    colours[c] = {c, static_cast<uint8_t>(15 - c), static_cast<uint8_t>(c / 2)};
  return colours;
}

// Multiplying by 17 repeats the 4-bit digit in both hex places: 7 becomes 119, which is 0x77. The
// ColourWithoutA4BitForm case swaps out the first colour by position, 7 characters at offset 10
// just after "palette p ", so a change to this layout must be carried over there.
std::string PaletteLine(const std::string& name) {
  std::string line = "palette " + name;
  for (const auto& c : TestPalette()) {
    line += " " + ColourText(c[0] * 17, c[1] * 17, c[2] * 17);
  }
  return line + "\n";
}

// Binary mode keeps the line ends as given, which the script test needs because it mixes \n and
// \r\n. The stream is a temporary that closes at the end of the statement, so the text is on disk
// before the program starts.
void WriteFile(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// An indexed PNG: `indices` one a pixel, `palette` RGB triples, `alpha` its transparency chunk.
void WriteIndexedPng(const fs::path& path, int width, int height,
                     const std::vector<uint8_t>& indices,
                     const std::vector<std::array<uint8_t, 3>>& palette,
                     const std::vector<uint8_t>& alpha = {}) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  // A failed ASSERT returns from this helper only. The failure is recorded, but the calling test
  // carries on to its next statement.
  ASSERT_NE(file, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // With null handlers given above, libpng reports an error by jumping back here, where setjmp
  // then returns non-zero. The first pass returns 0 and goes on to write. This has to come before
  // the writing calls, since the default handler aborts when it has no place to jump to.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    FAIL() << "libpng could not write " << path;
  }
  png_init_io(png, file);
  // The depth is 8 bits whatever the palette size, so a row is exactly `width` bytes and an index
  // above 15 can be stored for the tests that need one.
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> entries;
  for (const auto& c : palette) entries.push_back({c[0], c[1], c[2]});
  png_set_PLTE(png, info, entries.data(), static_cast<int>(entries.size()));
  // The transparency chunk may be shorter than the palette, and entries past its end are opaque.
  // With {255, 0} and three colours, index 1 is transparent while 0 and 2 are not.
  if (!alpha.empty())
    png_set_tRNS(png, info, alpha.data(), static_cast<int>(alpha.size()), nullptr);
  // This writes the header, palette and transparency chunks, so they must be set before it and the
  // rows must follow it.
  png_write_info(png, info);
  for (int y = 0; y < height; ++y)
    png_write_row(png, indices.data() + static_cast<std::size_t>(y) * width);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

// The test palette as 8-bit PNG palette entries (components times 17).
std::vector<std::array<uint8_t, 3>> PngPalette() {
  std::vector<std::array<uint8_t, 3>> entries;
  // The order of TestPalette is kept, so a PNG index from 0 to 15 is also the colour number that
  // the page is expected to show.
  for (const auto& c : TestPalette()) {
    entries.push_back({static_cast<uint8_t>(c[0] * 17), static_cast<uint8_t>(c[1] * 17),
                       static_cast<uint8_t>(c[2] * 17)});
  }
  return entries;
}

// `frames` holds the channels interleaved, left then right for stereo, with 1.0 as full scale. Its
// length must be a multiple of `channels`: 22,050 floats in two channels make 11,025 frames. An
// empty vector gives a valid file without samples, which the EmptySound case relies on.
void WriteWav(const fs::path& path, int rate, int channels, const std::vector<float>& frames) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  sf_writef_float(file, frames.data(), static_cast<sf_count_t>(frames.size() / channels));
  // Closing also completes the sizes in the WAV header, so it must happen before the program reads
  // the file.
  sf_close(file);
}

// GoogleTest builds a new fixture object for each test, so no test sees another's files or engine
// state. Inputs are written beside the manifest, which names them by bare file name.
class PackTest : public ::testing::Test {
 protected:
  fs::path Path(const std::string& name) const { return dir_.path() / name; }

  // Both file names are fixed, so a second call in the same test replaces the manifest and packs
  // to the same output path. Expected error messages quote "test.manifest", so they change with
  // the name used here.
  VelmRun Pack(const std::string& manifest) {
    WriteFile(Path("test.manifest"), manifest);
    return RunVelm({"pack", Path("test.manifest").string(), "-o", Path("out.QRX").string()});
  }

  // Loads the packed file into an engine and runs its script to the end.
  bool LoadAndRun() {
    // Load answers 1 for success. True from this method means that the file loaded; what the
    // script did is for the caller to check.
    if (harness_.engine->Load(Path("out.QRX").string()) != 1) return false;
    harness_.engine->Reset();
    // Stops at the first Step that does not return 1. The limit of 10 steps keeps a script that
    // never finishes from hanging the test, and the host's clock moves on by 10 after each step
    // that did return 1.
    for (int i = 0; i < 10 && harness_.engine->Step() == 1; ++i) harness_.host.now += 10;
    return true;
  }

  // Declared before the harness so that it is destroyed after it: the engine is gone before its
  // directory is.
  TempDir dir_;
  EngineHarness harness_;
};

// --- pictures: pack, load, draw through the script, compare the page ---

struct PackedPicture {
  // Becomes part of the GoogleTest name, so it must be unique in the suite and made of letters and
  // digits.
  std::string name;
  int width;
  int height;
  // Called once per pixel to write the picture and again to check the page, so it must give the
  // same answer for the same x and y.
  std::function<int8_t(int x, int y)> colour;  // colour number, or kHole
  bool rgba;       // written as RGBA mapped onto a palette, else indexed
  // Counted in groups of 8 pixels, unlike `row`, which counts single rows: column 3 starts at
  // pixel 24.
  int column = 0;  // where the script draws it ("d0,column,row")
  int row = 0;
};
// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a
// failure would show the struct as raw bytes.
void PrintTo(const PackedPicture& c, std::ostream* os) { *os << c.name; }

class PackPictureTest : public PackTest, public testing::WithParamInterface<PackedPicture> {};

// Checks both directions: every pixel of the picture has its expected value on the page, and every
// byte outside the picture is still 0. The second half catches a stream that draws too far or in
// the wrong place.
TEST_P(PackPictureTest, PageHoldsExactlyTheSourcePixels) {
  const PackedPicture& c = GetParam();
  const auto palette = PngPalette();
  const std::size_t count = static_cast<std::size_t>(c.width) * c.height;
  std::string imageLine;
  if (c.rgba) {
    // Holes are alternately alpha 0 and the colour named 'transparent' (not in the palette).
    std::vector<uint8_t> rgba(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
      const int x = static_cast<int>(i % c.width), y = static_cast<int>(i / c.width);
      const int8_t colour = c.colour(x, y);
      uint8_t* p = &rgba[4 * i];
      // The hole's form changes from one 8-pixel group to the next and from row to row, never
      // inside a group. Group 0 has alpha 0 in row 0 and the opaque named colour in row 1, so both
      // forms are tried in one picture.
      if (colour == kHole && (x / 8 + y) % 2 == 0) {
        p[0] = p[1] = p[2] = p[3] = 0;
      } else if (colour == kHole) {
        // Must stay equal to the #F0F named after 'transparent' in the image line below. Otherwise
        // this pixel would count as a colour missing from the palette.
        p[0] = 0xFF, p[1] = 0x00, p[2] = 0xFF, p[3] = 0xFF;
      } else {
        p[0] = palette[colour][0], p[1] = palette[colour][1], p[2] = palette[colour][2],
        p[3] = 0xFF;
      }
    }
    ASSERT_EQ(WriteRgbaPng(Path("pic.png").string(), rgba, c.width, c.height), "");
    imageLine = "image pic.png palette ramp transparent #F0F\n";
  } else {
    std::vector<uint8_t> indices(count);
    // Sixteen opaque colours and one more entry for the hole. Index 16 is past the last picture
    // colour and is accepted because it is fully transparent; the IndexAbove15 case shows an
    // opaque one being refused.
    std::vector<uint8_t> alpha(17, 255);
    alpha[16] = 0;  // index 16: transparent
    auto entries = palette;
    entries.push_back({0, 0, 0});
    for (std::size_t i = 0; i < count; ++i) {
      const int8_t colour = c.colour(static_cast<int>(i % c.width), static_cast<int>(i / c.width));
      indices[i] = colour == kHole ? 16 : static_cast<uint8_t>(colour);
    }
    WriteIndexedPng(Path("pic.png"), c.width, c.height, indices, entries, alpha);
    // No palette option is given: the PNG's indices are taken as the colour numbers, so nothing
    // has to be matched by RGB value.
    imageLine = "image pic.png\n";
  }
  // For the Solid picture this gives pal0, then d0,3,20, then the backslash, each on its own line.
  WriteFile(Path("draw.vlm"),
            "pal0\nd0," + std::to_string(c.column) + "," + std::to_string(c.row) + "\n\\\n");
  const VelmRun run = Pack("clock 60\nscript draw.vlm\n" + PaletteLine("ramp") + imageLine);
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(LoadAndRun());
  const CScenarioEngine& engine = *harness_.engine;
  ASSERT_EQ(engine.state().imageCount, 1);
  // The one palette is the manifest's ramp line. An indexed picture's own PNG palette must not add
  // a second.
  ASSERT_EQ(engine.state().paletteCount, 1);

  const uint8_t* page = engine.state().pageBits[0];
  std::vector<bool> inPicture(kRingBytes, false);
  int wrong = 0;
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      // The mask wraps positions past the ring's end back to its start. With 640 bytes a row and a
      // ring of 262,144 bytes, row 10 of the picture drawn at column 17, row 400 starts at 410 *
      // 640 + 136 = 262,536, which wraps to byte 392 in the top row.
      const std::size_t at =
          (static_cast<std::size_t>(c.row + y) * kPageWidth + c.column * 8 + x) & kRingMask;
      inPicture[at] = true;
      const int8_t colour = c.colour(x, y);
      const uint8_t want =
          colour == kHole ? 0 : colour + kColourBase;  // Reset cleared the page to 0
      // `wrong` goes up on a mismatch only, because && skips the increment otherwise. At most five
      // mismatches are printed, so that a badly drawn picture does not flood the log, while the
      // full count still reaches the check at the end.
      if (page[at] != want && ++wrong <= 5) {
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << int(page[at]) << ", want "
                      << int(want);
      }
    }
  }
  for (std::size_t i = 0; i < kRingBytes; ++i) {
    // Shares the counter with the loop above. Once five pixels have been reported, a stray byte is
    // counted but no longer printed.
    if (!inPicture[i] && page[i] != 0 && ++wrong <= 5)
      ADD_FAILURE() << "byte " << i << " was drawn";
  }
  EXPECT_EQ(wrong, 0);
}

// The functions with holes choose them by x / 8, so a group of 8 pixels is wholly transparent or
// wholly drawn. Pack refuses a mixed group, as the PartlyTransparentGroup case shows, so a new
// picture here must keep to that.
INSTANTIATE_TEST_SUITE_P(
    Pictures, PackPictureTest,
    testing::Values(
        PackedPicture{"Solid", 64, 40, [](int, int) -> int8_t { return 7; }, false, 3, 20},
        PackedPicture{"CheckeredFullScreen", 640, 400,
                      [](int x, int y) -> int8_t { return ((x / 8 + y / 4) % 2) ? 15 : 2; }, false},
        PackedPicture{"IndexedHoles", 80, 50,
                      [](int x, int y) -> int8_t {
                        // Groups 1, 4 and 7 are holes in the first five rows of every nine: pixels
                        // 8 to 15 are transparent in rows 0 to 4, drawn in rows 5 to 8, and
                        // transparent again from row 9.
                        return (x / 8 % 3 == 1 && y % 9 < 5) ? kHole
                                                             : static_cast<int8_t>((x + y) % 16);
                      },
                      false, 10, 100},
        PackedPicture{"RgbaHoles", 96, 60,
                      [](int x, int y) -> int8_t {
                        // The holes move one group to the left every six rows: groups 0, 3, 6 and
                        // 9 in rows 0 to 5, then groups 2, 5, 8 and 11 in rows 6 to 11.
                        return (x / 8 + y / 6) % 3 == 0 ? kHole : static_cast<int8_t>(y % 16);
                      },
                      true, 20, 300},
        // Rows 400 to 429: the bottom 10 land in the hidden part of the ring and wrap to the top.
        PackedPicture{"WrapsAtTheBottomOfTheRing", 48, 30,
                      [](int x, int y) -> int8_t { return static_cast<int8_t>((x / 8 + y) % 16); },
                      false, 17, 400}),
    [](const testing::TestParamInfo<PackedPicture>& info) { return info.param.name; });

TEST_F(PackTest, PalettesComeFromTheManifestAndFromPngs) {
  auto entries = PngPalette();
  // Reversing the order makes the two palettes differ, so a mix-up between them, or reading the
  // PNG's entries backwards, would show.
  std::reverse(entries.begin(), entries.end());
  // The pixels do not matter here, since the manifest takes only the palette from this file.
  WriteIndexedPng(Path("reversed.png"), 8, 1, std::vector<uint8_t>(8, 0), entries);
  WriteFile(Path("s.vlm"), "\\\n");
  const VelmRun run =
      Pack("clock 60\nscript s.vlm\n" + PaletteLine("ramp") + "palette back from reversed.png\n");
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(LoadAndRun());
  ASSERT_EQ(harness_.fields().paletteCount, 2);
  const auto colours = TestPalette();
  for (int c = 0; c < 16; ++c) {
    // The scenario's 16 colours sit at entries 10 to 25 of the engine's palette. The palettes are
    // numbered in the order of their manifest lines, so ramp is 0 and back is 1.
    const PaletteEntry& ramp = harness_.fields().palettes[0]->logPalette.palPalEntry[10 + c];
    const PaletteEntry& back = harness_.fields().palettes[1]->logPalette.palPalEntry[10 + c];
    // The engine scales a component by 16, whereas the files hold it times 17: a 15 is written as
    // 255 and must come back as 240.
    EXPECT_EQ(ramp.peRed, colours[c][0] * 16);
    EXPECT_EQ(ramp.peGreen, colours[c][1] * 16);
    EXPECT_EQ(ramp.peBlue, colours[c][2] * 16);
    EXPECT_EQ(back.peRed, colours[15 - c][0] * 16);
    EXPECT_EQ(back.peBlue, colours[15 - c][2] * 16);
  }
}

// --- sounds ---

double Tone(double seconds, double hz) { return std::sin(2 * std::numbers::pi * hz * seconds); }

TEST_F(PackTest, SoundsAreMixedResampledAndEncoded) {
  // Half a second of 440 Hz at 22,050 Hz in stereo: left 0.8, right 0.4 of full scale.
  constexpr int kRate = 22050;
  std::vector<float> frames;
  for (int i = 0; i < kRate / 2; ++i) {
    const double t = double(i) / kRate;
    frames.push_back(static_cast<float>(0.8 * Tone(t, 440)));
    frames.push_back(static_cast<float>(0.4 * Tone(t, 440)));
  }
  WriteWav(Path("tone.wav"), kRate, 2, frames);
  WriteFile(Path("s.vlm"), "\\\n");
  // One WAV is listed under both codings, so the two packed sounds differ in their encoding alone
  // and can be held against the same expected curve.
  const VelmRun run = Pack("clock 60\nscript s.vlm\nsound tone.wav adpcm\nsound tone.wav pcm\n");
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(LoadAndRun());
  ASSERT_EQ(harness_.fields().soundCount, 2);

  // The mono mix is 0.6 of full scale; 7,800 samples at 15,600 Hz.
  const auto expected = [](std::size_t i) {
    // Samples are unsigned bytes with silence at 128. At 0.6 of full scale the curve peaks at 128
    // + 76.8, about 205.
    return 128.0 + 128.0 * 0.6 * Tone(double(i) / 15600, 440);
  };
  const std::span<const uint8_t> adpcm = harness_.fields().sounds[0]->Samples();
  const std::span<const uint8_t> pcm = harness_.fields().sounds[1]->Samples();
  EXPECT_EQ(pcm.size(), 7800u);
  EXPECT_EQ(adpcm.size(), 7800u);
  int pcmWorst = 0;
  double signal = 0, noise = 0;
  for (std::size_t i = 0; i < pcm.size(); ++i) {
    // Differences are rounded before they are compared, so the limit of 2 below lets through
    // anything under 2.5 steps.
    pcmWorst = std::max(pcmWorst, static_cast<int>(std::lround(std::abs(pcm[i] - expected(i)))));
    if (i >= 48) {  // past the ADPCM attack
      signal += (expected(i) - 128) * (expected(i) - 128);
      noise += (adpcm[i] - expected(i)) * (adpcm[i] - expected(i));
    }
  }
  EXPECT_LE(pcmWorst, 2);
  // Compares the energy of the tone with the energy of the error. 25 dB means that the tone
  // carries at least about 316 times as much.
  EXPECT_GE(10 * std::log10(signal / noise), 25.0);
}

TEST(Resample, KeepsATonesShapeAtAnyRate) {
  // Covers rates below, at and above the target. The input always lasts one second, so the output
  // should have about 15,600 samples whatever the source rate, and 300 Hz is far below half of
  // even the lowest rate.
  for (const uint32_t from : {8000u, 11025u, 15600u, 44100u, 48000u}) {
    std::vector<float> in(from);
    for (std::size_t i = 0; i < in.size(); ++i)
      in[i] = static_cast<float>(0.5 * Tone(double(i) / from, 300));
    const std::vector<float> out = Resample(in, from, 15600);
    EXPECT_NEAR(static_cast<double>(out.size()), 15600.0, 1.0) << from;
    double worst = 0;
    // At both ends the filter sees only one side of the tone; those few samples are left out.
    for (std::size_t i = 4; i + 4 < out.size(); ++i)
      worst = std::max(worst, std::abs(out[i] - 0.5 * Tone(double(i) / 15600, 300)));
    EXPECT_LT(worst, 0.01) << from;
  }
}

// A tone above the new Nyquist rate (7800 Hz) is removed, not folded back: a 10 kHz tone at
// 44.1 kHz would otherwise come out at 5600 Hz.
TEST(Resample, RemovesTonesAboveTheNewNyquistRate) {
  // Folded back at 15,600 Hz, these would come out at 7,100, 5,600 and 600 Hz. The first lies just
  // 700 Hz above the limit, so it tests how steep the filter is.
  for (const double hz : {8'500.0, 10'000.0, 15'000.0}) {
    std::vector<float> in(44'100);
    for (std::size_t i = 0; i < in.size(); ++i)
      in[i] = static_cast<float>(Tone(double(i) / 44'100, hz));
    const std::vector<float> out = Resample(in, 44'100, 15600);
    double power = 0;
    // Leaves out 1,000 samples at each end, where the abrupt start and stop of the tone spread
    // energy over other frequencies. The division below subtracts the same 2,000 from the count.
    for (std::size_t i = 1000; i + 1000 < out.size(); ++i) power += out[i] * out[i];
    // The added 1e-30 keeps log10 away from zero if the output is perfectly silent; the result is
    // then about -300 dB, which passes.
    const double rmsDb = 10 * std::log10(power / static_cast<double>(out.size() - 2000) + 1e-30);
    EXPECT_LT(rmsDb, -90.0) << hz << " Hz";  // a full-scale sine is -3 dB
  }
}

// --- the header ---

TEST_F(PackTest, ClockRatesAndBodyReadBackExactly) {
  // Mixes \n and \r\n on purpose. Running it sets variable 1 to 5 and adds 2, which is the 7
  // checked below.
  WriteFile(Path("s.vlm"), "=@1,5\n; a comment\r\n+@1,2 \\\n");
  for (const std::string rate : {"10", "60", "56.42", "60.05", "60.5", "123.09", "600.99"}) {
    SCOPED_TRACE(rate);
    const VelmRun run = Pack("clock " + rate + "\nscript s.vlm\n");
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(LoadAndRun());
    const std::size_t dot = rate.find('.');
    // Appending a 0 and keeping two digits reads the fraction as hundredths: "5" becomes "50" and
    // "42" stays "42". So 60.5 is expected as 6050, while 60.05 gives 6005.
    const int hundredths =
        dot == std::string::npos ? 0 : std::stoi((rate.substr(dot + 1) + "0").substr(0, 2));
    EXPECT_EQ(harness_.fields().tickRate, std::stoi(rate.substr(0, dot)) * 100 + hundredths);
    EXPECT_EQ(harness_.fields().vars[1], 7);
    // `body` is an offset into the script, at which the text from the file starts after the
    // header.
    const std::string body(harness_.fields().script.begin() + harness_.fields().body,
                           harness_.fields().script.end());
    // Line ends all become \r\n, and the comment is blanked with one space for each of its 11
    // characters, so the line keeps its length.
    EXPECT_EQ(body, "=@1,5\r\n" + std::string(11, ' ') + "\r\n+@1,2 \\\r\n");
  }
}

// --- errors ---

struct PackFailure {
  // Used as the GoogleTest name, so letters and digits only.
  std::string name;
  std::string manifest;  // "clock 60\nscript s.vlm\n" is put before it unless it has a clock
  std::string message;   // part of the one error line
  // Runs after s.vlm and good.png are written and before the pack, to add the files a case needs.
  // The default does nothing, for cases whose fault is in the manifest text.
  std::function<void(const fs::path& dir)> files = [](const fs::path&) {};
};
void PrintTo(const PackFailure& c, std::ostream* os) { *os << c.name; }

class PackErrorTest : public PackTest, public testing::WithParamInterface<PackFailure> {};

// A failed pack says what is wrong and leaves the output as it was.
TEST_P(PackErrorTest, NamesTheProblemAndWritesNothing) {
  const PackFailure& c = GetParam();
  WriteFile(Path("s.vlm"), "pal0 d0 \\\n");
  // A valid 8 by 2 picture, so a case that names it fails for its own reason and not because of
  // the image.
  WriteIndexedPng(Path("good.png"), 8, 2, std::vector<uint8_t>(16, 3), PngPalette());
  c.files(dir_.path());
  // An output from an earlier run, in effect: a pack that opened or truncated it before finding
  // the error would lose this text.
  WriteFile(Path("out.QRX"), "old");
  const std::string manifest = c.manifest.find("clock") == std::string::npos &&
                                       c.manifest.find("script") == std::string::npos
                                   ? "clock 60\nscript s.vlm\n" + c.manifest
                                   : c.manifest;
  const VelmRun run = Pack(manifest);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("velm pack: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("wrote"), std::string::npos);
  std::ifstream out(Path("out.QRX"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(out), {}), "old");
  // Looks through the whole directory for names with ".tmp-", so that a failed pack leaves no
  // partly written file next to the output.
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos)
        << "left behind: " << entry.path();
  }
}

// `pixel` gets x, y and a pointer to that pixel's four bytes in red, green, blue, alpha order. The
// buffer starts as zeros, so a pixel the callback leaves alone is fully transparent black.
void WritePixels(const fs::path& path, int width, int height,
                 const std::function<void(int, int, uint8_t*)>& pixel) {
  std::vector<uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      pixel(x, y, &rgba[(static_cast<std::size_t>(y) * width + x) * 4]);
  ASSERT_EQ(WriteRgbaPng(path.string(), rgba, width, height), "");
}

void Rgb(uint8_t* p, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  p[0] = r, p[1] = g, p[2] = b, p[3] = a;
}

// Each message is matched as a part of the error text, so it need hold only what identifies the
// problem. Inputs are otherwise valid, so that the fault named is the one that stops the pack;
// keep that in new cases, as an earlier check could hide the one meant.
INSTANTIATE_TEST_SUITE_P(
    Inputs, PackErrorTest,
    testing::Values(
        PackFailure{"UnknownDirective", "imgae good.png\n",
                    "test.manifest:3: unknown directive 'imgae'"},
        PackFailure{"NoClock", "script s.vlm\n", "no 'clock' line"},
        PackFailure{"NoScript", "clock 60\n", "no 'script' line"},
        PackFailure{"ClockTooSlow", "clock 5\nscript s.vlm\n",
                    "test.manifest:1: clock rate 5 is outside"},
        PackFailure{"ClockNotANumber", "clock fast\nscript s.vlm\n", "'fast' is not a clock rate"},
        PackFailure{"ClockThreeDecimals", "clock 60.125\nscript s.vlm\n", "not a clock rate"},
        PackFailure{"ShortPalette", "palette p #000 #111 #222\n", "palette 'p' has 3 colours"},
        PackFailure{"ColourWithoutA4BitForm", PaletteLine("p").replace(10, 7, "#123456"),
                    "'#123456' is not a colour"},
        PackFailure{"SamePaletteTwice", PaletteLine("p") + PaletteLine("p"),
                    "test.manifest:4: palette 'p' is already named on line 3"},
        PackFailure{"UnknownPalette", "image good.png palette nope\n",
                    "test.manifest:3: no palette is named 'nope'"},
        PackFailure{"UnknownImageOption", "image good.png shiny yes\n",
                    "unknown image option 'shiny'"},
        PackFailure{"SoundCodingMissing", "sound beep.wav\n", "write 'sound FILE adpcm'"},
        PackFailure{"MissingScript", "clock 60\nscript none.vlm\n",
                    "none.vlm: cannot read the file"},
        PackFailure{"MissingImage", "image none.png\n", "none.png: cannot open the file"},
        PackFailure{"NotAPng", "image s.vlm\n", "s.vlm: not a PNG file"},
        PackFailure{"RgbWithoutPalette", "image rgb.png\n", "needs 'palette NAME'",
                    [](const fs::path& d) {
                      WritePixels(d / "rgb.png", 8, 1,
                                  [](int, int, uint8_t* p) { Rgb(p, 0, 0xFF, 0); });
                    }},
        PackFailure{"ColourNotInPalette", PaletteLine("ramp") + "image rgb.png palette ramp\n",
                    "rgb.png: pixel 11,2 has colour #FF0000, which is not in palette 'ramp'",
                    [](const fs::path& d) {
                      WritePixels(d / "rgb.png", 16, 4, [](int x, int y, uint8_t* p) {
                        // Every other pixel is #00FF00, colour 0 of the ramp. Pure red is absent,
                        // since the ramp's full red comes with a blue of 7. The unequal
                        // coordinates 11 and 2 would reveal x and y swapped in the message.
                        if (x == 11 && y == 2) Rgb(p, 0xFF, 0x00, 0x00);
                        else Rgb(p, 0x00, 0xFF, 0x00);
                      });
                    }},
        PackFailure{
            "ColourWithout4BitFormInPicture", PaletteLine("ramp") + "image rgb.png palette ramp\n",
            "pixel 0,0 has colour #7A0000, which is not in palette 'ramp' (it has no exact 4-bit "
            "form)",
            [](const fs::path& d) {
              // 0x7A is neither 0x70 nor 0x77, the two spellings of the 4-bit value 7, so the
              // message carries its extra remark.
              WritePixels(d / "rgb.png", 8, 1, [](int, int, uint8_t* p) { Rgb(p, 0x7A, 0, 0); });
            }},
        PackFailure{"IndexAbove15", "image big.png\n", "pixel 5,0 has palette index 20",
                    [](const fs::path& d) {
                      std::vector<uint8_t> indices(8, 1);
                      indices[5] = 20;
                      // Twenty-one palette entries make index 20 valid as a PNG, so the refusal
                      // has to come from pack's own limit on colour numbers.
                      WriteIndexedPng(d / "big.png", 8, 1, indices,
                                      std::vector<std::array<uint8_t, 3>>(21));
                    }},
        PackFailure{"PartlyTransparentGroup", "image holes.png\n",
                    "pixels 8-15 of row 1 are partly transparent",
                    [](const fs::path& d) {
                      std::vector<uint8_t> indices(32, 2);
                      // Pixel 9 of row 1 gets the transparent index 1 among opaque pixels of index
                      // 2, which spoils the group of pixels 8 to 15.
                      indices[16 + 9] = 1;
                      WriteIndexedPng(d / "holes.png", 16, 2, indices,
                                      {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {255, 0});
                    }},
        PackFailure{
            "WidthNotAMultipleOf8", "image narrow.png\n", "width 12 is not a multiple of 8",
            [](const fs::path& d) {
              WriteIndexedPng(d / "narrow.png", 12, 1, std::vector<uint8_t>(12, 0), {{0, 0, 0}});
            }},
        PackFailure{"TooTall", "image tall.png\n", "height 410 is more than 409 rows",
                    [](const fs::path& d) {
                      // One row more than the tallest picture allowed.
                      WriteIndexedPng(d / "tall.png", 8, 410, std::vector<uint8_t>(8 * 410, 0),
                                      {{0, 0, 0}});
                    }},
        PackFailure{
            "HugePng", "image huge.png\n", "5000x1 pixels is far larger than a picture can be",
            [](const fs::path& d) {
              // 5000 is a multiple of 8, so the rule on widths cannot be what refuses this
              // picture.
              WriteIndexedPng(d / "huge.png", 5000, 1, std::vector<uint8_t>(5000, 0), {{0, 0, 0}});
            }},
        PackFailure{"HalfTransparentPixel", PaletteLine("ramp") + "image rgb.png palette ramp\n",
                    "pixel 0,0 has alpha 128",
                    [](const fs::path& d) {
                      // The colour is in the ramp, so the alpha alone is at fault: 128 is neither
                      // a hole nor opaque.
                      WritePixels(d / "rgb.png", 8, 1,
                                  [](int, int, uint8_t* p) { Rgb(p, 0, 0xFF, 0, 128); });
                    }},
        PackFailure{"PaletteFromRgbPng", "palette p from rgb.png\n", "not an indexed PNG",
                    [](const fs::path& d) {
                      WritePixels(d / "rgb.png", 8, 1,
                                  [](int, int, uint8_t* p) { Rgb(p, 0, 0, 0); });
                    }},
        PackFailure{"PaletteOf17", "palette p from many.png\n", "its palette has 17 entries",
                    [](const fs::path& d) {
                      // All 17 entries are black, which has a 4-bit form, leaving the number of
                      // entries as the one problem.
                      WriteIndexedPng(d / "many.png", 8, 1, std::vector<uint8_t>(8, 0),
                                      std::vector<std::array<uint8_t, 3>>(17));
                    }},
        PackFailure{"PngPaletteWithout4BitForm", "palette p from odd.png\n",
                    "palette entry 1 is #123456",
                    [](const fs::path& d) {
                      WriteIndexedPng(d / "odd.png", 8, 1, std::vector<uint8_t>(8, 0),
                                      {{0, 0, 0}, {0x12, 0x34, 0x56}});
                    }},
        PackFailure{"NotASound", "sound s.vlm adpcm\n", "s.vlm: cannot read the sound"},
        PackFailure{"EmptySound", "sound empty.wav pcm\n", "empty.wav: the sound holds no samples",
                    [](const fs::path& d) { WriteWav(d / "empty.wav", 15600, 1, {}); }},
        PackFailure{"ScriptTooLong", "clock 60\nscript long.vlm\n", "at most 65535",
                    [](const fs::path& d) { WriteFile(d / "long.vlm", std::string(70000, ' ')); }},
        PackFailure{"PictureTooComplex", "image noise.png\n", "more than the 65535 an image holds",
                    [](const fs::path& d) {
                      std::vector<uint8_t> indices(640 * 400);
                      uint32_t seed = 1;
                      // A fixed seed gives the same noise on every run. The unsigned product wraps
                      // at 32 bits, and the shift keeps the top four, an index from 0 to 15. At
                      // four bits a pixel the 256,000 pixels amount to 128,000 bytes with hardly
                      // any repeats to save on, well over the limit.
                      for (uint8_t& i : indices)
                        i = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 28);
                      WriteIndexedPng(d / "noise.png", 640, 400, indices, PngPalette());
                    }}),
    [](const testing::TestParamInfo<PackFailure>& info) { return info.param.name; });

TEST_F(PackTest, UsageErrors) {
  // Wrong arguments exit with 64, apart from the 1 of a pack that was started and failed. The
  // cases lack everything, lack the output, and add an unknown option.
  EXPECT_EQ(RunVelm({"pack"}).status, 64);
  EXPECT_EQ(RunVelm({"pack", "a.manifest"}).status, 64);
  EXPECT_EQ(RunVelm({"pack", "a.manifest", "-o", "x.QRX", "--shiny"}).status, 64);
  const VelmRun help = RunVelm({"pack", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("palette NAME from FILE.png"), std::string::npos);
  EXPECT_NE(help.out.find("Example:"), std::string::npos);
}

TEST_F(PackTest, MissingOutputDirectoryIsAnError) {
  WriteFile(Path("s.vlm"), "\\\n");
  WriteFile(Path("test.manifest"), "clock 60\nscript s.vlm\n");
  // Calls the program directly because Pack always writes into the test's own directory. The
  // manifest and script are good, so the missing directory is the only obstacle.
  const VelmRun run =
      RunVelm({"pack", Path("test.manifest").string(), "-o", Path("no/such/out.QRX").string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("no directory"), std::string::npos) << run.err;
}

// --- the manifest's own parts ---

TEST(ManifestColours, ParseTheWrittenForms) {
  struct Case {
    std::string text;
    std::optional<Colour4> colour;
  };
  // In the six-digit form the second digit of each pair must repeat the first or be 0, so #FF8800
  // and #F08000 both give (15, 8, 0), while the 12 in #123456 fits neither. The other refusals are
  // a wrong length, a missing # and digits that are not hex.
  const std::vector<Case> cases = {
      {"#F80", Colour4{15, 8, 0}},      {"#FF8800", Colour4{15, 8, 0}},
      {"#F08000", Colour4{15, 8, 0}},   {"#000000", Colour4{0, 0, 0}},
      {"#ffffff", Colour4{15, 15, 15}}, {"#123456", std::nullopt},
      {"#FF880", std::nullopt},         {"F80", std::nullopt},
      {"#GG0000", std::nullopt},        {"#", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseColour(c.text), c.colour) << c.text;
}

TEST(ManifestParse, CommentsQuotesAndNumbering) {
  // The # sign both starts a comment and begins a colour, and this text uses it both ways. "m"
  // stands for the manifest's name in errors, and "base" is put before the file names.
  const Manifest m = ParseManifest(
      "# a comment\n"
      "clock 56.42   # trailing comment\r\n"
      "script \"my script.vlm\"\n"
      "\n"
      "palette a #000 #111 #222 #333 #444 #555 #666 #777 #888 #999 #AAA #BBB #CCC #DDD #EEE #FFF\n"
      "palette b from b.png\n"
      "image one.png palette b transparent #F0F\n"
      "image two.png\n"
      "sound x.wav pcm\n",
      "m", "base");
  EXPECT_EQ(m.tickRate, 5642);
  EXPECT_EQ(m.script, fs::path("base") / "my script.vlm");
  ASSERT_EQ(m.palettes.size(), 2u);
  EXPECT_EQ(m.palettes[0].colours[10], (Colour4{10, 10, 10}));
  EXPECT_EQ(m.palettes[1].fromPng, fs::path("base") / "b.png");
  ASSERT_EQ(m.images.size(), 2u);
  // The name b is already resolved to its position in the palette list, where a is 0 and b is 1.
  EXPECT_EQ(m.images[0].palette, 1u);
  EXPECT_EQ(m.images[0].transparent, (Colour4{15, 0, 15}));
  EXPECT_FALSE(m.images[1].palette.has_value());
  ASSERT_EQ(m.sounds.size(), 1u);
  EXPECT_EQ(m.sounds[0].coding, SoundCoding::Pcm);
  // Comment lines and blank lines count too, so the number agrees with what an editor shows.
  EXPECT_EQ(m.sounds[0].line, 9);
}

// The engine's tables hold 256 palettes, 1024 images and 256 sounds; a manifest with more
// is refused at the line that asks for one too many.
TEST(ManifestParse, RefusesMoreEntriesThanTheTablesHold) {
  struct Case {
    std::string line;
    int allowed;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"palette p{} from x.png", 256, "at most 256 palettes"},
      {"image x.png", 1024, "at most 1024 images"},
      {"sound x.wav pcm", 256, "at most 256 sounds"},
  };
  for (const Case& c : cases) {
    std::string text = "clock 60\nscript s.vlm\n";
    // Runs to `allowed` inclusive, which writes one entry too many.
    for (int i = 0; i <= c.allowed; ++i) {
      std::string line = c.line;
      // Gives each palette its own name, since a repeated one is refused for a different reason.
      // The image and sound lines have no {} and are repeated as they are.
      if (const auto at = line.find("{}"); at != std::string::npos)
        line.replace(at, 2, std::to_string(i));
      text += line + "\n";
    }
    try {
      ParseManifest(text, "m", ".");
      ADD_FAILURE() << c.line << ": no error";
    } catch (const ManifestError& e) {
      const std::string where = "m:" + std::to_string(c.allowed + 3) + ": ";
      EXPECT_NE(std::string(e.what()).find(where + "a scenario holds " + c.message),
                std::string::npos)
          << e.what();
    }
    // One fewer is fine.
    text.erase(text.rfind(c.line.substr(0, 5)));
    // Cutting from the last occurrence of the directive removes the final line and leaves exactly
    // the allowed number. The test writes none of the files named, so parsing must succeed without
    // them.
    EXPECT_NO_THROW(ParseManifest(text, "m", ".")) << c.line;
  }
}

// The help and the parser come from one table: every directive that the parser names in
// its error is in the help's list, and every directive the help lists is parsed (none is
// an unknown directive).
TEST(ManifestParse, HelpListsTheDirectivesTheParserTakes) {
  std::string named;
  try {
    ParseManifest("clock 60\nscript s.vlm\nnosuch x\n", "m", ".");
    ADD_FAILURE() << "an unknown directive was taken";
  } catch (const ManifestError& e) {
    const std::string what = e.what();
    const std::size_t open = what.find("(directives: ");
    ASSERT_NE(open, std::string::npos) << what;
    // "(directives: " is 13 characters long, so this takes the comma-separated names up to the
    // last closing bracket.
    named = what.substr(open + 13, what.rfind(')') - open - 13);
  }
  const std::string help(ManifestHelp());
  std::size_t count = 0;
  for (std::size_t at = 0; at <= named.size(); ++count) {
    // For the last name find returns npos, which min turns into the end of the string. Then `at`
    // becomes two past the end and the loop stops after that name.
    const std::size_t comma = std::min(named.find(", ", at), named.size());
    const std::string keyword = named.substr(at, comma - at);
    // The line break, two spaces and trailing space tie the match to an entry of the help's list,
    // not to the same word inside a sentence.
    EXPECT_NE(help.find("\n  " + keyword + " "), std::string::npos) << keyword;
    try {
      // The directive has no arguments here, so an error about those is expected and accepted.
      // Only being called unknown fails the test.
      ParseManifest("clock 60\nscript s.vlm\n" + keyword + "\n", "m", ".");
    } catch (const ManifestError& e) {
      EXPECT_EQ(std::string(e.what()).find("unknown directive"), std::string::npos) << e.what();
    }
    at = comma + 2;
  }
  // Guards against a list that was split wrongly or came out short, and has to be changed when a
  // directive is added or removed.
  EXPECT_EQ(count, 6u) << named;
}

}  // namespace
}  // namespace velm::test
