// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/state_record.h"

namespace velm {

// Gathers the engine's state fields, the render's result, the host's beep count and the device's
// rate into one JSON object. The engine is read as it stands at the call, so this belongs after
// the render that gave the result.
nlohmann::ordered_json EngineState(HeadlessSession& session, const RenderResult& result) {
  const EngineFields& engine = session.engine().state();
  const auto& r = engine.maskRect;
  // The name and value pairs make this an object, and ordered_json keeps the keys in the order
  // listed here.
  return {
      {"ended", result.ended},
      {"ms", result.ms},
      {"steps", result.steps},
      {"cursor", engine.cursor},
      {"vars", engine.vars},
      {"writePage", engine.writePage},
      {"displayPage", engine.displayPage},
      {"currentPalette", engine.currentPalette},
      {"currentSound", engine.currentSound},
      {"scroll", engine.scroll},
      {"idle", engine.idle},
      {"timedWait", engine.timedWait},
      {"blitMode", engine.blitMode},
      {"displayOn", engine.displayOn},
      {"maskRect", {r[0], r[1], r[2], r[3]}},
      {"callDepth", engine.callDepth},
      {"loopDepth", engine.loopDepth},
      {"tickRate", engine.tickRate},
      {"imageCount", engine.imageCount},
      {"paletteCount", engine.paletteCount},
      {"soundCount", engine.soundCount},
      {"beeps", session.host().beeps},
      {"deviceRate", session.device().rate()},
  };
}

}  // namespace velm
