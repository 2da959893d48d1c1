// SPDX-License-Identifier: GPL-3.0-or-later
#include <iostream>

#include "authoring/script_check.h"
#include "player/json_text.h"
#include "tools/command_support.h"
#include "tools/commands.h"

namespace velm {
namespace {

constexpr CommandText kCheckText{
    "check", "FILE|-",
    "Reads the script of a scenario file as the interpreter would, without playing it, and\n"
    "reports what an author would want to know, one line each:\n"
    "  FILE:LINE:COLUMN: error|warning|note: TEXT\n"
    "LINE counts CR LF lines from 1, COLUMN bytes from 1. Errors: jumps and calls to no\n"
    "label, brackets that do not match, loops nested too deep, a routine that calls itself\n"
    "every time, 'else' without '{'. Text after an end mark is read too. Warnings:\n"
    "image, palette and sound numbers outside their tables, pages other than 0 and 1, rates\n"
    "the device refuses, text that is no command and is skipped, a body without its end\n"
    "mark, header text passed over. Notes: the clock rate.\n"
    "Exit status 0 without errors, 1 with errors, 2 when the file does not load.\n",
    "With --quiet only errors and warnings are printed, without the closing count.\n"};

std::string Plural(std::size_t n, std::string_view word) {
  return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

int Check(const Invocation& call, bool json) {
  const std::string& file = SingleOperand(call, "FILE");
  HeadlessSession session({});
  if (!LoadOrReport(session, file)) return kExitLoadFailure;
  const std::vector<Finding> findings = CheckScript(session.engine());
  const std::string name = file == "-" ? "<stdin>" : file;

  std::size_t errors = 0;
  std::size_t warnings = 0;
  nlohmann::ordered_json all = nlohmann::ordered_json::array();
  for (const Finding& finding : findings) {
    errors += finding.severity == Severity::Error ? 1 : 0;
    warnings += finding.severity == Severity::Warning ? 1 : 0;
    if (json) {
      all.push_back({{"file", name},
                     {"line", finding.line},
                     {"column", finding.column},
                     {"severity", SeverityName(finding.severity)},
                     {"message", finding.message}});
    } else if (!call.quiet || finding.severity != Severity::Note) {
      std::cout << name << ':' << finding.line << ':' << finding.column << ": "
                << SeverityName(finding.severity) << ": " << finding.message << '\n';
    }
  }
  if (json) {
    std::cout << DumpJson(all, 2) << '\n';
  } else if (!call.quiet) {
    std::cout << name << ": " << Plural(errors, "error") << ", " << Plural(warnings, "warning")
              << '\n';
  }
  return errors > 0 ? kExitFailure : kExitOk;
}

}  // namespace

int RunCheckCommand(std::span<char* const> args) {
  bool json = false;
  return RunCommand(kCheckText,
                    {{"--json",
                      "the findings as one JSON array of objects (file, line, column,\n"
                      "severity, message)",
                      [&](std::string_view) { json = true; }}},
                    args, [&](const Invocation& call) { return Check(call, json); });
}

}  // namespace velm
