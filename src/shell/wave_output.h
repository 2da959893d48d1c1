// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The player's sound output.

#include <memory>

#include "sound/wave_device.h"

namespace velm {

// The SDL 2 output; it plays silently, with its timing kept, where no audio device opens.
std::unique_ptr<WaveDevice> MakeSoundOutput();

}  // namespace velm
