// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A wave device whose position query always fails; everything else goes to a virtual device.

#include <cstdint>

#include "sound/virtual_wave_device.h"

namespace velm::test {

class NoPositionDevice final : public WaveDevice {
 public:
  int Open(const WaveFormat& format) override { return inner.Open(format); }
  int Close() override { return inner.Close(); }
  bool IsOpen() const override { return inner.IsOpen(); }
  uint32_t rate() const override { return inner.rate(); }
  int PrepareHeader(WaveHeader& header) override { return inner.PrepareHeader(header); }
  int UnprepareHeader(WaveHeader& header) override { return inner.UnprepareHeader(header); }
  int Write(WaveHeader& header) override { return inner.Write(header); }
  int Reset() override { return inner.Reset(); }
  int GetPosition(uint32_t&) override { return MMSYSERR_ERROR; }

  VirtualWaveDevice inner;
};

}  // namespace velm::test
