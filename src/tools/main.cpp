// velm: the command-line front of the scenario engine.

#include <iostream>
#include <span>
#include <string_view>

#include "tools/cli_args.h"
#include "tools/commands.h"
#include "tools/pack_command.h"

namespace {

constexpr std::string_view kUsage =
    "usage: velm COMMAND [ARGS]\n"
    "       velm --help | --version";

constexpr std::string_view kHelp =
    "\nCommands:\n"
    "  info FILE [--json]              summary of a scenario file\n"
    "  render FILE [options]           play it without a screen on a virtual clock, into\n"
    "                                  PNG frames, a WAV file and a state record\n"
    "  extract FILE --out DIR          its pictures, sounds and palettes as files\n"
    "  pack MANIFEST -o FILE           build a scenario file from a manifest\n"
    "Run 'velm COMMAND --help' for a command's options.\n";

int ReportUsage(std::string_view message) {
  std::cerr << "velm: " << message << '\n' << kUsage << '\n';
  return velm::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  const std::span<char* const> args(argv, static_cast<std::size_t>(argc));
  if (args.size() < 2) return ReportUsage("no command given");
  const std::string_view command = args[1];
  const auto rest = args.subspan(2);
  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << kUsage << '\n' << kHelp;
    return velm::kExitOk;
  }
  if (command == "--version") {
    std::cout << "velm " VELM_VERSION "\n";
    return velm::kExitOk;
  }
  if (command == "info") return velm::RunInfoCommand(rest);
  if (command == "render") return velm::RunRenderCommand(rest);
  if (command == "extract") return velm::RunExtractCommand(rest);
  if (command == "pack") return velm::RunPackCommand(rest);
  return ReportUsage("unknown command '" + std::string(command) + "'");
}
