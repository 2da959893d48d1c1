#pragma once
// Reading the command line of the velm commands.

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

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

// One argument: "--name", "--name=value", or a plain word (an operand).
struct Arg {
  std::string_view text;  // the name of an option, or the whole operand
  std::optional<std::string_view> inlineValue;
  bool isOption = false;
};

class ArgCursor {
 public:
  explicit ArgCursor(std::span<char* const> args) : args_(args) {}
  bool AtEnd() const { return index_ >= args_.size(); }
  Arg Next();
  // The value of the option just read: its "=value", or else the next argument.
  std::string_view ValueOf(const Arg& option);

 private:
  std::span<char* const> args_;
  std::size_t index_ = 0;
  bool operandsOnly_ = false;  // after "--"
};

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
