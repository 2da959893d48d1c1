// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// `velm pack`: builds a scenario file from a manifest.

#include <span>

namespace velm {

// args: the arguments after "pack". Returns the process exit status.
int RunPackCommand(std::span<char* const> args);

}  // namespace velm
