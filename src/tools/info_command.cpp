// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <cstdio>
#include <iostream>

#include "player/json_text.h"
#include "tools/command_support.h"
#include "tools/commands.h"
#include "tools/scenario_summary.h"

namespace velm {
namespace {

// Loads the files named on the command line and prints what they hold, as text or as JSON.
// RunInfoCommand leaves the arguments to RunCommand and then calls Info, which loads each operand
// into a session of its own and builds a JSON object from it. PrintSummary takes its text from
// that same object and from the engine's fields. A file that fails sets the exit status and goes
// to ReportLoadFailure, and the loop carries on with the next.
constexpr CommandText kInfoText{
    "info", "FILE|-...",
    "Prints a summary of a scenario file: script length, clock rate, body offset, the\n"
    "counts, and one line per palette, image and sound clip. With several files, each\n"
    "summary follows a line with the file's name. '-' reads standard input.\n"
    "Exit status 0 when every file loaded, 2 when one did not.\n"};

std::string Hex(const PaletteEntry& entry) {
  // '#', six hex digits and the closing NUL fill the 8 bytes exactly: 255, 0, 16 gives "#ff0010".
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", entry.peRed, entry.peGreen, entry.peBlue);
  return text;
}

void PrintSummary(const nlohmann::ordered_json& info, const EngineFields& engine) {
  const unsigned rate = info["tickRate"];
  std::printf("script length: %u bytes\n", static_cast<unsigned>(info["scriptLength"]));
  // The rate is held in hundredths: 1805 prints as 18.05, and %02u keeps the zero after the point.
  std::printf("clock rate: %u.%02u ticks per second\n", rate / 100, rate % 100);
  std::printf("body offset: %u\n", static_cast<unsigned>(info["bodyOffset"]));
  std::printf("images: %d, palettes: %d, sounds: %d\n", engine.imageCount, engine.paletteCount,
              engine.soundCount);
  for (int i = 0; i < engine.paletteCount; ++i) {
    std::string line;
    // A palette slot can be empty; its line then ends after the colon.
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
    std::printf("%s\n", ImageLine(i, images[i], engine.expandedImageBudget).c_str());
  }
  const auto& sounds = info["sounds"];
  for (std::size_t i = 0; i < sounds.size(); ++i) {
    const unsigned type = sounds[i]["type"];
    const unsigned length = sounds[i]["length"];
    std::printf("sound %zu: type %u (%s), %u samples\n", i, type,
                type == 1 || type == 3 ? "4-bit ADPCM" : "8-bit PCM", length);
  }
}

// The loader's message does not say which file failed: a line on standard error names it
// (unless the file could not be opened, which LoadOrReport named already), and JSON holds
// an object with the file and the loader's message in place of the summary.
void ReportLoadFailure(HeadlessSession& session, const std::string& file, bool json, bool several,
                       nlohmann::ordered_json& all) {
  if (several && (file == "-" || WhyNotReadable(file).empty())) {
    std::cerr << "velm: " << (file == "-" ? "standard input" : file) << ": the file did not load\n";
  }
  if (!json) return;
  nlohmann::ordered_json failure = {{"file", file}, {"error", LoadFailureText(session, file)}};
  // With several files the object joins the array that Info prints at the end. For a single file
  // Info prints no array, so the object is printed here.
  if (several) {
    all.push_back(std::move(failure));
  } else {
    std::cout << DumpJson(failure, 2) << '\n';
  }
}

int Info(const Invocation& call, bool json) {
  if (call.operands.empty()) throw UsageError("no FILE given");
  if (std::count(call.operands.begin(), call.operands.end(), "-") > 1) {
    throw UsageError("standard input ('-') can be read once only");
  }
  const bool several = call.operands.size() > 1;
  nlohmann::ordered_json all = nlohmann::ordered_json::array();
  int status = kExitOk;
  bool summaryShown = false;
  for (const std::string& file : call.operands) {
    HeadlessSession session({});
    if (!LoadOrReport(session, file)) {
      // Files that load later leave this status as it is, so one failure decides the exit status.
      status = kExitLoadFailure;
      ReportLoadFailure(session, file, json, several, all);
      continue;
    }
    nlohmann::ordered_json info = ScenarioInfo(session.engine());
    // JSON is chosen before quiet is looked at, so --quiet silences the text summary only.
    if (json && several) {
      // "file" goes in first because ordered_json keeps the order of insertion; update then adds
      // the summary's keys after it.
      nlohmann::ordered_json named = {{"file", file}};
      named.update(info);
      all.push_back(std::move(named));
    } else if (json) {
      std::cout << DumpJson(info, 2) << '\n';
    } else if (!call.quiet) {
      // The summary goes through printf; cout shares its buffer (synchronised with stdio).
      if (several) std::cout << (summaryShown ? "\n" : "") << file << ":\n";
      // From now on a blank line parts the next summary from this one; files that did not load do
      // not count.
      summaryShown = true;
      PrintSummary(info, session.engine().state());
    }
  }
  // Printed even when every file failed; the array then holds only error objects.
  if (json && several) std::cout << DumpJson(all, 2) << '\n';
  return status;
}

}  // namespace

int RunInfoCommand(std::span<char* const> args) {
  bool json = false;
  return RunCommand(kInfoText,
                    {{"--json",
                      "JSON on standard output instead: one object, or an array of\n"
                      "them (each with its \"file\") for several files; a file that\n"
                      "did not load gives {\"file\", \"error\"}",
                      [&](std::string_view) { json = true; }}},
                    args, [&](const Invocation& call) { return Info(call, json); });
}

}  // namespace velm
