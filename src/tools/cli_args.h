// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading the command line of the velm commands: each command lists its options in a table,
// and the table gives both the parsing (through getopt_long) and the usage and help texts.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/host.h"
#include "player/render_values.h"

namespace velm {

// One option of a command. `spelling` is how --help shows it: "--json", "--seconds S",
// "-o, --output FILE"; a word after the long name means the option takes a value. `take`
// gets the value ("" for an option without one) and throws UsageError for a bad one.
struct Option {
  std::string_view spelling;
  std::string_view help;  // further lines after '\n', indented in the help as the first
  std::function<void(std::string_view value)> take;
  bool repeatable = false;  // shown as "[...]..." in the usage
  bool required = false;    // shown without brackets in the usage (the command checks it)
};

// The parts of an option's spelling.
struct OptionName {
  char shortName = 0;          // 'o', or 0
  std::string_view name;       // "output" (without the dashes)
  std::string_view valueName;  // "FILE", or empty for an option without a value
};
OptionName SplitSpelling(std::string_view spelling);

// Reads `args` (the arguments after the command's name): options anywhere, in the order
// given, each passed to its `take`; "--" ends the options. Returns the operands in order,
// empty ones left out. Long names must be spelled in full; an option without a value
// rejects "--name=VALUE".
std::vector<std::string> ParseArguments(std::span<char* const> args,
                                        std::span<const Option> options);

// "usage: velm NAME OPERANDS [options]", wrapped below `width` columns.
std::string UsageText(std::string_view command, std::string_view operands,
                      std::span<const Option> options);
// The option list of --help: one option a line, its help beside it.
std::string OptionsHelp(std::span<const Option> options);

struct SnapshotSpec {
  uint32_t ms = 0;
  std::string path;
};
// "MS:FILE"
SnapshotSpec ParseSnapshot(std::string_view text);

}  // namespace velm
