// SPDX-License-Identifier: GPL-3.0-or-later
#include <filesystem>
#include <iostream>

#include "authoring/script_check.h"
#include "io/folder_watch.h"
#include "player/json_text.h"
#include "player/render_values.h"
#include "tools/check_findings.h"
#include "tools/command_support.h"
#include "tools/commands.h"
#include "tools/pack_command.h"

namespace velm {
namespace {

std::string RuleList() {
  std::string text = "Rules (the \"rule\" of each finding in --json):\n";
  for (const CheckRule& rule : kCheckRules) {
    // Ids of up to 21 characters are padded to a column of 22, so one of 10 gets 12 spaces. The
    // cap of 21 leaves a longer id one space and keeps the unsigned subtraction from wrapping.
    text += "  " + std::string(rule.id) +
            std::string(22 - std::min<std::size_t>(21, rule.id.size()), ' ') +
            std::string(rule.finds) + "\n";
  }
  return text;
}

// Must stay above kCheckText: objects of one file that are initialized at run time are built in
// order of definition, and kCheckText takes this string.
const std::string kCheckMore =
    "With --quiet only errors and warnings are printed, without the closing count.\n" + RuleList();

const CommandText kCheckText{
    "check", "FILE|MANIFEST|-",
    "Reads the script of a scenario file as the interpreter would, without playing it, and\n"
    "reports what an author would want to know, one line each:\n"
    "  FILE:LINE:COLUMN: error|warning|note: TEXT\n"
    "LINE counts CR LF lines from 1, COLUMN bytes from 1. Errors: jumps and calls to no\n"
    "label, brackets that do not match, loops nested too deep, a routine that calls itself\n"
    "every time, 'else' without '{'. Text after an end mark is read too. Warnings:\n"
    "image, palette and sound numbers outside their tables, pages other than 0 and 1, rates\n"
    "the device refuses, text that is no command and is skipped, a body without its end\n"
    "mark, header text passed over. Notes: the clock rate.\n"
    "Then it plays the script without a screen on a virtual clock (every wait for a key\n"
    "answered at once by a tap of Space and Enter) and reports each beep, and what ended the\n"
    "script with one, as an error at the command where it happened, with why.\n"
    "A MANIFEST (a name ending in .manifest) is packed in memory as `velm pack` would pack\n"
    "it, and the findings name the lines of its script file (those in the header pack\n"
    "writes, the manifest's script line).\n"
    "Exit status 0 without errors, 1 with errors, 2 when the file does not load.\n",
    kCheckMore};

// Filled by the option callbacks in RunCheckCommand. The quiet setting is not here because it
// arrives with the Invocation.
struct CheckRequest {
  bool json = false;
  bool watch = false;
  CheckOptions options;
};

// Only the last extension counts and case matters: "a.v2.manifest" is a manifest, "a.MANIFEST" is
// read as a scenario.
bool IsManifestName(const std::string& file) {
  return std::filesystem::path(file).extension() == ".manifest";
}

// The placed findings of the operand, or nullopt (with the reason on stderr) when it does not
// load. `inputs` gets the files the findings were made from.
std::optional<std::vector<PlacedFinding>> FindAll(const std::string& file,
                                                  const CheckOptions& options, bool json,
                                                  std::vector<std::string>& inputs) {
  // Set before anything can fail, so that a watch still follows the operand after a failed load.
  // Replacing the old list also drops files that an edited manifest no longer names.
  inputs = {file};
  HeadlessSession session(CheckSessionOptions(options));
  if (!IsManifestName(file)) {
    if (!LoadOrReport(session, file)) {
      // Line 0: the finding is about the file as a whole.
      if (json) {
        const std::string name = file == "-" ? "<stdin>" : file;
        std::cout << DumpJson(LoadFailureJson(name, LoadFailureText(session, file)), 2) << '\n';
      }
      return std::nullopt;
    }
    return PlaceInScenario(CheckSession(session, options), file == "-" ? "<stdin>" : file);
  }
  try {
    const Manifest manifest = ReadManifest(file);
    // Added before packing: if PackInMemory throws, the watch already follows the parts, and
    // saving the one at fault starts a new check.
    for (const std::string& input : ManifestInputs(manifest)) inputs.push_back(input);
    // The name is left empty because findings placed through a manifest take their file names from
    // it.
    auto placed = CheckScenarioBytes(session, PackInMemory(manifest), &manifest, {}, options);
    if (!placed) {
      // An empty result means the packed bytes did not load. Nothing has been thrown in that case,
      // so the reason is taken from the messages the host collected.
      for (const auto& message : session.host().messages) {
        std::cerr << message.caption << ": " << message.text << '\n';
      }
      if (json)
        std::cout << DumpJson(LoadFailureJson(file, LoadFailureText(session, file)), 2) << '\n';
    }
    return placed;
  } catch (const std::runtime_error& e) {
    std::cerr << "velm check: " << e.what() << '\n';
    // The reason is in the exception here, so its text is used instead of LoadFailureText.
    if (json) std::cout << DumpJson(LoadFailureJson(file, e.what()), 2) << '\n';
    return std::nullopt;
  }
}

// Counts errors and warnings before deciding what to print, so the exit status does not depend on
// quiet or json. The array holds notes too, even with quiet.
int Report(const std::vector<PlacedFinding>& findings, const std::string& name, bool json,
           bool quiet) {
  std::size_t errors = 0;
  std::size_t warnings = 0;
  nlohmann::ordered_json all = nlohmann::ordered_json::array();
  for (const PlacedFinding& placed : findings) {
    const Finding& finding = placed.finding;
    errors += finding.severity == Severity::Error ? 1 : 0;
    warnings += finding.severity == Severity::Warning ? 1 : 0;
    if (json) {
      nlohmann::ordered_json entry = {{"file", placed.file}, {"line", placed.line}};
      // A finding placed on a manifest line has no column, and its entry then lacks the key
      // altogether.
      if (placed.column) entry["column"] = *placed.column;
      entry["severity"] = SeverityName(finding.severity);
      entry["message"] = finding.message;
      entry["rule"] = finding.rule;
      all.push_back(std::move(entry));
    } else if (!quiet || finding.severity != Severity::Note) {
      std::cout << FindingLine(placed) << '\n';
    }
  }
  if (json) {
    // Printed once after the loop, so the output is a single JSON document, an empty array when
    // there are no findings.
    std::cout << DumpJson(all, 2) << '\n';
  } else if (!quiet) {
    std::cout << name << ": " << Counted(static_cast<long long>(errors), "error") << ", "
              << Counted(static_cast<long long>(warnings), "warning") << '\n';
  }
  // With --watch the process goes on to wait after this, and buffered output would not reach a
  // pipe until much later.
  std::cout.flush();
  return errors > 0 ? kExitFailure : kExitOk;
}

int CheckOnce(const std::string& file, const CheckRequest& request, bool quiet,
              std::vector<std::string>& inputs) {
  const auto findings = FindAll(file, request.options, request.json, inputs);
  // No value means the operand did not load. An empty list is a successful check and goes on to
  // Report.
  if (!findings) return kExitLoadFailure;
  return Report(*findings, file == "-" ? "<stdin>" : file, request.json, quiet);
}

// Checks again whenever one of the files the findings came from is saved; ends only when
// the process is stopped (or the files' folders cannot be watched).
int CheckOnEverySave(const std::string& file, const CheckRequest& request, bool quiet) {
  if (file == "-") throw UsageError("--watch needs a file, not standard input");
  // The first round needs something to follow before FindAll has filled the list.
  std::vector<std::string> inputs = {file};
  for (bool first = true;; first = false) {
    // Watched before the check, so that a save while it runs is not missed.
    FolderWatch watch;
    // The watch is new in each round and follows the files of the round before, so files no longer
    // used drop out after one more round.
    for (const std::string& input : inputs) watch.Follow(input);
    // Left out with --json, where a plain line would break up the JSON on standard output.
    if (!first && !quiet && !request.json) std::cout << "--- " << file << " saved\n";
    // The status is ignored on purpose: errors or a failed load must not end the watch, since the
    // next save may mend them.
    CheckOnce(file, request, quiet, inputs);
    // The check may have added files. On the first round with a manifest, only the manifest itself
    // was followed until now.
    for (const std::string& input : inputs) watch.Follow(input);
    if (!watch.error().empty()) {
      std::cerr << "velm check: " << watch.error() << '\n';
      return kExitFailure;
    }
    watch.WaitForChange();
  }
}

}  // namespace

int RunCheckCommand(std::span<char* const> args) {
  // The callbacks below hold this object by reference, the options to fill it and the last one to
  // read it, so it has to live until RunCommand returns.
  CheckRequest request;
  return RunCommand(
      kCheckText,
      {{"--json",
        "the findings as one JSON array of objects (file, line, column,\n"
        "severity, message, rule)",
        [&](std::string_view) { request.json = true; }},
       {"--run SECONDS", "play the script for this many virtual seconds (60 unless given)",
        [&](std::string_view v) {
          // CheckSessionOptions multiplies the seconds by 1000; the 86,400 given here, one day,
          // makes 86,400,000 ms, which still fits in 32 bits.
          request.options.playSeconds = ParseUnsigned(v, "--run", 86'400);
        }},
       {"--no-run", "the static reading only, without the play",
        [&](std::string_view) { request.options.play = false; }},
       {"--watch",
        "check again on every save of the file (or of a file the manifest\n"
        "names), until stopped",
        [&](std::string_view) { request.watch = true; }}},
      args, [&](const Invocation& call) {
        const std::string& file = SingleOperand(call, "FILE");
        // Comes back only with a failure status or an exception, so a watch never ends in success.
        if (request.watch) return CheckOnEverySave(file, request, call.quiet);
        // A single check has no use for the list, but FindAll always fills one.
        std::vector<std::string> inputs;
        return CheckOnce(file, request, call.quiet, inputs);
      });
}

}  // namespace velm
