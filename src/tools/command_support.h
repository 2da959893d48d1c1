// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the velm commands share: the command-line frame (options, --help, usage errors, the
// check of standard output at the end), loading with the loader's messages, and writing
// output files.

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/file_io.h"
#include "player/headless_session.h"
#include "tools/cli_args.h"

namespace velm {

struct CommandText {
  std::string_view name;       // "render"
  std::string_view operands;   // the usage's operands: "FILE|-"
  std::string_view about;      // the help before the option list
  std::string_view more = {};  // the help after the option list
};

// What every command gets besides its own options.
struct Invocation {
  std::vector<std::string> operands;
  bool quiet = false;  // -q: no summary or progress lines; errors still shown
};

// Runs a command on the arguments after its name. Every command also takes -q/--quiet and
// -h/--help. "--help" or "-h" anywhere before "--" prints the help (exit 0); a UsageError
// prints "velm NAME: message" and the usage on stderr (exit 64); running out of memory or any
// other exception is exit 1 with "velm NAME: message". A write error on standard output turns a
// success into exit 1.
int RunCommand(const CommandText& text, std::vector<Option> options, std::span<char* const> args,
               const std::function<int(const Invocation&)>& body);

// The whole --help text and the usage lines of a command.
std::string HelpText(const CommandText& text, std::span<const Option> options);

// Flushes standard output; false (with a message on stderr naming `who`) when anything
// written to it was lost.
bool StandardOutputWritten(std::string_view who);

// The one operand a command reads, or a UsageError ("no FILE given", "one FILE only").
const std::string& SingleOperand(const Invocation& call, std::string_view what);

// "-" for an output that cannot go to standard output is a usage error.
void RefuseDash(std::string_view option, std::string_view path);

// Standard input read whole, at most `maxBytes` of it (by default far more than any scenario
// file holds, a bound for an endless pipe); false with a message in `error` when it cannot
// be read or holds more.
bool ReadStandardInput(std::vector<uint8_t>& bytes, std::string& error,
                       std::size_t maxBytes = std::size_t{2} << 30);

// Loads the file ("-": standard input) into the session. After a failure prints each message
// box that the loader showed as "CAPTION: TEXT" on stderr, in order, then, when the file
// could not be opened, "velm: PATH: REASON", and returns false.
// With `kept`, the file's bytes are kept there too.
bool LoadOrReport(HeadlessSession& session, const std::string& path,
                  std::vector<uint8_t>* kept = nullptr);

// "1 sound", "3 sounds": the count and the word, plural but for one.
std::string Counted(long long n, std::string_view word);

// Why a file cannot be opened for reading as a scenario, or empty when it can: OpenInput's
// finding, in the words of the C library.
std::string WhyNotReadable(const std::string& path);

// After LoadOrReport failed: the loader's messages and why the file could not be opened, if
// it could not, in one line ("This is not QRX file.").
std::string LoadFailureText(HeadlessSession& session, const std::string& path);

// What `velm check --json` prints for a file that did not load: an array of one error at
// line 0, column 0 (the file as a whole), the message LoadFailureText's.
nlohmann::ordered_json LoadFailureJson(const std::string& name, const std::string& message);

// Each returns an empty string on success, otherwise a message that says what failed.
// Files are written through io/file_io.h (OutputFile, PendingOutputs).

// An error when `output` names the same file as `input` (writing it would destroy the input).
std::string RefuseInputAsOutput(const std::string& output, const std::string& input);
// Creates the directory and its parents when missing.
std::string EnsureDirectory(const std::string& path);

// "name" + index in `digits` decimal digits + extension: FileName("image-", 3, 4, ".png").
std::string NumberedName(std::string_view prefix, uint32_t index, int digits,
                         std::string_view extension);

}  // namespace velm
