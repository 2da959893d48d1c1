// SPDX-License-Identifier: GPL-3.0-or-later
// The resampler of `velm pack`: a 10 kHz tone at 44.1 kHz brought to 15600 Hz lies above the
// new Nyquist rate (7800 Hz) and must vanish; what folds back appears at 5600 Hz. Counters:
// alias_db, the 5600 Hz level relative to a full-scale tone, and passband_db, the level of a
// 1 kHz tone after the same resampling (0 dB means it passed unchanged); and the speed.

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "authoring/pack_assets.h"

namespace velm {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

std::vector<float> Tone(double hz, uint32_t rate, double seconds, double amplitude) {
  std::vector<float> out(static_cast<std::size_t>(rate * seconds));
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<float>(amplitude * std::sin(kTwoPi * hz * static_cast<double>(i) / rate));
  }
  return out;
}

// The amplitude of the `hz` component (Goertzel over the middle, away from the ends), under a
// Hann window, relative to a sine of amplitude 1.
double Amplitude(const std::vector<float>& x, double hz, uint32_t rate) {
  const std::size_t from = x.size() / 4;
  const std::size_t n = x.size() / 2;
  const double w = kTwoPi * hz / rate;
  double re = 0, im = 0, windowSum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double hann = 0.5 - 0.5 * std::cos(kTwoPi * static_cast<double>(i) / (n - 1));
    const double v = hann * x[from + i];
    re += v * std::cos(w * static_cast<double>(i));
    im -= v * std::sin(w * static_cast<double>(i));
    windowSum += hann;
  }
  return 2 * std::hypot(re, im) / windowSum;
}

double Decibels(double amplitude) { return 20 * std::log10(std::max(amplitude, 1e-12)); }

// Resamples one second of a full-scale `hz` tone from 44.1 kHz as often as the benchmark
// asks; returns the last result.
std::vector<float> TimedResample(benchmark::State& state, double hz) {
  const std::vector<float> tone = Tone(hz, 44'100, 1.0, 1.0);
  std::vector<float> out;
  for (auto _ : state) {
    out = Resample(tone, 44'100, kPackSampleRate);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * tone.size()));
  return out;
}

void BM_ResampleAlias(benchmark::State& state) {
  const std::vector<float> out = TimedResample(state, 10'000);
  state.counters["alias_db"] = Decibels(Amplitude(out, 5'600, kPackSampleRate));
}
BENCHMARK(BM_ResampleAlias)->Unit(benchmark::kMillisecond);

void BM_ResamplePassband(benchmark::State& state) {
  const std::vector<float> out = TimedResample(state, 1'000);
  state.counters["passband_db"] = Decibels(Amplitude(out, 1'000, kPackSampleRate));
}
BENCHMARK(BM_ResamplePassband)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velm
