// SPDX-License-Identifier: GPL-3.0-or-later
// Bytes -> a scenario file, loaded as velm check loads it -> the script checker. Findings come
// in the order of the text, lie inside it, say where they are as LineAndColumn does, and
// each has a message; a second check of the same file finds the same.
//
// Input layout: byte 0 even: the rest is the body of a script in a small valid scenario
// (palettes, images and clips); odd: the rest is a whole scenario file.

#include <span>
#include <vector>

#include "authoring/script_check.h"
#include "fuzz_files.h"
#include "fuzz_support.h"
#include "support/qrx_builder.h"

namespace {

std::vector<uint8_t> ScenarioAround(std::span<const uint8_t> body) {
  using velm::test::Rgb;
  velm::test::QrxBuilder qrx(velm::test::ComposeScript(
      " 0 0 60 0", {"gfx.AK5", "snd.PKN"},
      std::string_view(reinterpret_cast<const char*>(body.data()), body.size())));
  std::array<Rgb, 16> colours{};
  for (uint8_t i = 0; i < 16; ++i)
    colours[i] = {i, static_cast<uint8_t>(15 - i), static_cast<uint8_t>(i / 2)};
  static constexpr uint8_t kImage[] = {0x13, 0xF0, 0x23, 0x00, 0x05, 0x0F};
  static constexpr uint8_t kAdpcm[] = {0x77, 0x77, 0xFF, 0x08};
  static constexpr uint8_t kPcm[] = {0x00, 0x7F, 0x80, 0xFF};
  qrx.AddAK5().Palette(colours).Palette(colours).Image(1, kImage);
  qrx.AddPKN().Sound(1, kAdpcm).Sound(0, kPcm);
  return qrx.Build();
}

struct Checked {
  bool loaded = false;
  std::vector<uint8_t> script;
  std::vector<velm::Finding> findings;
};

Checked Check(const std::filesystem::path& file) {
  velm::fuzz::Rig rig;
  Checked out;
  out.loaded = rig.engine->Load(file.string()) == 1;
  if (!out.loaded) return out;
  const velm::EngineFields& engine = rig.engine->state();
  out.script.assign(engine.script.begin(), engine.script.begin() + engine.scriptLength);
  out.findings = velm::CheckScript(*rig.engine);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 0x10000) return 0;
  static velm::fuzz::ScratchDir folder;
  const std::span<const uint8_t> rest(data + 1, size - 1);
  const std::vector<uint8_t> file =
      (data[0] & 1) == 0 ? ScenarioAround(rest) : std::vector<uint8_t>(rest.begin(), rest.end());
  const std::filesystem::path path = folder.Write("check.QRX", file);

  const Checked checked = Check(path);
  if (!checked.loaded) return 0;
  uint32_t last = 0;
  for (const velm::Finding& finding : checked.findings) {
    VELM_FUZZ_EXPECT(finding.offset >= last, "findings in the order of the text");
    VELM_FUZZ_EXPECT(finding.offset <= checked.script.size(), "a finding lies in the text");
    const auto [line, column] = velm::LineAndColumn(checked.script, finding.offset);
    VELM_FUZZ_EXPECT(finding.line == line && finding.column == column, "line and column");
    VELM_FUZZ_EXPECT(!finding.message.empty(), "a finding says what it found");
    last = finding.offset;
  }
  const Checked again = Check(path);
  VELM_FUZZ_EXPECT(again.findings.size() == checked.findings.size(),
                   "the same file, the same findings");
  for (std::size_t i = 0; i < again.findings.size(); ++i) {
    VELM_FUZZ_EXPECT(again.findings[i].offset == checked.findings[i].offset &&
                         again.findings[i].message == checked.findings[i].message,
                     "the same file, the same findings");
  }
  return 0;
}
