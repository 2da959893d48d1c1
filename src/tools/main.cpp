// SPDX-License-Identifier: GPL-3.0-or-later
// velm: the command-line front of the scenario engine.

#include <array>
#include <iostream>
#include <span>
#include <string_view>

#include "io/file_io.h"
#include "io/signal_cleanup.h"
#include "tools/cli_args.h"
#include "tools/command_support.h"
#include "tools/commands.h"
#include "tools/pack_command.h"

namespace {

// Picks the command named by the first argument and runs it with the arguments after it. main
// answers help and version requests itself and looks up other names in kCommands through Find; the
// runner's return value becomes the exit status. A missing or unknown command goes to ReportUsage,
// which writes to standard error. Help for a single command is got by running that command with
// --help, so its option text stays with the command.
constexpr std::string_view kUsage =
    "usage: velm COMMAND [ARGS]\n"
    "       velm help COMMAND | --help | --version";

constexpr std::string_view kHelp =
    "\nCommands:\n"
    "  info FILE... [--json]           summary of scenario files\n"
    "  render FILE [options]           play it without a screen on a virtual clock, into\n"
    "                                  PNG frames, a WAV file and a state record\n"
    "  extract FILE --out DIR          its pictures, sounds and palettes as files\n"
    "  pack MANIFEST -o FILE           build a scenario file from a manifest\n"
    "  check FILE [--json]             read its script as the interpreter would and report\n"
    "                                  missing labels, unmatched brackets, skipped text...\n"
    "Run 'velm help COMMAND' or 'velm COMMAND --help' for a command's options. Every command\n"
    "takes -q/--quiet (nothing but errors) and '-' for standard input in place of FILE.\n"
    "\nExit status:\n"
    "  0   success\n"
    "  1   an output could not be written, the work failed (pack), or check found errors\n"
    "  2   the scenario file did not load\n"
    "  3   render: the time limit came before the script's end\n"
    "  64  the command line makes no sense\n";

using Runner = int (*)(std::span<char* const>);
struct Command {
  std::string_view name;
  Runner run;
};
// Find searches this table by exact name, and the help text is separate: a new command needs an
// entry here and a line in kHelp.
constexpr std::array kCommands = {
    Command{"info", velm::RunInfoCommand},       Command{"render", velm::RunRenderCommand},
    Command{"extract", velm::RunExtractCommand}, Command{"pack", velm::RunPackCommand},
    Command{"check", velm::RunCheckCommand},
};

Runner Find(std::string_view name) {
  for (const Command& command : kCommands) {
    if (command.name == name) return command.run;
  }
  // Null means the name is unknown; both callers test for it before they call the runner.
  return nullptr;
}

int ReportUsage(std::string_view message) {
  std::cerr << "velm: " << message << '\n' << kUsage << '\n';
  return velm::kExitUsage;
}

int Finish(int status) {
  // The output check stands first so that it runs whatever the status is, but a failed write
  // replaces success only: an earlier error code is kept.
  if (!velm::StandardOutputWritten("velm") && status == velm::kExitOk) {
    return velm::kExitFailure;
  }
  return status;
}

int Help(std::span<char* const> rest) {
  if (rest.empty()) {
    std::cout << kUsage << '\n' << kHelp;
    return Finish(velm::kExitOk);
  }
  if (rest.size() > 1) return ReportUsage("help takes one COMMAND");
  const Runner run = Find(rest[0]);
  if (run == nullptr) return ReportUsage("unknown command '" + std::string(rest[0]) + "'");
  // Runners take char* elements, hence the cast; the text is a string literal, so a runner must
  // not write to it.
  std::array<char*, 1> helpArg = {const_cast<char*>("--help")};
  return run(helpArg);
}

}  // namespace

int main(int argc, char** argv) {
  const std::span<char* const> args(argv, static_cast<std::size_t>(argc));
  // args[1] below needs two elements, and argc can even be 0.
  if (args.size() < 2) return ReportUsage("no command given");
  const std::string_view command = args[1];
  // Ctrl-C during a long render leaves no temporary files and no folders made for nothing.
  velm::RemoveTemporariesOnSignals();
  // Drops the names of the program and the command: 'velm help pack' leaves just "pack".
  const auto rest = args.subspan(2);
  if (command == "--help" || command == "-h") return Help({});
  if (command == "help") return Help(rest);
  if (command == "--version") {
    std::cout << "velm " VELM_VERSION "\n";
    return Finish(velm::kExitOk);
  }
  if (const Runner run = Find(command)) return run(rest);
  return ReportUsage("unknown command '" + std::string(command) + "'");
}
