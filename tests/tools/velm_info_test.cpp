// SPDX-License-Identifier: GPL-3.0-or-later
// velm info, and the load failures and usage errors that every command shares.

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "player/headless_session.h"
#include "scenario_fixtures.h"
#include "tools/scenario_summary.h"
#include "velm_runner.h"

namespace velm::test {
namespace {

// Images that would take the expanded images past the memory budget are left blank; the
// summary names them and says why. The budget is lowered here so that small images pass it.
TEST(VelmInfo, ImagesPastTheBudgetAreNamed) {
  // The script names one AK5, so the images added below all go into that one resource.
  QrxBuilder builder(ComposeScript(" 0 0 60 0", {"a.AK5"}, "\\"));
  const Bytes repeatImage = {0x13, 0xF0, 0x05, 0x0F};  // 11 bytes expanded
  // The summary lists the images in the order they are added here; the first and the third hold
  // the same bytes.
  builder.AddAK5().Image(1, kGroupImage).Image(2, repeatImage).Image(1, kGroupImage);
  TempFile file("budget");
  file.Write(builder);
  HeadlessSession session({});
  // Set before Load so that it governs this scenario's images. The group image takes 10 bytes, so
  // the budget is 15: image 0 leaves 5, too few for the 11 of image 1 or the 10 of image 2.
  session.engine().SetExpandedImageBudget(kGroupImageExpanded + 5);  // the first image only
  ASSERT_EQ(session.Load(file.string()), 1);
  const nlohmann::ordered_json info = ScenarioInfo(session.engine());
  const auto& images = info["images"];
  ASSERT_EQ(images.size(), 3u);
  EXPECT_EQ(images[0]["overBudget"], false);
  EXPECT_EQ(images[1]["overBudget"], true);
  EXPECT_EQ(images[1]["wouldExpandTo"], 11);
  EXPECT_EQ(images[2]["overBudget"], true) << "the budget holds no second group image";
  // ImageLine is handed the budget it should quote, so the text can speak of 1 GiB (1 << 30 bytes)
  // although the session above ran with 15 bytes. The line of an image that fitted does not
  // mention it.
  EXPECT_EQ(ImageLine(0, images[0], 1 << 30), "image 0: 10 bytes expanded");
  EXPECT_EQ(ImageLine(1, images[1], std::size_t{1} << 30),
            "image 1: dropped, draws nothing: it expands to 11 bytes, past the 1 GiB that "
            "the images of a scenario may take together");
}

TEST(VelmInfo, JsonDescribesTheScenario) {
  const std::string body = "pal0 \\";
  // The header's 56 and 42 give the tick rate 56 * 100 + 42 = 5642. The builder adds its resources
  // in the order of these names, AK5, PKN, AK5, and the names mix upper and lower case extensions.
  const std::string script = ComposeScript(" 0 0 56 42", {"a.AK5", "b.pkn", "c.ak5"}, body);
  QrxBuilder builder(script);
  // A group with one plane byte, a repeat, the end: 9 + 1 + 1 expanded bytes.
  const Bytes repeatImage = {0x13, 0xF0, 0x05, 0x0F};
  builder.AddAK5().Palette(RampColours()).Image(1, kGroupImage);
  builder.AddPKN().Sound(1, Bytes{0x77, 0x77, 0xFF}).Sound(0, Bytes{1, 2, 3, 4, 5});
  // Images and palettes are numbered across both AK5 files: this image becomes image 1 and this
  // palette becomes palette 1, although each is the first of its kind in its own file.
  builder.AddAK5().Image(2, repeatImage).Palette(GreyColours());
  TempFile file("info");
  file.Write(builder);

  const VelmRun run = RunVelm({"info", file.string(), "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  // With exceptions turned off, text that does not parse gives a discarded value. The is_object
  // check then fails and prints the output instead of the test ending in a throw.
  const nlohmann::json info = nlohmann::json::parse(run.out, nullptr, false);
  ASSERT_TRUE(info.is_object()) << run.out;

  EXPECT_EQ(info["scriptLength"], script.size());
  EXPECT_EQ(info["tickRate"], 5642);
  // The body is the tail of the script, so it starts at the script's length less its own 6
  // characters.
  EXPECT_EQ(info["bodyOffset"], script.size() - body.size());
  EXPECT_EQ(info["imageCount"], 2);
  EXPECT_EQ(info["paletteCount"], 2);
  EXPECT_EQ(info["soundCount"], 2);

  // The sizes are asserted before indexing, because operator[] on a const json does not check its
  // bounds.
  ASSERT_EQ(info["palettes"].size(), 2u);
  for (int c = 0; c < 16; ++c) {
    // Blue uses integer division, so neighbouring entries share it: entry 5 of the ramp is {80,
    // 160, 32}, as 5 / 2 * 16 is 32.
    EXPECT_EQ(info["palettes"][0][c], nlohmann::json({c * 16, (15 - c) * 16, c / 2 * 16})) << c;
    EXPECT_EQ(info["palettes"][1][c], nlohmann::json({c * 16, c * 16, c * 16})) << c;
  }
  ASSERT_EQ(info["images"].size(), 2u);
  EXPECT_EQ(info["images"][0]["expandedLength"], kGroupImageExpanded);
  EXPECT_EQ(info["images"][1]["expandedLength"], 11);
  EXPECT_EQ(info["images"][0]["overBudget"], false);
  EXPECT_EQ(info["images"][1]["overBudget"], false);
  ASSERT_EQ(info["sounds"].size(), 2u);
  EXPECT_EQ(info["sounds"][0]["type"], 1);
  // The clip holds 3 bytes, so the length counts samples, 3 * 2 = 6; the type 0 clip below has one
  // sample a byte.
  EXPECT_EQ(info["sounds"][0]["length"], 6);  // ADPCM: two samples a byte
  EXPECT_EQ(info["sounds"][1]["type"], 0);
  EXPECT_EQ(info["sounds"][1]["length"], 5);
}

TEST(VelmInfo, TextSummary) {
  TempFile file("info");
  file.Write(ScenarioWithResources("\\", " 0 0 56 42"));
  const VelmRun run = RunVelm({"info", file.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  // Each text is looked for anywhere in the output, so neither the order of the lines nor what
  // follows a match is checked. The palette text covers entries 0 and 1 of the ramp: (0, 240, 0)
  // and (16, 224, 0).
  for (const char* line :
       {"clock rate: 56.42 ticks per second", "images: 1, palettes: 1, sounds: 1",
        "image 0: 10 bytes expanded", "sound 0: type 0 (8-bit PCM), 312 samples",
        "palette 0: #00f000 #10e000"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  }
}

// Each load failure prints the loader's message boxes as "CAPTION: TEXT", exit status 2; a
// file that cannot be opened adds "velm: PATH: REASON" ({FILE} stands for the path).
TEST(VelmLoadFailure, EveryMessageInOrder) {
  const std::string script = ComposeScript(kHundredTicks, {"g.AK5", "s.PKN"}, "\\");
  const Bytes badSignature = ToBytes("XYZ\0\0\0\0\0");
  // Only the AK5 is broken; the PKN after it is well formed, so both expected lines come from the
  // AK5.
  QrxBuilder badAk5(script);
  badAk5.AddAK5().Signature(badSignature);
  badAk5.AddPKN();
  // A good AK5 comes first, which leaves the PKN as the only cause of failure. It gives one line
  // where a bad AK5 gives two.
  QrxBuilder badPkn(script);
  badPkn.AddAK5();
  badPkn.AddPKN().Signature(badSignature);
  // Here the signature of the whole file is replaced, not that of a resource inside it.
  QrxBuilder notQrx(script);
  notQrx.Signature(ToBytes("QRX1\0\0\0\0"));

  const struct {
    const char* name;
    std::optional<QrxBuilder> file;  // nothing: the file does not exist
    std::vector<std::string> lines;
  } cases[] = {
      {"missing",
       std::nullopt,
       {"Error: Specified file is not exist.", "velm: {FILE}: No such file or directory"}},
      {"not QRX", notQrx, {"Error: This is not QRX file."}},
      {"short", QrxBuilder(script).TruncateTo(5), {"Error: This is not QRX file."}},
      {"not VELM", QrxBuilder("VELN 0 0 100 0"), {"Error: This file is not for VELM!"}},
      {"bad AK5", badAk5, {"AK5: Incorrect data format detected.", "load: AK5 Load Failure"}},
      {"bad PKN", badPkn, {"PKN: Incorrect data format detected."}},
  };
  for (const auto& c : cases) {
    TempFile file("broken");
    // When there is nothing to write, the path is left without a file, which is what the "missing"
    // case needs.
    if (c.file) file.Write(*c.file);
    for (const char* command : {"info", "render", "extract"}) {
      SCOPED_TRACE(std::string(c.name) + ", velm " + command);
      TempDir out;
      std::vector<std::string> args = {command, file.string()};
      // Without --out, extract would stop at a usage error with status 64 and never reach the load
      // failure under test.
      if (std::string_view(command) == "extract") args.insert(args.end(), {"--out", out / "x"});
      const VelmRun run = RunVelm(args);
      EXPECT_EQ(run.status, 2);
      std::vector<std::string> lines = c.lines;
      // The path differs for each run, so the placeholder is filled in on a copy of the expected
      // lines. The 6 is the length of "{FILE}".
      for (std::string& line : lines) {
        if (const auto at = line.find("{FILE}"); at != std::string::npos) {
          line.replace(at, 6, file.string());
        }
      }
      // The whole list is compared, so an extra, missing or reordered message fails the test.
      EXPECT_EQ(run.ErrLines(), lines);
      EXPECT_EQ(run.out, "");
    }
  }
}

// Files cut short anywhere load or fail to load, and play within the limit: no command
// crashes on them.
TEST(VelmLoadFailure, TruncatedFilesNeverCrashACommand) {
  const Bytes whole = ScenarioWithResources("pal0 d0,1,2 pcm0 tc5 \\").Build();
  // The cuts fall at 0, 29, 58 and so on, and the uncut file is not among them. Each cut costs
  // four runs of the program, so a smaller step makes the test slower in proportion.
  for (std::size_t size = 0; size < whole.size(); size += 29) {
    TempFile file("cut");
    // A cut at 0 writes an empty file, which is not the same case as a file that does not exist.
    file.Write(std::span(whole).first(size));
    TempDir out;
    const std::vector<std::string> commands[] = {
        {"info", file.string(), "--json"},
        {"render", file.string(), "--seconds", "1", "--wav", out / "a.wav", "--snapshot",
         "100:" + (out / "a.png")},
        {"extract", file.string(), "--out", out / "x"},
        {"render", file.string(), "--seconds", "1", "--trace", out / "t.trace"},
    };
    for (const auto& args : commands) {
      SCOPED_TRACE(::testing::PrintToString(args) + " at " + std::to_string(size) + " bytes");
      const int status = RunVelm(args).status;
      // 0 is a normal end, 2 a load failure and 3 a render stopped by its limit, as when the cut
      // takes away the end mark. RunVelm gives -1 for a command ended by a signal, which fails
      // here.
      EXPECT_TRUE(status == 0 || status == 2 || status == 3) << status;
    }
  }
}

TEST(VelmUsage, ErrorsGiveOneLineAndTheUsage) {
  TempFile file("usage");
  // The scenario itself is valid, so the errors below come from the arguments and not from
  // loading.
  file.Write(ScenarioWithResources("\\"));
  const std::string f = file.string();
  // Most of these are wrong whatever the file holds, but the last can only be refused once the
  // file is read and its palettes are counted.
  const std::vector<std::string> cases[] = {
      {},
      {"bogus"},
      {"info"},
      {"info", f, "--bogus"},
      {"info", "-", f, "-"},  // standard input once only
      {"render"},
      {"render", f, "--seconds", "abc"},
      {"render", f, "--seconds"},
      {"render", f, "--key", "shift:1-2"},
      {"render", f, "--snapshot", "10"},
      {"render", f, "--screen", "800x600"},  // only with --fullscreen
      {"render", f, "--wav="},
      {"extract", f},
      {"extract", f, "--out", "/tmp", "--palette", "x"},
      {"extract", f, "--out", "/tmp/velm-unused", "--palette", "3"},  // the file has one
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const VelmRun run = RunVelm(args);
    EXPECT_EQ(run.status, 64);
    const std::vector<std::string> lines = run.ErrLines();
    // Asserted because the next two lines index the first two entries.
    ASSERT_GE(lines.size(), 2u);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(lines[0].rfind("velm", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("usage: velm", 0), 0u) << lines[1];
  }
}

TEST(VelmUsage, HelpAndVersion) {
  const VelmRun version = RunVelm({"--version"});
  EXPECT_EQ(version.status, 0);
  // The text is compared in full, so this line has to change whenever the program's version does.
  EXPECT_EQ(version.out, "velm 0.3\n");
  const std::vector<std::string> helps[] = {
      {"--help"}, {"info", "--help"}, {"render", "--help"}, {"extract", "--help"}};
  for (const auto& args : helps) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const VelmRun run = RunVelm(args);
    EXPECT_EQ(run.status, 0);
    // Help that was asked for goes to standard output with status 0, while the usage after an
    // error goes to standard error with status 64.
    EXPECT_EQ(run.out.rfind("usage: velm", 0), 0u) << run.out;
    EXPECT_EQ(run.err, "");
  }
}

}  // namespace
}  // namespace velm::test
