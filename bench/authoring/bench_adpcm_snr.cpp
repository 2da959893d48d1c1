// SPDX-License-Identifier: GPL-3.0-or-later
// Signal-to-noise ratio of ADPCM encode then decode, for a 440 Hz tone and a speech-like
// signal, and the encoder's speed. Counter snr_db; the target on the tone is 20 dB at least.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "sound/adpcm_encoder.h"
#include "sound/sound_clip.h"

namespace velm {
namespace {

constexpr double kRate = 15600.0;
constexpr double kTwoPi = 2 * std::numbers::pi;

uint8_t ToSample(double x) {
  return static_cast<uint8_t>(std::clamp<long>(std::lround(x * 128.0) + 128, 0, 255));
}

std::vector<uint8_t> Tone440() {
  std::vector<uint8_t> out(static_cast<std::size_t>(kRate) * 2);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = ToSample(0.7 * std::sin(kTwoPi * 440 * i / kRate));
  return out;
}

// Voiced syllables: a glottal pulse train of gliding pitch through three resonances (the
// formants of a vowel, changing from syllable to syllable), with an attack and decay for
// each syllable and short pauses between them.
std::vector<uint8_t> SpeechLike() {
  struct Vowel {
    double f1, f2, f3;
  };
  const Vowel vowels[] = {
      {730, 1090, 2440}, {270, 2290, 3010}, {530, 1840, 2480}, {570, 840, 2410}, {300, 870, 2240}};
  std::vector<uint8_t> out;
  double phase = 0;
  double y[3][2] = {};
  for (int syllable = 0; syllable < 10; ++syllable) {
    const Vowel& v = vowels[syllable % 5];
    const double formants[3] = {v.f1, v.f2, v.f3};
    const std::size_t length = static_cast<std::size_t>(kRate * (0.18 + 0.04 * (syllable % 3)));
    for (std::size_t i = 0; i < length; ++i) {
      const double t = static_cast<double>(i) / length;
      const double pitch = 110 + 40 * std::sin(kTwoPi * (syllable * 0.13 + t * 0.5));
      phase += pitch / kRate;
      const double pulse = phase - std::floor(phase) < 0.08 ? 1.0 : 0.0;
      double sum = 0;
      for (int f = 0; f < 3; ++f) {  // two-pole resonators
        const double r = std::exp(-std::numbers::pi * 90 / kRate);
        const double a1 = 2 * r * std::cos(kTwoPi * formants[f] / kRate), a2 = -r * r;
        const double o = (1 - r) * pulse + a1 * y[f][0] + a2 * y[f][1];
        y[f][1] = y[f][0];
        y[f][0] = o;
        sum += o / (f + 1);
      }
      const double envelope = std::sin(std::numbers::pi * t);
      out.push_back(ToSample(0.9 * envelope * sum));
    }
    out.insert(out.end(), static_cast<std::size_t>(kRate * 0.05), 128);
  }
  return out;
}

double SnrDb(const std::vector<uint8_t>& source, std::span<const uint8_t> decoded) {
  double signal = 0, noise = 0;
  for (std::size_t i = 0; i < source.size(); ++i) {
    signal += (source[i] - 128.0) * (source[i] - 128.0);
    noise += (double(decoded[i]) - source[i]) * (double(decoded[i]) - source[i]);
  }
  return 10 * std::log10(signal / std::max(noise, 1e-9));
}

void Measure(benchmark::State& state, const std::vector<uint8_t>& source) {
  std::vector<uint8_t> data;
  for (auto _ : state) {
    data = EncodeAdpcm(source);
    benchmark::DoNotOptimize(data.data());
  }
  const CSoundClip clip(data, 1, nullptr);
  state.counters["snr_db"] = SnrDb(source, clip.Samples());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}

void BM_AdpcmTone440(benchmark::State& state) { Measure(state, Tone440()); }
void BM_AdpcmSpeechLike(benchmark::State& state) { Measure(state, SpeechLike()); }

BENCHMARK(BM_AdpcmTone440)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdpcmSpeechLike)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velm
