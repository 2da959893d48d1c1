// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/scenario_summary.h"

#include <algorithm>
#include <cstdio>
#include <span>

namespace velm {

// Turns a loaded scenario into an ordered JSON object, and one image entry of that object into a
// line of text. ScenarioInfo reads the engine's state and walks the palette, image and sound
// tables through Filled, with colours taken by way of ScenarioColours. ImageLine later reads the
// keys "overBudget", "wouldExpandTo" and "expandedLength" that ScenarioInfo writes, so a key
// renamed in one must be renamed in the other. Nothing is kept between calls.
std::array<PaletteEntry, 16> ScenarioColours(const CColorSet& colorSet) {
  std::array<PaletteEntry, 16> colours;
  for (std::size_t c = 0; c < colours.size(); ++c) {
    colours[c] = colorSet.logPalette.palPalEntry[kColourBase + c];
  }
  return colours;
}

namespace {

nlohmann::ordered_json PaletteJson(const CColorSet& colorSet) {
  nlohmann::ordered_json colours = nlohmann::ordered_json::array();
  for (const PaletteEntry& entry : ScenarioColours(colorSet)) {
    colours.push_back({entry.peRed, entry.peGreen, entry.peBlue});
  }
  return colours;
}

// The tables, as far as their counts say they are filled.
template <typename Table>
auto Filled(const Table& table, int16_t count) {
  // A negative count gives an empty span and one past the table stops at its end: 20 on a table of
  // 16 gives 16 entries.
  return std::span(table).first(static_cast<std::size_t>(std::clamp<int>(count, 0, table.size())));
}

}  // namespace

nlohmann::ordered_json ScenarioInfo(const CScenarioEngine& scenario) {
  const EngineFields& engine = scenario.state();
  nlohmann::ordered_json palettes = nlohmann::ordered_json::array();
  for (const auto& colorSet : Filled(engine.palettes, engine.paletteCount)) {
    // An empty slot becomes JSON null instead of being skipped, so positions in the array stay
    // palette numbers.
    palettes.push_back(colorSet ? PaletteJson(*colorSet) : nlohmann::ordered_json());
  }
  nlohmann::ordered_json images = nlohmann::ordered_json::array();
  for (const auto& image : Filled(engine.images, engine.imageCount)) {
    nlohmann::ordered_json entry;
    // An empty slot still gets an entry, of length 0, because the pass over the dropped images
    // finds entries by image number.
    entry["expandedLength"] = image ? image->memory.size() : 0;
    entry["overBudget"] = false;
    images.push_back(std::move(entry));
  }
  // Left blank by the loader: what each would have expanded to.
  for (const auto& dropped : engine.imagesOverBudget) {
    // Only entries built above can be marked; an index outside them is passed over.
    if (dropped.index < 0 || static_cast<std::size_t>(dropped.index) >= images.size()) continue;
    auto& entry = images[static_cast<std::size_t>(dropped.index)];
    entry["overBudget"] = true;
    entry["wouldExpandTo"] = dropped.expandedBytes;
  }
  nlohmann::ordered_json sounds = nlohmann::ordered_json::array();
  for (const auto& clip : Filled(engine.sounds, engine.soundCount)) {
    nlohmann::ordered_json entry;
    entry["type"] = clip ? clip->type : 0;
    entry["length"] = clip ? clip->length : 0;
    sounds.push_back(std::move(entry));
  }
  // The counts go out as the engine holds them, unclamped, so "imageCount" can differ from the
  // length of "images".
  return {
      {"scriptLength", engine.scriptLength}, {"tickRate", engine.tickRate},
      {"bodyOffset", engine.body},           {"imageCount", engine.imageCount},
      {"paletteCount", engine.paletteCount}, {"soundCount", engine.soundCount},
      {"palettes", std::move(palettes)},     {"images", std::move(images)},
      {"sounds", std::move(sounds)},
  };
}

std::string ImageLine(std::size_t index, const nlohmann::ordered_json& image, std::size_t budget) {
  char line[200];
  if (image.value("overBudget", false)) {
    // Whole multiples of 2^30 print as GiB and other budgets as MiB, rounded down: 1610612736
    // bytes print as 1536 MiB.
    const bool gib = budget % (std::size_t{1} << 30) == 0;
    std::snprintf(line, sizeof line,
                  "image %zu: dropped, draws nothing: it expands to %zu bytes, past the %zu %s "
                  "that the images of a scenario may take together",
                  index, image.value("wouldExpandTo", std::size_t{0}), budget >> (gib ? 30 : 20),
                  gib ? "GiB" : "MiB");
  } else {
    std::snprintf(line, sizeof line, "image %zu: %zu bytes expanded", index,
                  image.value("expandedLength", std::size_t{0}));
  }
  return line;
}

}  // namespace velm
