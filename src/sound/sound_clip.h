#pragma once
// One decoded sound of a scenario, kept prepared on the wave device.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "sound/wave_device.h"

namespace velm {

class CSoundClip final {
 public:
  // data: the sound data of a PKN entry. Types 1 and 3 are 4-bit ADPCM (two samples per
  // byte, low nibble first); every other type is 8-bit signed PCM. The samples are decoded
  // into storage of the clip's own and the header is prepared on `device` (may be null).
  CSoundClip(std::span<const uint8_t> data, uint8_t type, WaveDevice* device);
  ~CSoundClip();

  CSoundClip(const CSoundClip&) = delete;
  CSoundClip& operator=(const CSoundClip&) = delete;

  // Resets the device, sets the loop count (65,535 when loop is non-zero, else 1) and writes.
  virtual int Play(int loop);
  int Unprepare();
  int Prepare(WaveDevice* newDevice);

  std::span<const uint8_t> Samples() const { return samples; }
  // True while the device is really playing this clip's header and has not passed its length.
  bool IsPlaying() const;

  void DecodeNibble(uint8_t code);

  static constexpr std::array<int16_t, 16> indexTable = {-1, -1, -1, -1, 2, 4, 6, 8,
                                                         -1, -1, -1, -1, 2, 4, 6, 8};
  static std::array<int16_t, 49> ComputeStepTable();

  WaveDevice* device = nullptr;
  std::unique_ptr<WaveHeader> header;
  std::vector<uint8_t> samples;
  std::array<int16_t, 49> stepTable{};
  int16_t predictor = 2047;
  int16_t stepIndex = 0;
  uint32_t length = 0;
};

}  // namespace velm
