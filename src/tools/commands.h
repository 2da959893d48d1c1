// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The velm commands. Each takes the arguments after its name and returns the exit status.

#include <span>

namespace velm {

int RunInfoCommand(std::span<char* const> args);
int RunRenderCommand(std::span<char* const> args);
int RunExtractCommand(std::span<char* const> args);
int RunCheckCommand(std::span<char* const> args);

}  // namespace velm
