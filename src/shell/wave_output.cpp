#include "shell/wave_output.h"

#ifdef VELM_HAVE_SDL_SOUND
#include "sound/sdl_wave_device.h"
#else
#include "sound/virtual_wave_device.h"
#endif

namespace velm {

std::unique_ptr<WaveDevice> MakeSoundOutput() {
#ifdef VELM_HAVE_SDL_SOUND
  return std::make_unique<SdlWaveDevice>();
#else
  return std::make_unique<VirtualWaveDevice>();
#endif
}

}  // namespace velm
