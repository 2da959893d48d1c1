// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/adpcm_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "sound/sound_clip.h"

namespace velm {
namespace {

constexpr double kRate = 15600.0;

std::vector<uint8_t> Decode(const std::vector<uint8_t>& data, uint8_t type) {
  const CSoundClip clip(data, type, nullptr);
  return {clip.Samples().begin(), clip.Samples().end()};
}

struct Signal {
  std::string name;
  std::size_t count;
  std::function<double(std::size_t i)> value;  // -1 to 1
  int maxError;     // largest error of one decoded sample allowed (0 to 255 scale)
  double minSnrDb;  // signal-to-noise ratio at least this, when the signal is not silence
};
void PrintTo(const Signal& c, std::ostream* os) { *os << c.name; }

uint8_t ToSample(double x) {
  return static_cast<uint8_t>(std::clamp<long>(std::lround(x * 128.0) + 128, 0, 255));
}

std::vector<uint8_t> Samples(const Signal& s) {
  std::vector<uint8_t> out(s.count);
  for (std::size_t i = 0; i < s.count; ++i) out[i] = ToSample(s.value(i));
  return out;
}

double SnrDb(const std::vector<uint8_t>& want, const std::vector<uint8_t>& got) {
  double signal = 0, noise = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    signal += (want[i] - 128.0) * (want[i] - 128.0);
    noise += (double(got[i]) - want[i]) * (double(got[i]) - want[i]);
  }
  return 10.0 * std::log10(signal / std::max(noise, 1e-9));
}

double Tone(std::size_t i, double hz, double amplitude) {
  return amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / kRate);
}

class AdpcmRoundTrip : public testing::TestWithParam<Signal> {};

// Decoded by the clip's own decoder, the encoded signal stays close to the source.
TEST_P(AdpcmRoundTrip, DecodesCloseToTheSource) {
  const Signal& s = GetParam();
  const std::vector<uint8_t> source = Samples(s);
  const std::vector<uint8_t> data = EncodeAdpcm(source);
  ASSERT_EQ(data.size(), (source.size() + 1) / 2);
  const std::vector<uint8_t> decoded = Decode(data, 1);
  ASSERT_EQ(decoded.size(), 2 * data.size());
  // The attack: the decoder starts at step 16 and needs a few samples to reach a loud signal.
  const std::size_t settle = 48;
  int worst = 0;
  for (std::size_t i = settle; i < source.size(); ++i) {
    worst = std::max(worst, std::abs(int(decoded[i]) - int(source[i])));
  }
  EXPECT_LE(worst, s.maxError);
  if (s.minSnrDb > 0) {
    const std::vector<uint8_t> want(source.begin() + settle, source.end());
    const std::vector<uint8_t> got(decoded.begin() + settle, decoded.begin() + source.size());
    EXPECT_GE(SnrDb(want, got), s.minSnrDb);
  }
  if (source.size() % 2 == 1) {
    EXPECT_LE(std::abs(int(decoded.back()) - int(source.back())), s.maxError) << "padding sample";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, AdpcmRoundTrip,
    testing::Values(
        Signal{"Silence", 1000, [](std::size_t) { return 0.0; }, 1, 0},
        Signal{"Tone440", 15600, [](std::size_t i) { return Tone(i, 440, 0.8); }, 4, 30},
        Signal{"QuietTone440", 15600, [](std::size_t i) { return Tone(i, 440, 0.05); }, 1, 30},
        Signal{"Chord", 7800,
               [](std::size_t i) {
                 return 0.4 * Tone(i, 262, 1) + 0.3 * Tone(i, 330, 1) + 0.2 * Tone(i, 392, 1);
               },
               4, 30},
        Signal{"SlowRamp", 4000, [](std::size_t i) { return -0.9 + 1.8 * double(i) / 4000; }, 1,
               40},
        // Jumps from one end of the range to the other: the decoder's slew limits the error
        // right after a jump, but the predictor must clamp, not wrap.
        Signal{"FullScaleExtremes", 3001, [](std::size_t i) { return (i / 500) % 2 ? 1.0 : -1.0; },
               255, 12},
        Signal{"OddLength", 777, [](std::size_t i) { return Tone(i, 200, 0.5); }, 2, 35}),
    [](const testing::TestParamInfo<Signal>& info) { return info.param.name; });

// Each code is the best one for its sample: no other code would have decoded closer.
TEST(AdpcmEncoder, ChoosesTheClosestCodeForEachSample) {
  std::vector<uint8_t> source(2000);
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = ToSample(Tone(i, 700, 0.9));
  const std::vector<uint8_t> data = EncodeAdpcm(source);
  CSoundClip model({}, 1, nullptr);
  model.predictor = 2047;
  model.stepIndex = 0;
  for (std::size_t i = 0; i < source.size(); ++i) {
    const uint8_t chosen = (i % 2 == 0) ? (data[i / 2] & 0x0F) : (data[i / 2] >> 4);
    const int16_t p = model.predictor, index = model.stepIndex;
    int best = 256;
    for (uint8_t code = 0; code < 16; ++code) {
      model.predictor = p;
      model.stepIndex = index;
      model.DecodeNibble(code);
      best = std::min(best, std::abs((model.predictor >> 4) - int(source[i])));
    }
    model.predictor = p;
    model.stepIndex = index;
    model.DecodeNibble(chosen);
    ASSERT_EQ(std::abs((model.predictor >> 4) - int(source[i])), best) << "sample " << i;
  }
}

TEST(AdpcmEncoder, EmptyInputGivesNoData) { EXPECT_TRUE(EncodeAdpcm({}).empty()); }

TEST(SignedPcmEncoder, DecodesToTheSameSamples) {
  const std::vector<uint8_t> source = {0, 1, 127, 128, 129, 254, 255};
  const std::vector<uint8_t> data = EncodeSignedPcm(source);
  EXPECT_EQ(data, (std::vector<uint8_t>{0x80, 0x81, 0xFF, 0x00, 0x01, 0x7E, 0x7F}));
  EXPECT_EQ(Decode(data, 0), source);
}

}  // namespace
}  // namespace velm
