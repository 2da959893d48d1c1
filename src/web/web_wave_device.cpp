// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/web_wave_device.h"

#include <algorithm>
#include <cmath>

extern "C" {
// Plays wave buffers through C audio functions, while timing_ works out positions and results.
// Calls whose outcome depends on time run Sync first, and Write passes on sound that timing_ has
// accepted. queueEndMs_ links successive writes so that each starts where the last one ends.
double velm_audio_clock_ms();
void velm_audio_play(const uint8_t* data, uint32_t length, uint32_t rate, uint32_t playCount,
                     double startMs);
void velm_audio_stop();
void velm_audio_forget(const uint8_t* data);
}

namespace velm {

void WebWaveDevice::Sync() {
  // Cut to whole milliseconds and held at zero or above: 1234.9 gives 1234.
  timing_.SetTime(static_cast<uint64_t>(std::max(0.0, std::floor(velm_audio_clock_ms()))));
}

// With the queue end back at 0, the next Write starts at the current time.
void WebWaveDevice::Silence() {
  velm_audio_stop();
  queueEndMs_ = 0;
}

int WebWaveDevice::Open(const WaveFormat& format) {
  Sync();
  Silence();
  return timing_.Open(format);
}

int WebWaveDevice::Close() {
  Sync();
  Silence();
  return timing_.Close();
}

int WebWaveDevice::PrepareHeader(WaveHeader& header) { return timing_.PrepareHeader(header); }

int WebWaveDevice::UnprepareHeader(WaveHeader& header) {
  Sync();
  const int result = timing_.UnprepareHeader(header);
  if (result == MMSYSERR_NOERROR) velm_audio_forget(header.data);
  return result;
}

int WebWaveDevice::Write(WaveHeader& header) {
  Sync();
  const int result = timing_.Write(header);
  if (result != MMSYSERR_NOERROR || header.bufferLength == 0) return result;
  // It follows the headers still queued without a gap, as the timing does.
  const double now = static_cast<double>(timing_.time());
  const double start = std::max(now, queueEndMs_);
  const uint32_t count = PlayCount(header);
  // At rate 11025, 22050 bytes played twice last 1000 * 22050 * 2 / 11025 = 4000 ms.
  queueEndMs_ = start + 1000.0 * header.bufferLength * count / timing_.rate();
  velm_audio_play(header.data, header.bufferLength, timing_.rate(), count, start);
  return result;
}

int WebWaveDevice::Reset() {
  Sync();
  Silence();
  return timing_.Reset();
}

int WebWaveDevice::GetPosition(uint32_t& bytes) {
  Sync();
  return timing_.GetPosition(bytes);
}

}  // namespace velm
