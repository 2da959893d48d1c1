// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The page's deterministic mode: a render on the virtual clock with `velm render`'s
// meanings and rules, whose result is one JSON object.

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "graphics/surface.h"

namespace velm {

// The page's query parameters, in order (a name may come more than once).
using QueryParams = std::vector<std::pair<std::string, std::string>>;

struct WebRenderResult {
  std::string json;  // {"state": ..., "exit": ..., ["messages": ...,] "snapshots": {...}}
  Surface surface;   // the client area at the end (empty when nothing was rendered)
};

// `fileFound` false: the file could not be fetched; it fails to load as a missing file.
// Parameters: seconds, seed, key (repeatable), snapshot (repeatable), fullscreen, reduce,
// screen, and the page's own file and virtual. Exit 0 (script ended), 3 (time limit), 2 (load
// failed, with the loader's "CAPTION: TEXT" lines) or 64 (a parameter makes no sense).
WebRenderResult RunWebRender(const QueryParams& params, std::span<const uint8_t> file,
                             bool fileFound);

}  // namespace velm
