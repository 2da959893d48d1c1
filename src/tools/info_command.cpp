#include <cstdio>
#include <iostream>

#include "tools/command_support.h"
#include "tools/commands.h"
#include "tools/scenario_summary.h"

namespace velm {
namespace {

constexpr CommandText kInfoText{
    "info", "usage: velm info FILE [--json]",
    "\nPrints a summary of a scenario file: script length, clock rate, body offset, the\n"
    "counts, and one line per palette, image and sound clip.\n\n"
    "  --json   one JSON object on standard output instead\n"};

std::string Hex(const PaletteEntry& entry) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", entry.peRed, entry.peGreen, entry.peBlue);
  return text;
}

void PrintSummary(const nlohmann::ordered_json& info, const CScenarioEngine& engine) {
  const unsigned rate = info["tickRate"];
  std::printf("script length: %u bytes\n", static_cast<unsigned>(info["scriptLength"]));
  std::printf("clock rate: %u.%02u ticks per second\n", rate / 100, rate % 100);
  std::printf("body offset: %u\n", static_cast<unsigned>(info["bodyOffset"]));
  std::printf("images: %d, palettes: %d, sounds: %d\n", engine.imageCount, engine.paletteCount,
              engine.soundCount);
  for (int i = 0; i < engine.paletteCount; ++i) {
    std::string line;
    if (engine.palettes[i]) {
      for (const PaletteEntry& entry : ScenarioColours(*engine.palettes[i])) {
        line += ' ';
        line += Hex(entry);
      }
    }
    std::printf("palette %d:%s\n", i, line.c_str());
  }
  const auto& images = info["images"];
  for (std::size_t i = 0; i < images.size(); ++i) {
    std::printf("image %zu: %zu bytes expanded\n", i,
                static_cast<std::size_t>(images[i]["expandedLength"]));
  }
  const auto& sounds = info["sounds"];
  for (std::size_t i = 0; i < sounds.size(); ++i) {
    const unsigned type = sounds[i]["type"];
    const unsigned length = sounds[i]["length"];
    std::printf("sound %zu: type %u (%s), %u samples\n", i, type,
                type == 1 || type == 3 ? "4-bit ADPCM" : "8-bit PCM", length);
  }
}

int Info(std::span<char* const> args) {
  std::string file;
  bool json = false;
  for (ArgCursor cursor(args); !cursor.AtEnd();) {
    const Arg arg = cursor.Next();
    if (!arg.isOption && arg.text.empty()) continue;
    if (arg.isOption && arg.text == "--json") {
      json = true;
    } else if (arg.isOption) {
      throw UsageError("unknown option " + std::string(arg.text));
    } else if (file.empty()) {
      file = arg.text;
    } else {
      throw UsageError("one FILE only, not also " + std::string(arg.text));
    }
  }
  if (file.empty()) throw UsageError("no FILE given");

  HeadlessSession session({});
  if (!LoadOrReport(session, file)) return kExitLoadFailure;
  const nlohmann::ordered_json info = ScenarioInfo(session.engine());
  if (json) {
    std::cout << info.dump(2) << '\n';
  } else {
    PrintSummary(info, session.engine());
  }
  std::cout.flush();
  if (!std::cout || std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::cerr << "velm info: cannot write to standard output\n";
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace

int RunInfoCommand(std::span<char* const> args) { return RunCommand(kInfoText, args, Info); }

}  // namespace velm
