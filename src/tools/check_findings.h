// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What `velm check` finds in a scenario: the static reading of its script and, unless asked
// not to, a headless play on the virtual clock whose beeps become findings too. For a
// scenario packed from a manifest, the places are those of the author's files.

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "authoring/manifest.h"
#include "authoring/script_check.h"
#include "player/headless_session.h"

namespace velm {

struct CheckOptions {
  bool play = true;           // false: the static reading only
  uint32_t playSeconds = 60;  // virtual seconds of the play
};

// The options of the session that a check loads its scenario into.
SessionOptions CheckSessionOptions(const CheckOptions& options);

// The findings for the scenario loaded in `session` (which the check plays).
std::vector<Finding> CheckSession(HeadlessSession& session, const CheckOptions& options);

// A finding where the author reads it: a file, a line and, in a script, a column.
struct PlacedFinding {
  Finding finding;
  std::string file;
  int line = 1;
  std::optional<int> column;
};

// The findings of a file loaded as it is: its own name ("<stdin>" for "-") and positions.
std::vector<PlacedFinding> PlaceInScenario(std::vector<Finding> findings, const std::string& name);
// The findings of the scenario `packed` from `manifest`: positions in the body are those of
// the manifest's script file; those in the header that pack wrote go to the manifest's
// script line.
std::vector<PlacedFinding> PlaceInManifestFiles(std::vector<Finding> findings,
                                                const Manifest& manifest,
                                                std::span<const uint8_t> packedScript,
                                                uint32_t body);

// Loads `packed` (the scenario built from `manifest`, or a scenario file named `name` when
// `manifest` is null) and checks it; nullopt when it does not load (the loader's messages are
// then in `session`'s host).
std::optional<std::vector<PlacedFinding>> CheckScenarioBytes(HeadlessSession& session,
                                                             std::vector<uint8_t> packed,
                                                             const Manifest* manifest,
                                                             const std::string& name,
                                                             const CheckOptions& options);

// "FILE:LINE:COLUMN: severity: TEXT" (or "FILE:LINE: severity: TEXT").
std::string FindingLine(const PlacedFinding& placed);

// Loads `packed` (the scenario built from `manifest`), checks it and prints its errors and,
// unless `quiet`, its warnings to `out`. Returns how many errors it found.
std::size_t PrintPackFindings(const Manifest& manifest, std::vector<uint8_t> packed, bool quiet,
                              std::ostream& out);

}  // namespace velm
