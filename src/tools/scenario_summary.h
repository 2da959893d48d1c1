// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The loaded scenario as a JSON object, and its lines in `velm info`.

#include <nlohmann/json.hpp>

#include <string>

#include "engine/scenario_engine.h"

namespace velm {

// The 16 colours of a colour set, entries 10 to 25 of its logical palette.
std::array<PaletteEntry, 16> ScenarioColours(const CColorSet& colorSet);

// What `velm info --json` prints.
nlohmann::ordered_json ScenarioInfo(const CScenarioEngine& engine);

// The line of `velm info` for image `index`, from its entry in ScenarioInfo's "images".
// `budget`: the bytes the expanded images may take together.
std::string ImageLine(std::size_t index, const nlohmann::ordered_json& image, std::size_t budget);

}  // namespace velm
