// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The state record of a headless render: the engine's state after the last call, as a JSON
// object (`velm render --state` and the browser's deterministic mode).

#include <nlohmann/json.hpp>

#include "player/headless_session.h"

namespace velm {

// What `velm render --state` writes.
nlohmann::ordered_json EngineState(HeadlessSession& session, const RenderResult& result);

}  // namespace velm
