// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the sound tests ask of a device: its position, and what a virtual one recorded.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sound/virtual_wave_device.h"
#include "sound/wave_device.h"

namespace velm {

// The device's position; the query itself must succeed.
inline uint32_t PositionOf(WaveDevice& device) {
  uint32_t bytes = 12345;
  EXPECT_EQ(device.GetPosition(bytes), MMSYSERR_NOERROR);
  return bytes;
}

// The samples recorded since the last call.
inline std::vector<uint8_t> OutputOf(VirtualWaveDevice& device) {
  std::vector<uint8_t> out;
  device.AppendOutput(out);
  return out;
}

}  // namespace velm
