// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/adpcm_encoder.h"

#include <cstdlib>

#include "sound/sound_clip.h"

namespace velm {
namespace {

// How far a decoder state is from the wanted sample: first the error of the decoded sample,
// then how far the predictor lies from the middle of that sample's range, which leaves the
// most room for the next step.
int Distance(int predictor, int wanted) {
  return std::abs((predictor >> 4) - wanted) * 64 + std::abs(predictor - (wanted * 16 + 8));
}

// The clip's own decoder serves as the model, so the encoder's state is the decoder's state.
class DecoderModel {
 public:
  DecoderModel() : clip_({}, 1, nullptr) {
    clip_.predictor = 2047;
    clip_.stepIndex = 0;
  }

  // Picks the code that decodes closest to `wanted`, and steps the model with it.
  uint8_t Encode(uint8_t wanted) {
    const int16_t predictor = clip_.predictor;
    const int16_t stepIndex = clip_.stepIndex;
    uint8_t bestCode = 0;
    int bestDistance = 0;
    for (uint8_t code = 0; code < 16; ++code) {
      clip_.predictor = predictor;
      clip_.stepIndex = stepIndex;
      clip_.DecodeNibble(code);
      const int distance = Distance(clip_.predictor, wanted);
      if (code == 0 || distance < bestDistance) {
        bestCode = code;
        bestDistance = distance;
      }
    }
    clip_.predictor = predictor;
    clip_.stepIndex = stepIndex;
    clip_.DecodeNibble(bestCode);
    return bestCode;
  }

 private:
  CSoundClip clip_;
};

}  // namespace

std::vector<uint8_t> EncodeAdpcm(std::span<const uint8_t> samples) {
  DecoderModel model;
  std::vector<uint8_t> data;
  data.reserve((samples.size() + 1) / 2);
  for (std::size_t i = 0; i < samples.size(); i += 2) {
    const uint8_t low = model.Encode(samples[i]);
    const uint8_t high = model.Encode(i + 1 < samples.size() ? samples[i + 1] : samples[i]);
    data.push_back(static_cast<uint8_t>(low | (high << 4)));
  }
  return data;
}

std::vector<uint8_t> EncodeSignedPcm(std::span<const uint8_t> samples) {
  std::vector<uint8_t> data(samples.begin(), samples.end());
  for (uint8_t& b : data) b ^= 0x80;
  return data;
}

}  // namespace velm
