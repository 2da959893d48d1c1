// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The values of a render request and the statuses a render ends with, shared by `velm render`
// and the browser's deterministic mode: how seconds, whole numbers, key holds and client
// sizes are written, and the message for each that makes no sense.

#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "engine/host.h"

namespace velm {

// A request that makes no sense (velm's command line, the page's parameters): velm prints the
// message and its usage, exit 64.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;      // an output could not be written
inline constexpr int kExitLoadFailure = 2;  // the scenario file did not load
inline constexpr int kExitTimeLimit = 3;    // the render reached its time limit
inline constexpr int kExitUsage = 64;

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

// "WIDTHxHEIGHT", each 1..4096.
ClientSize ParseSize(std::string_view text);

}  // namespace velm
