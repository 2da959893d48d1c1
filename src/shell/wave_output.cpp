// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/wave_output.h"

#include <SDL.h>

#include "sound/sdl_wave_device.h"

namespace velm {

std::unique_ptr<WaveDevice> MakeSoundOutput() {
  // SDL would otherwise turn SIGINT and SIGTERM into quit events that the player never
  // reads, and the player could then not be ended by a signal.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  return std::make_unique<SdlWaveDevice>();
}

}  // namespace velm
