// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The browser's wave device. Which byte plays when is worked out exactly as by the virtual
// device, on the page's audio clock: AudioContext.currentTime while sound runs, real time
// before the page may start sound, so that waits for sounds end on time either way. Each
// buffer written is handed to Web Audio to start at the moment it starts playing here.

#include "sound/virtual_wave_device.h"

namespace velm {

class WebWaveDevice final : public WaveDevice {
 public:
  int Open(const WaveFormat& format) override;
  int Close() override;
  bool IsOpen() const override { return timing_.IsOpen(); }
  uint32_t rate() const override { return timing_.rate(); }

  int PrepareHeader(WaveHeader& header) override;
  int UnprepareHeader(WaveHeader& header) override;
  int Write(WaveHeader& header) override;
  int Reset() override;
  int GetPosition(uint32_t& bytes) override;

 private:
  // Brings the timing up to the audio clock.
  void Sync();
  void Silence();

  VirtualWaveDevice timing_;
  double queueEndMs_ = 0;  // when the last header written plays out
};

}  // namespace velm
