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

namespace velm {

// A command line that makes no sense: the command prints the message and its usage, exit 64.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;      // an output could not be written
inline constexpr int kExitLoadFailure = 2;  // the scenario file did not load
inline constexpr int kExitTimeLimit = 3;    // the render reached its time limit
inline constexpr int kExitUsage = 64;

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

// Whole decimal numbers within 0..max; `what` names the value in the message.
uint32_t ParseUnsigned(std::string_view text, std::string_view what, uint32_t max);
// Seconds with up to three decimals, as milliseconds.
uint32_t ParseSecondsAsMs(std::string_view text);

struct KeyHoldSpec {
  Key key = Key::Space;
  uint32_t from = 0;
  uint32_t to = 0;
};
// "NAME:FROM-TO" with NAME one of space, enter, escape.
KeyHoldSpec ParseKeyHold(std::string_view text);

struct SnapshotSpec {
  uint32_t ms = 0;
  std::string path;
};
// "MS:FILE"
SnapshotSpec ParseSnapshot(std::string_view text);

// "WIDTHxHEIGHT", each 1..4096.
ClientSize ParseSize(std::string_view text);

}  // namespace velm
