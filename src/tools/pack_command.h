// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// `velm pack`: builds a scenario file from a manifest.

#include <span>
#include <string>
#include <vector>

#include "authoring/manifest.h"

namespace velm {

// args: the arguments after "pack". Returns the process exit status.
int RunPackCommand(std::span<char* const> args);

// The scenario file that `manifest` packs to, built in memory; throws std::runtime_error
// with pack's message when a part cannot be packed.
std::vector<uint8_t> PackInMemory(const Manifest& manifest);
// The files a manifest names: its script and every part.
std::vector<std::string> ManifestInputs(const Manifest& manifest);

}  // namespace velm
