// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "graphics/image_encoder.h"
#include "support/engine_harness.h"
#include "support/qrx_builder.h"

namespace velm {
namespace {

using test::Bytes;
using test::ComposeScript;
using test::EngineHarness;
using test::QrxBuilder;
using test::TempFile;
using test::ToBytes;
using Message = VirtualHost::Message;

// Builds scenario files in memory, writes them to a temporary file, loads that file through a real
// engine with a recorded host, and then compares the engine's tables, script text and host
// messages with what the bytes should give. The fixture keeps one engine, one host and one file
// path for the length of a test, so a second load in the same test runs on the state the first one
// left. Host messages pile up across loads, which is why the loops clear them before loading
// again. Larger groups of inputs are tables of cases run through one loop, with the case name or
// input printed on failure.
const std::string kNumbers = " 0 0 60 0";

std::array<uint8_t, 48> PalettePayload(uint8_t seed) {
  // The mask keeps the bytes in 0 to 15 and the ramp starts at the seed: seed 1 gives 1, 2, ...
  // 15, 0, 1 and so on. Seeds that differ modulo 16 give different payloads, so a palette can be
  // told from its neighbour.
  std::array<uint8_t, 48> p{};
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>((seed + i) & 0x0F);
  return p;
}

Bytes StoredImage(int8_t colour, int32_t rows = 2) {
  return EncodeImage(IndexedPicture(8, rows, colour));
}

// The parentheses matter: they ask for n copies of the value, where braces would make a two-byte
// list. Tests pick n so that the loaded clip's length identifies it.
Bytes PcmData(std::size_t n, uint8_t value = 0x20) { return Bytes(n, value); }

// A script with one section line per name, and a body that starts with "BODY".
std::string ScriptWith(const std::vector<std::string>& lines, std::string_view body = "BODY\\") {
  // The shared numbers end in 60 and 0, which the loader turns into a tick rate of 60 x 100 + 0 =
  // 6000.
  return ComposeScript(kNumbers, lines, body);
}

class LoaderTest : public ::testing::Test {
 protected:
  CScenarioEngine& e() { return *h.engine; }
  // Returns the engine's own result, 1 for a load that succeeded and 0 for one that failed. The
  // file stays on disk afterwards, so a test can load it again or derive a missing path from its
  // name.
  int Load(const QrxBuilder& builder) {
    file.Write(builder);
    return e().Load(file.string());
  }
  int LoadBytes(const Bytes& bytes) {
    file.Write(bytes);
    return e().Load(file.string());
  }
  // The engine stores the body as an offset into the whole script, so this is the text from that
  // offset to the end. When the offset equals the script's length the result is empty.
  std::string Body() const {
    const auto& s = h.engine->state().script;
    return std::string(s.begin() + h.engine->state().body, s.end());
  }
  std::string Text() const {
    const auto& s = h.engine->state().script;
    return std::string(s.begin(), s.end());
  }
  // Checks the state a failed load must leave whether or not some entries were kept: idle set, no
  // current sound, no palette handle. Reset comes last because it changes the state the earlier
  // checks look at, and it shows that starting a run finds no text to play.
  void ExpectNothingPlayable() {
    EXPECT_EQ(TestFields(e()).idle, 1);
    EXPECT_EQ(TestFields(e()).currentSound, -1);
    EXPECT_EQ(e().CurrentPaletteHandle(), nullptr);
    e().Reset();
    EXPECT_FALSE(e().InText()) << "a run after a failed load must end at once";
  }

  EngineHarness h;
  TempFile file{"loader"};
};

// A good scenario: one AK5 section (palette, two images), one PKN section (two clips).
QrxBuilder GoodScenario() {
  // The order of the section lines must match the order of the Add calls, because the loader pairs
  // lines with sections by position in the file. The two images and the two clips differ in type,
  // so both get checked by one load.
  QrxBuilder b(ScriptWith({"pics.AK5", "snd.PKN"}));
  b.AddAK5().Palette(PalettePayload(1)).Image(1, StoredImage(3)).Image(2, StoredImage(4));
  b.AddPKN().Sound(0, PcmData(100)).Sound(1, PcmData(50));
  return b;
}

TEST_F(LoaderTest, LoadsAGoodScenario) {
  ASSERT_EQ(Load(GoodScenario()), 1);
  EXPECT_TRUE(h.host.messages.empty());
  EXPECT_EQ(TestFields(e()).paletteCount, 1);
  EXPECT_EQ(TestFields(e()).imageCount, 2);
  EXPECT_EQ(TestFields(e()).soundCount, 2);
  // A clip of type 0 has one sample a byte, so 100 bytes give length 100, while the type 1 clip
  // reaches the same length from 50 bytes.
  EXPECT_EQ(TestFields(e()).sounds[0]->length, 100u);
  EXPECT_EQ(TestFields(e()).sounds[1]->length, 100u);  // ADPCM: two samples a byte
  EXPECT_EQ(TestFields(e()).images[0]->memory, CImage::Expand(StoredImage(3)));
  EXPECT_EQ(TestFields(e()).images[1]->memory, CImage::Expand(StoredImage(4)));
  const auto payload = PalettePayload(1);
  EXPECT_EQ(TestFields(e()).palettes[0]->logPalette.palPalEntry,
            CColorSet(std::span<const uint8_t, 48>(payload)).logPalette.palPalEntry);
  EXPECT_EQ(Body(), "BODY\\");
  // Loading leaves the cursor on the first byte of the body, past the header and the section list.
  EXPECT_EQ(TestFields(e()).cursor, TestFields(e()).body);
  EXPECT_EQ(TestFields(e()).tickRate, 6000);
  EXPECT_EQ(TestFields(e()).idle, 1);
  EXPECT_EQ(TestFields(e()).currentSound, -1);
}

struct FailureCase {
  std::string name;
  // A function and not ready bytes, so that the file is built when its case runs.
  std::function<Bytes()> file;
  int result;
  // Compared as a whole list, so an extra message, a missing one or a different order fails the
  // case. Empty means the load must be silent.
  std::vector<Message> messages;
};

// The script lists no sections, so the signature alone decides whether this file loads.
Bytes WithSignature(std::array<uint8_t, 8> signature) {
  return QrxBuilder(ScriptWith({})).Signature(signature).Build();
}

TEST_F(LoaderTest, SignatureAndMagicCases) {
  const std::vector<Message> notQrx = {{"This is not QRX file.", "Error"}};
  const std::vector<Message> notVelm = {{"This file is not for VELM!", "Error"}};
  // A bad AK5 section reports twice, first the format and then the load failure; a bad PKN section
  // reports once.
  const std::vector<Message> badAk5 = {{"Incorrect data format detected.", "AK5"},
                                       {"AK5 Load Failure", "load"}};
  const std::vector<Message> badPkn = {{"Incorrect data format detected.", "PKN"}};
  const auto withAk5Signature = [](std::array<uint8_t, 8> sig) {
    QrxBuilder b(ScriptWith({"a.AK5"}));
    b.AddAK5().Signature(sig).Palette(PalettePayload(0));
    return b.Build();
  };
  const auto withPknSignature = [](std::array<uint8_t, 8> sig) {
    QrxBuilder b(ScriptWith({"a.PKN"}));
    b.AddPKN().Signature(sig).Sound(0, PcmData(8));
    return b.Build();
  };
  // The three signatures are not equally strict. QRX and AK5 need their letters and a zero in byte
  // 3, while PKN takes 'X' there; bytes 4 to 7 are free in all of them. Seven bytes fail as no
  // signature, but eight good bytes with nothing after them get past it and fail on the missing
  // magic. A listed section that is absent from the file gives the same messages as one with wrong
  // letters.
  const std::vector<FailureCase> cases = {
      {"empty file", [] { return Bytes{}; }, 0, notQrx},
      {"seven bytes", [] { return Bytes{'Q', 'R', 'X', 0, 0, 0, 0}; }, 0, notQrx},
      {"byte 3 not zero",
       [] {
         return WithSignature({'Q', 'R', 'X', 1, 0, 0, 0, 0});
       },
       0, notQrx},
      {"wrong letters",
       [] {
         return WithSignature({'Q', 'R', 'Y', 0, 0, 0, 0, 0});
       },
       0, notQrx},
      {"lower case",
       [] {
         return WithSignature({'q', 'r', 'x', 0, 0, 0, 0, 0});
       },
       0, notQrx},
      {"bytes 4-7 anything",
       [] {
         return WithSignature({'Q', 'R', 'X', 0, 9, 8, 7, 6});
       },
       1,
       {}},
      {"eight bytes, no length", [] { return Bytes{'Q', 'R', 'X', 0, 0, 0, 0, 0}; }, 0, notVelm},
      {"no magic", [] { return QrxBuilder("VELX 0 0 60 0\r\n.\r\n.\r\n.\r\n").Build(); }, 0,
       notVelm},
      {"short text", [] { return QrxBuilder("VEL").Build(); }, 0, notVelm},
      {"empty text", [] { return QrxBuilder("").Build(); }, 0, notVelm},
      {"AK5 byte 3",
       [&] {
         return withAk5Signature({'A', 'K', '5', 1, 0, 0, 0, 0});
       },
       0, badAk5},
      {"AK5 letters",
       [&] {
         return withAk5Signature({'A', 'K', '6', 0, 0, 0, 0, 0});
       },
       0, badAk5},
      {"AK5 bytes 4-7",
       [&] {
         return withAk5Signature({'A', 'K', '5', 0, 1, 2, 3, 4});
       },
       1,
       {}},
      {"PKN letters",
       [&] {
         return withPknSignature({'P', 'K', 'M', 0, 0, 0, 0, 0});
       },
       0, badPkn},
      {"PKN byte 3",
       [&] {
         return withPknSignature({'P', 'K', 'N', 'X', 1, 2, 3, 4});
       },
       1,
       {}},
      {"AK5 missing", [] { return QrxBuilder(ScriptWith({"a.AK5"})).Build(); }, 0, badAk5},
      {"PKN missing", [] { return QrxBuilder(ScriptWith({"a.pkn"})).Build(); }, 0, badPkn},
  };
  for (const FailureCase& c : cases) {
    h.host.messages.clear();
    EXPECT_EQ(LoadBytes(c.file()), c.result) << c.name;
    EXPECT_EQ(h.host.messages, c.messages) << c.name;
  }
}

TEST_F(LoaderTest, MissingFileAndDirectory) {
  const std::vector<Message> notExist = {{"Specified file is not exist.", "Error"}};
  EXPECT_EQ(
      e().Load((std::filesystem::temp_directory_path() / "no-such-velm-fixture.qrx").string()), 0);
  EXPECT_EQ(h.host.messages, notExist);
  h.host.messages.clear();
  // A directory exists but cannot be read as a scenario, and must be reported with the same
  // message as a path that is not there.
  EXPECT_EQ(e().Load(std::filesystem::temp_directory_path().string()), 0);
  EXPECT_EQ(h.host.messages, notExist);
}

struct RateCase {
  std::string numbers;
  uint16_t tickRate;
};

TEST_F(LoaderTest, HeaderNumbersGiveTheTickRate) {
  // The third number is W, held between 10 and 600: 5 gives 1000 and 700 gives 60000. The fourth
  // is brought to two digits before it is added, so 5 counts as 50, 425 as 42 and 1000 as 10. The
  // sign survives, so -5 counts as -50 and gives 6000 - 50 = 5950. With W 10 and -1000 the sum is
  // 1000 - 10000 = -9000, stored as 56536.
  const std::vector<RateCase> cases = {
      {" 0 0 56 42", 5642},
      {" 0 0 5 0", 1000},
      {" 0 0 700 0", 60000},
      {" 0 0 600 99", 60099},
      {" 0 0 -5 0", 1000},
      {" 0 0 60 5", 6050},
      {" 0 0 60 10", 6010},
      {" 0 0 60 99", 6099},
      {" 0 0 60 425", 6042},
      {" 0 0 60 12345", 6023},
      {" 0 0 60 1000", 6010},
      {" 0 0 60 -5", 5950},
      // W x 100 + F is kept as an unsigned 16-bit number.
      {" 0 0 10 -1000", static_cast<uint16_t>(1000 - 10000)},
      // Any text without digits or '-' separates the numbers, line ends included.
      {"(1, 2)\r\nrate: 56.42 ticks", 5642},
  };
  for (const RateCase& c : cases) {
    ASSERT_EQ(Load(QrxBuilder(ComposeScript(c.numbers, {}, "BODY"))), 1) << c.numbers;
    EXPECT_EQ(TestFields(e()).tickRate, c.tickRate) << c.numbers;
    EXPECT_EQ(Body(), "BODY") << c.numbers;
  }
}

struct ListCase {
  std::string name;
  std::string script;
  // Adds just the sections that the list should cause to be read. A line wrongly taken for a
  // section would then meet the wrong signature or the end of the file, and the load would fail.
  std::function<void(QrxBuilder&)> sections;
  int16_t palettes;
  int16_t sounds;
};

TEST_F(LoaderTest, SectionListRules) {
  const auto oneAk5 = [](QrxBuilder& b) { b.AddAK5().Palette(PalettePayload(2)); };
  const auto onePkn = [](QrxBuilder& b) { b.AddPKN().Sound(0, PcmData(10)); };
  const std::string head = "VELM" + kNumbers + "\r\n";
  // An extension counts in all upper or all lower case; "Ak5" and "pKn" are passed over without
  // using up a section. In these scripts the body starts after the second line finishing in '.',
  // counted from the line that closes the list. The ".end" line closes the list but does not
  // finish in '.', so that case needs both "x." and "y." before BODY.
  const std::vector<ListCase> cases = {
      {"lone dot", head + ".\r\na.AK5\r\n.\r\n.\r\nBODY", oneAk5, 1, 0},
      {"number after the dot", head + ".3\r\na.AK5\r\n.\r\n.\r\nBODY", oneAk5, 1, 0},
      // No digit after the '.': the 5 of the first extension is taken, that entry is passed.
      {"text after the dot", head + ".list\r\nx.AK5\r\ny.PKN\r\n.\r\n.\r\nBODY", onePkn, 0, 1},
      {"lower case", head + ".\r\na.ak5\r\nb.pkn\r\n.\r\n.\r\nBODY",
       [&](QrxBuilder& b) {
         oneAk5(b);
         onePkn(b);
       },
       1, 1},
      {"mixed case reads nothing", head + ".\r\na.Ak5\r\nb.AK5\r\nc.pKn\r\n.\r\n.\r\nBODY", oneAk5,
       1, 0},
      {"other names read nothing", head + ".\r\nreadme.TXT\r\nb.PKN\r\n.\r\n.\r\nBODY", onePkn, 0,
       1},
      {"lines without a dot", head + ".\r\nnothing here\r\nb.PKN\r\nnor here\r\n.\r\n.\r\nBODY",
       onePkn, 0, 1},
      {"empty list", head + ".\r\n.\r\n.\r\nBODY",
       [](QrxBuilder& b) { b.Trailing(ToBytes("junk")); }, 0, 0},
      // Reached while looking for a '.', a line-start '.' is read as an entry and ends the list.
      {"entry that ends the list", head + ".\r\nno dot\r\n.PKN\r\nend.\r\nend.\r\nBODY", onePkn, 0,
       1},
      {"header lines before the list", head + "title\r\nmore\r\n.\r\na.PKN\r\n.\r\n.\r\nBODY",
       onePkn, 0, 1},
      {"closing line with text", head + ".\r\na.PKN\r\n.end\r\nx.\r\ny.\r\nBODY", onePkn, 0, 1},
  };
  for (const ListCase& c : cases) {
    QrxBuilder b(c.script);
    c.sections(b);
    h.host.messages.clear();
    ASSERT_EQ(Load(b), 1) << c.name;
    EXPECT_TRUE(h.host.messages.empty()) << c.name;
    EXPECT_EQ(TestFields(e()).paletteCount, c.palettes) << c.name;
    EXPECT_EQ(TestFields(e()).soundCount, c.sounds) << c.name;
    EXPECT_EQ(Body(), "BODY") << c.name;
  }
}

TEST_F(LoaderTest, NumbersRunOnAcrossSections) {
  // Sections of both kinds alternate, and the second AK5 puts its image before its palette.
  // Entries must be numbered by kind in file order, whatever section they came from: the 3-row
  // image becomes number 2 and the palette beside it number 1.
  QrxBuilder b(ScriptWith({"a.AK5", "b.PKN", "c.ak5", "d.pkn"}));
  b.AddAK5().Palette(PalettePayload(1)).Image(1, StoredImage(1)).Image(4, StoredImage(2));
  b.AddPKN().Sound(0, PcmData(11));
  b.AddAK5().Image(3, StoredImage(5, 3)).Palette(PalettePayload(7));
  b.AddPKN().Sound(0, PcmData(22)).Sound(3, PcmData(33));
  ASSERT_EQ(Load(b), 1);
  ASSERT_EQ(TestFields(e()).imageCount, 3);
  ASSERT_EQ(TestFields(e()).paletteCount, 2);
  ASSERT_EQ(TestFields(e()).soundCount, 3);
  EXPECT_EQ(TestFields(e()).images[2]->memory, CImage::Expand(StoredImage(5, 3)));
  const auto second = PalettePayload(7);
  EXPECT_EQ(TestFields(e()).palettes[1]->logPalette.palPalEntry,
            CColorSet(std::span<const uint8_t, 48>(second)).logPalette.palPalEntry);
  EXPECT_EQ(TestFields(e()).sounds[0]->length, 11u);
  EXPECT_EQ(TestFields(e()).sounds[1]->length, 22u);
  // The type 3 clip doubles like type 1: 33 bytes give 66 samples.
  EXPECT_EQ(TestFields(e()).sounds[2]->length, 66u);
}

struct SizeCase {
  std::string name;
  // Replaces the size written for the AK5 section; without a value the builder's own size stands.
  std::optional<uint32_t> firstSize;
  int16_t palettes;  // of the first section's three
  int16_t sounds;    // of the PKN section after it
  int result;
};

TEST_F(LoaderTest, SectionSizes) {
  // The size is looked at between entries and not inside them. With 41, one byte past the 40-byte
  // head, the first palette is still read whole, just as with 105, which covers it exactly. With
  // 40 or 1 no entry is read at all. In the short cases the PKN line then finds other bytes where
  // its signature should be, so the load fails while the palettes already read stay counted.
  const std::vector<SizeCase> cases = {
      {"exact", std::nullopt, 3, 1, 1},
      // The size is counted, not sought: too small a size stops early and the next
      // section's size and signature are read from inside this container.
      {"one entry's worth", 40 + 65, 1, 0, 0},
      {"one byte into the entries", 41, 1, 0, 0},
      {"head only", 40, 0, 0, 0},
      {"one", 1, 0, 0, 0},
  };
  for (const SizeCase& c : cases) {
    QrxBuilder b(ScriptWith({"a.AK5", "b.PKN"}));
    auto& ak5 =
        b.AddAK5().Palette(PalettePayload(1)).Palette(PalettePayload(2)).Palette(PalettePayload(3));
    if (c.firstSize) ak5.Size(*c.firstSize);
    b.AddPKN().Sound(0, PcmData(10));
    h.host.messages.clear();
    EXPECT_EQ(Load(b), c.result) << c.name;
    EXPECT_EQ(TestFields(e()).paletteCount, c.palettes) << c.name;
    EXPECT_EQ(TestFields(e()).soundCount, c.sounds) << c.name;
    if (c.result == 0) {
      EXPECT_EQ(h.host.messages, (std::vector<Message>{{"Incorrect data format detected.", "PKN"}}))
          << c.name;
    }
  }
}

TEST_F(LoaderTest, SizeZeroOrLargeReadsToTheEndOfTheFile) {
  // The PKN section is the last one, so reading to the end of the file yields its three clips and
  // nothing else. The last has 5 bytes of type 1, hence length 10.
  for (uint32_t size : {0u, 0xFFFFFFFFu, 100000u}) {
    QrxBuilder b(ScriptWith({"a.AK5", "b.PKN"}));
    b.AddAK5().Palette(PalettePayload(1)).Image(1, StoredImage(2));
    b.AddPKN().Size(size).Sound(0, PcmData(10)).Sound(0, PcmData(20)).Sound(1, PcmData(5));
    ASSERT_EQ(Load(b), 1) << size;
    EXPECT_EQ(TestFields(e()).soundCount, 3) << size;
    EXPECT_EQ(TestFields(e()).sounds[2]->length, 10u) << size;
  }
  // Size 0 on a middle section runs into the next one: its size field is taken for an
  // image type, its head for that image and a palette, the rest of the file for entries
  // until the file ends; the second section line then finds no signature.
  QrxBuilder b(ScriptWith({"a.AK5", "b.AK5"}));
  b.AddAK5().Size(0).Palette(PalettePayload(1));
  b.AddAK5().Palette(PalettePayload(2));
  EXPECT_EQ(Load(b), 0);
  EXPECT_EQ(TestFields(e()).paletteCount, 2);
  EXPECT_EQ(TestFields(e()).imageCount, 1);
}

struct BlankingCase {
  std::string body;
  std::string blanked;
};

TEST_F(LoaderTest, CommentsOfTheBodyAreBlanked) {
  // A comment runs from ';' up to the CR LF pair and becomes as many spaces as it had bytes, so
  // positions in the text do not move: ";draw" turns into five spaces. A lone CR is blanked like
  // any other byte. A backslash outside a comment stops the blanking for the rest of the body, but
  // one inside a comment is just blanked.
  const std::vector<BlankingCase> cases = {
      {"d1;draw\r\nd2", "d1     \r\nd2"},
      {"d1;\r\nd2", "d1 \r\nd2"},
      {"d1 ;a\\b\r\nd2\\ ;kept\r\n", "d1     \r\nd2\\ ;kept\r\n"},
      {"\\;kept", "\\;kept"},
      {"d1;to the end", "d1" + std::string(11, ' ')},
      {";\x81\r\nX", "  \r\nX"},  // bytes one at a time: the CR after a lead byte ends it
      {"a;b\rc\r\nd", "a    \r\nd"},
  };
  for (const BlankingCase& c : cases) {
    // Comments are put in the header and in the list too, to show that blanking starts at the
    // body. The list comment has no '.', so it names no section.
    const std::string script =
        ComposeScript(" 0 0 60 0 ;header comment", {"; list comment"}, c.body);
    ASSERT_EQ(Load(QrxBuilder(script)), 1) << c.body;
    EXPECT_EQ(Body(), c.blanked) << c.body;
    EXPECT_EQ(Text().substr(0, TestFields(e()).body), script.substr(0, TestFields(e()).body))
        << "header left as it was";
  }
}

TEST_F(LoaderTest, LabelIndexLeavesOutLabelsInComments) {
  // Label 5 stands first inside a comment and then for real, and label 6 stands in a comment
  // alone. This pins the order of steps: indexing before blanking would find both commented
  // labels.
  const std::string body = "j5 ;#5 #6\r\n#5 =@1,1";
  const std::string script = ComposeScript(" 0 0 60 0", {}, body);
  ASSERT_EQ(Load(QrxBuilder(script)), 1);
  ASSERT_TRUE(TestFields(e()).labelIndexBuilt);
  // The recorded position is just past the label's digits. The search from the end picks the real
  // "#5" and not the one in the comment.
  EXPECT_EQ(e().LabelPosition(5), script.rfind("#5") + 2);
  EXPECT_EQ(e().LabelPosition(6), std::nullopt);
}

TEST_F(LoaderTest, ScansThatReachTheEndOfTheText) {
  const std::string head = "VELM" + kNumbers;
  // Each text stops at a different stage of the header scan: after the magic, in the numbers,
  // before, at or inside the list, and in the search for the body. All of them load.
  const std::vector<std::string> scripts = {
      "VELM",
      head,
      head + "\r\n",
      head + "\r\nno list at all",
      head + "\r\n.",
      head + "\r\n.\r\n",
      head + "\r\n.\r\nno closing line",
      head + "\r\n.\r\n.\r\n",
      head + "\r\n.\r\n.\r\nno end of the header",
      head + "\r\n.\r\n.\r\n.\r\n",
      head + "\r\n.\r\nx.",
      head + "\r\n.\r\nx.AK",
  };
  for (const std::string& script : scripts) {
    h.host.messages.clear();
    ASSERT_EQ(Load(QrxBuilder(script)), 1) << script;
    EXPECT_TRUE(h.host.messages.empty()) << script;
    // With no body found, its offset rests at the end of the text, which makes the run below
    // finish at once and not read past the end.
    EXPECT_EQ(TestFields(e()).body, TestFields(e()).scriptLength) << script;
    e().Reset();
    EXPECT_FALSE(e().InText()) << script;
  }
}

TEST_F(LoaderTest, FileEndingInsideTheScriptKeepsWhatCame) {
  const std::string script = ScriptWith({}, "BODY");
  QrxBuilder b(script);
  // Claims 500 bytes more than the file holds. The recorded length must come from the bytes read,
  // not from the field.
  b.ScriptLengthField(static_cast<uint16_t>(script.size() + 500));
  ASSERT_EQ(Load(b), 1);
  EXPECT_EQ(TestFields(e()).scriptLength, script.size());
  EXPECT_EQ(TestFields(e()).script.size(), script.size());
  EXPECT_EQ(Body(), "BODY");

  // Cut inside the magic: the text that came is too short for it.
  QrxBuilder cut(script);
  // Eight bytes of signature and two of length leave 2 bytes of text, too few for the four letters
  // of the magic.
  cut.TruncateTo(12);
  EXPECT_EQ(Load(cut), 0);
  EXPECT_EQ(TestFields(e()).scriptLength, 2);
  EXPECT_EQ(h.host.messages.back(), (Message{"This file is not for VELM!", "Error"}));
}

struct TruncationCase {
  std::string name;
  std::string sectionLine;
  std::function<void(QrxBuilder&)> sections;
  int16_t palettes;
  int16_t images;
  int16_t sounds;
};

TEST_F(LoaderTest, FileEndingInsideAnEntryDropsThatEntry) {
  // A file that ends inside an entry is no error: the load returns 1 without a message, and
  // entries completed before the cut keep their place. The cuts fall at different points, such as
  // the type byte, the length field and the data.
  const std::vector<TruncationCase> cases = {
      {"image data cut", "a.AK5",
       [](QrxBuilder& b) { b.AddAK5().Palette(PalettePayload(1)).Image(1, StoredImage(2), 1000); },
       1, 0, 0},
      {"palette payload cut", "a.AK5",
       [](QrxBuilder& b) { b.AddAK5().Palette(PalettePayload(1)).Raw(Bytes(30, 0)); }, 1, 0, 0},
      {"image length cut", "a.AK5",
       [](QrxBuilder& b) {
         // After one whole image comes an entry that stops one byte into its length field: a type
         // byte, 24 bytes of head, then a single byte. The first image must still count.
         b.AddAK5().Image(1, StoredImage(2)).Raw(Bytes{5}).Raw(Bytes(24, 0)).Raw(Bytes{1});
       },
       0, 1, 0},
      {"sound length far beyond the file", "a.PKN",
       [](QrxBuilder& b) { b.AddPKN().Sound(0, PcmData(10)).Sound(1, PcmData(10), 0xFFFFFFF0u); },
       0, 0, 1},
      {"sound length cut", "a.PKN",
       [](QrxBuilder& b) { b.AddPKN().Sound(0, PcmData(10)).Raw(Bytes(21, 0)); }, 0, 0, 1},
      {"type byte only", "a.PKN", [](QrxBuilder& b) { b.AddPKN().Raw(Bytes{3}); }, 0, 0, 0},
  };
  for (const TruncationCase& c : cases) {
    QrxBuilder b(ScriptWith({c.sectionLine}));
    c.sections(b);
    h.host.messages.clear();
    ASSERT_EQ(Load(b), 1) << c.name;
    EXPECT_TRUE(h.host.messages.empty()) << c.name;
    EXPECT_EQ(TestFields(e()).paletteCount, c.palettes) << c.name;
    EXPECT_EQ(TestFields(e()).imageCount, c.images) << c.name;
    EXPECT_EQ(TestFields(e()).soundCount, c.sounds) << c.name;
  }
}

TEST_F(LoaderTest, SectionAfterTheEndOfTheFileFailsItsSignature) {
  QrxBuilder b(ScriptWith({"a.PKN", "b.AK5"}));
  // The entry claims 5000 bytes and holds 10, so the clip is dropped. That alone would be
  // tolerated; the load fails because the script lists another section and no bytes are left for
  // its signature.
  b.AddPKN().Sound(0, PcmData(10), 5000);  // the file ends inside this entry
  EXPECT_EQ(Load(b), 0);
  EXPECT_EQ(h.host.messages, (std::vector<Message>{{"Incorrect data format detected.", "AK5"},
                                                   {"AK5 Load Failure", "load"}}));
  EXPECT_EQ(TestFields(e()).soundCount, 0);
}

TEST_F(LoaderTest, EntriesBeyondTheTablesAreReadPastAndDropped) {
  QrxBuilder b(ScriptWith({"a.AK5", "b.PKN"}));
  auto& ak5 = b.AddAK5();
  for (int i = 0; i < kMaxPalettes + 10; ++i) ak5.Palette(PalettePayload(static_cast<uint8_t>(i)));
  // The types alternate and the colours cycle through 16, so neighbouring entries differ in
  // content and an entry stored under the wrong number shows up.
  for (int i = 0; i < kMaxImages + 6; ++i)
    ak5.Image(i % 2 ? 2 : 1, StoredImage(static_cast<int8_t>(i % 16)));
  auto& pkn = b.AddPKN();
  // Clip i has i + 1 bytes, so its length tells which entry it was: the last one kept, at
  // kMaxSounds - 1, must have length kMaxSounds.
  for (int i = 0; i < kMaxSounds + 4; ++i) pkn.Sound(0, PcmData(static_cast<std::size_t>(i + 1)));
  // The PKN signature can be found only if the surplus palettes and images were read through to
  // their last byte.
  ASSERT_EQ(Load(b), 1);
  EXPECT_EQ(TestFields(e()).paletteCount, kMaxPalettes);
  EXPECT_EQ(TestFields(e()).imageCount, kMaxImages);
  EXPECT_EQ(TestFields(e()).soundCount, kMaxSounds);
  // The entries dropped were read past: the last ones kept are the right ones.
  EXPECT_EQ(TestFields(e()).images[kMaxImages - 1]->memory,
            CImage::Expand(StoredImage((kMaxImages - 1) % 16)));
  EXPECT_EQ(TestFields(e()).sounds[kMaxSounds - 1]->length, static_cast<uint32_t>(kMaxSounds));
}

TEST_F(LoaderTest, ImagesPastTheMemoryBudgetKeepTheirNumberAndDrawNothing) {
  // A Run of 255 groups that name no plane: 3 stored bytes, 2,043 expanded.
  const Bytes heavy = {0x07, 0xFD, 0x0F};
  const std::size_t expanded = CImage::MeasureExpanded(heavy);
  ASSERT_EQ(expanded, 2043u);
  // Room for two of the heavy images and 100 bytes more: 2 x 2043 + 100 = 4186. The third would
  // need 6129 and is refused, while the small fourth fits in what remains.
  TestFields(e()).expandedImageBudget = 2 * expanded + 100;
  QrxBuilder b(ScriptWith({"a.AK5"}));
  b.AddAK5().Image(1, heavy).Image(1, heavy).Image(1, heavy).Image(1, StoredImage(2));
  ASSERT_EQ(Load(b), 1);
  // The refused image still takes its number, so the one after it stays at index 3 and scripts
  // that name images by number keep working.
  ASSERT_EQ(TestFields(e()).imageCount, 4);
  EXPECT_EQ(TestFields(e()).images[1]->memory.size(), expanded);
  EXPECT_EQ(TestFields(e()).images[2]->memory, Bytes{0x0F});  // over the budget: End alone
  EXPECT_EQ(TestFields(e()).images[3]->memory,
            CImage::Expand(StoredImage(2)));  // small enough to fit
  EXPECT_LE(TestFields(e()).expandedImageBytes, TestFields(e()).expandedImageBudget);

  // The budget is the scenario's: the next load starts again from nothing.
  ASSERT_EQ(Load(b), 1);
  EXPECT_EQ(TestFields(e()).images[1]->memory.size(), expanded);
}

TEST_F(LoaderTest, EveryTruncationOfAFileLoadsOrFailsCleanly) {
  const Bytes whole = GoodScenario().Build();
  // Runs from an empty file up to and including the whole one, so both ends of the range are
  // tried.
  for (std::size_t n = 0; n <= whole.size(); ++n) {
    h.host.messages.clear();
    const int result =
        LoadBytes(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)));
    // Success and silence must go together: a failed load always tells the host something, and a
    // successful one tells it nothing.
    EXPECT_EQ(result == 1, h.host.messages.empty()) << n;
    // The first 10 bytes are signature and length field, so at most n - 10 bytes of script can
    // have come. The test on n keeps the unsigned subtraction from wrapping.
    EXPECT_LE(TestFields(e()).scriptLength, n < 10 ? 0 : n - 10) << n;
    EXPECT_LE(TestFields(e()).body, TestFields(e()).scriptLength) << n;
    EXPECT_LE(TestFields(e()).imageCount, 2) << n;
    EXPECT_LE(TestFields(e()).soundCount, 2) << n;
  }
}

TEST_F(LoaderTest, AFailedLoadLeavesNothingToPlay) {
  ASSERT_EQ(Load(GoodScenario()), 1);
  // Puts the engine in the middle of a play, with a palette and a running clip, so that the checks
  // after the failure have something to find cleared.
  TestFields(e()).idle = 0;
  TestFields(e()).currentPalette = 0;
  TestFields(e()).currentSound = 1;
  TestFields(e()).sounds[1]->Play(1);
  ASSERT_NE(e().CurrentPaletteHandle(), nullptr);

  // A bad second section after a good first: the first section's entries stay.
  QrxBuilder b(ScriptWith({"a.AK5", "b.AK5"}, "BODY"));
  b.AddAK5().Palette(PalettePayload(1));
  b.AddAK5().Signature(ToBytes("XXXXXXXX")).Palette(PalettePayload(2));
  EXPECT_EQ(Load(b), 0);
  EXPECT_EQ(TestFields(e()).paletteCount, 1);
  EXPECT_EQ(TestFields(e()).imageCount, 0);
  EXPECT_EQ(TestFields(e()).soundCount, 0);
  // The two failures leave different things behind. After a bad section the script and earlier
  // entries remain, though they cannot be played; after a missing file there is no script and the
  // tables are empty.
  EXPECT_TRUE(e().HasScript());
  ExpectNothingPlayable();

  ASSERT_EQ(Load(GoodScenario()), 1);
  EXPECT_EQ(e().Load(file.string() + ".missing"), 0);
  EXPECT_FALSE(e().HasScript());
  EXPECT_EQ(TestFields(e()).paletteCount, 0);
  ExpectNothingPlayable();
}

TEST_F(LoaderTest, LoadReopensTheDeviceWithTheFixedFormat) {
  ASSERT_EQ(h.device->Open(WaveFormat::AtRate(8000)), MMSYSERR_NOERROR);
  ASSERT_EQ(Load(GoodScenario()), 1);
  EXPECT_EQ(h.device->rate(), kFixedRate);
  h.device->Open(WaveFormat::AtRate(8000));
  // The format is set again even when the file cannot be opened, so a failed load does not leave
  // the device at 8000.
  EXPECT_EQ(e().Load(file.string() + ".missing"), 0);
  EXPECT_EQ(h.device->rate(), kFixedRate);
}

TEST_F(LoaderTest, LoadStopsTheClipThatWasPlaying) {
  ASSERT_EQ(Load(GoodScenario()), 1);
  TestFields(e()).sounds[0]->Play(1);
  TestFields(e()).currentSound = 0;
  uint32_t position = 0;
  // The time moves on before and after the second load. A clip still running would report a
  // position above 0 at time 50.
  h.device->SetTime(5);
  ASSERT_EQ(Load(GoodScenario()), 1);
  h.device->SetTime(50);
  ASSERT_EQ(h.device->GetPosition(position), MMSYSERR_NOERROR);
  EXPECT_EQ(position, 0u);
  EXPECT_EQ(TestFields(e()).currentSound, -1);
}

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with a macro and Clang through __has_feature. The feature test has
// its own nested #if because a preprocessor without __has_feature could not parse the call.
#define VELM_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELM_UNDER_ASAN 1
#endif
#endif

#ifndef VELM_UNDER_ASAN
// The first field of statm is the process's total size in pages, so 5000 pages of 4096 bytes make
// 20,480,000. It stands inside the #ifndef because its one caller is left out under the sanitizer
// as well.
uint64_t AddressSpaceBytes() {
  std::ifstream statm("/proc/self/statm");
  uint64_t pages = 0;
  statm >> pages;
  return pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}
#endif

TEST_F(LoaderTest, MemoryThatCannotBeHadFailsTheLoad) {
#ifdef VELM_UNDER_ASAN
  GTEST_SKIP() << "the sanitizer needs an unlimited address space";
#else
  // A sound entry of 256 MiB, the file made sparse so that writing it costs nothing.
  constexpr uint32_t kDataBytes = 256u << 20;
  QrxBuilder b(ScriptWith({"a.AK5", "b.PKN"}));
  b.AddAK5().Palette(PalettePayload(1));
  // The builder writes the entry's length but no data; extending the file below by the same amount
  // makes the entry complete. The load therefore fails on memory and not on a file that ends
  // early.
  b.AddPKN().Sound(1, Bytes{}, kDataBytes);
  file.Write(b);
  std::filesystem::resize_file(file.path(), std::filesystem::file_size(file.path()) + kDataBytes);

  // The limit is set in a child process because it would otherwise hold for the rest of the test
  // run, and an unprivileged process cannot raise a hard limit again.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Allows 64 MiB above what is already mapped: enough for ordinary work, too little for the 256
    // MiB clip.
    const rlim_t limit = AddressSpaceBytes() + (64u << 20);
    const rlimit rl{limit, limit};
    if (::setrlimit(RLIMIT_AS, &rl) != 0) ::_exit(10);
    const int result = e().Load(file.string());
    // Assertions made in the child would not reach the parent's report, so the findings are
    // gathered as booleans and passed on through the exit status: 0 for all true, 1 for a wrong
    // outcome, 10 if the limit could not be set.
    const bool told =
        h.host.messages == std::vector<Message>{{"Incorrect data format detected.", "Error"}};
    // Running out of memory throws everything away, including the palette that had already loaded,
    // unlike a bad signature, which keeps earlier entries.
    const bool discarded =
        TestFields(e()).paletteCount == 0 && TestFields(e()).soundCount == 0 && !e().HasScript();
    ::_exit(result == 0 && told && discarded ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Fails if a signal ended the child, as an uncaught allocation failure would by aborting it; the
  // exit status has meaning only after a normal exit.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

}  // namespace
}  // namespace velm
