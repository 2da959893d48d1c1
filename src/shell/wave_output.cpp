// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/wave_output.h"

#include "sound/sdl_wave_device.h"

namespace velm {

std::unique_ptr<WaveDevice> MakeSoundOutput() {
  // SDL would otherwise turn SIGINT and SIGTERM into quit events that the player never
  // reads, and the player could then not be ended by a signal.
  SdlWaveDevice::LeaveSignalsToProgram();
  return std::make_unique<SdlWaveDevice>();
}

}  // namespace velm
