#pragma once
// What the velm commands share: usage handling, loading with the loader's messages, and
// writing output files.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "tools/cli_args.h"
#include "tools/headless_session.h"

namespace velm {

struct CommandText {
  std::string_view name;   // "render"
  std::string_view usage;  // the synopsis lines, each beginning with "usage: " or spaces
  std::string_view help;   // the rest of --help: what it does and its options
};

// Runs `body` on the arguments after the command name. "--help" anywhere prints the help
// (exit 0); a UsageError prints "velm NAME: message" and the usage on stderr (exit 64).
int RunCommand(const CommandText& text, std::span<char* const> args,
               const std::function<int(std::span<char* const>)>& body);

// Loads the file into the session. After a failure prints each message box that the loader
// showed as "CAPTION: TEXT" on stderr, in order, and returns false.
bool LoadOrReport(HeadlessSession& session, const std::string& path);

// Each returns an empty string on success, otherwise a message that says what failed.
std::string WriteBinaryFile(const std::string& path, std::span<const uint8_t> bytes);
std::string WriteTextFile(const std::string& path, std::string_view text);
// Creates the directory and its parents when missing.
std::string EnsureDirectory(const std::string& path);
// Whether a file could be created at `path`: its directory exists and is writable, and the
// path is no directory. Checked before long work so that its results are not lost.
std::string CheckWritable(const std::string& path);

// "name" + index in `digits` decimal digits + extension: FileName("image-", 3, 4, ".png").
std::string NumberedName(std::string_view prefix, uint32_t index, int digits,
                         std::string_view extension);

}  // namespace velm
