// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One decoded sound of a scenario, kept prepared on the wave device.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "sound/wave_device.h"

namespace velm {

class CSoundClip final {
 public:
  // data: the sound data of a PKN entry. Types 1 and 3 are 4-bit ADPCM (two samples per
  // byte, low nibble first); every other type is 8-bit signed PCM. The samples are decoded
  // into storage of the clip's own and the header is prepared on `device` (may be null).
  // When the memory for the samples cannot be had, or the sample count would not fit in
  // `length`, the clip is empty: it plays nothing and never counts as playing. A null
  // device, or one that failed to open, makes every device call fail harmlessly.
  CSoundClip(std::span<const uint8_t> data, uint8_t type, WaveDevice* device);
  // Gives the clip `count` bytes of sample storage; throws std::bad_alloc when there is
  // no memory for them. Tests pass their own to reach the out-of-memory path.
  using SampleAllocator = std::vector<uint8_t> (*)(std::size_t count);
  CSoundClip(std::span<const uint8_t> data, uint8_t type, WaveDevice* device,
             SampleAllocator allocate);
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

  // One ADPCM step on predictor and stepIndex; only the low four bits of code count.
  void DecodeNibble(uint8_t code);
  // Decodes `in` from the current predictor and stepIndex into 2 * in.size() samples at
  // `out`, low nibble of each byte first.
  void DecodeAdpcm(std::span<const uint8_t> in, uint8_t* out);
  // Signed 8-bit PCM to unsigned: in.size() samples at `out`.
  static void ConvertPcm(std::span<const uint8_t> in, uint8_t* out);
  static bool IsAdpcm(uint8_t type) { return type == 1 || type == 3; }
  // The number of samples that n data bytes of `type` decode to, or nothing when that
  // does not fit in 32 bits.
  static std::optional<uint32_t> SampleCount(std::size_t n, uint8_t type);

  static constexpr std::array<int16_t, 16> indexTable = {-1, -1, -1, -1, 2, 4, 6, 8,
                                                         -1, -1, -1, -1, 2, 4, 6, 8};
  // Entry i is (16 * b) / v with b / v kept at 1.1 to the power i in integers.
  static constexpr std::array<int16_t, 49> ComputeStepTable() {
    std::array<int16_t, 49> table{};
    int64_t b = 1;
    int64_t v = 1;
    for (int16_t& entry : table) {
      entry = static_cast<int16_t>((16 * b) / v);
      b *= 11;
      v *= 10;
      if (v > 100000) {
        b /= 10;
        v /= 10;
      }
    }
    return table;
  }

  WaveDevice* device = nullptr;
  std::unique_ptr<WaveHeader> header;
  std::vector<uint8_t> samples;
  std::array<int16_t, 49> stepTable{};
  int16_t predictor = 2047;
  int16_t stepIndex = 0;
  uint32_t length = 0;
  uint8_t type = 0;  // the PKN entry's type byte, as given to the constructor

 private:
  void Decode(std::span<const uint8_t> data, uint8_t type, SampleAllocator allocate);
  void SetUpHeader();
};

}  // namespace velm
