// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding speed of the sound clips: ADPCM samples per second, and the PCM conversion
// against a plain copy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "sound/sound_clip.h"

namespace {

// Every benchmark here builds its input once through this helper, before the timed loop, so
// generating it costs no measured time. The fixed seed gives the same bytes on every run for a
// given size, which keeps results comparable; each value is the low 8 bits of one generator
// output.
std::vector<uint8_t> RandomBytes(std::size_t n) {
  std::mt19937 gen(7);
  std::vector<uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<uint8_t>(gen());
  return bytes;
}

void BM_AdpcmDecode(benchmark::State& state) {
  const auto in = RandomBytes(static_cast<std::size_t>(state.range(0)));
  // One output byte per sample and two samples per input byte: 65,536 bytes in give 131,072 out.
  std::vector<uint8_t> out(2 * in.size());
  velm::CSoundClip clip({}, 1, nullptr);
  for (auto _ : state) {
    // Resetting both fields starts each pass from the same decoder state, so all passes decode
    // identical data.
    clip.predictor = 2047;
    clip.stepIndex = 0;
    clip.DecodeAdpcm(in, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(out.size()));
}
BENCHMARK(BM_AdpcmDecode)->Arg(64 << 10)->Arg(1 << 20);

void BM_PcmConvert(benchmark::State& state) {
  const auto in = RandomBytes(static_cast<std::size_t>(state.range(0)));
  std::vector<uint8_t> out(in.size());
  for (auto _ : state) {
    velm::CSoundClip::ConvertPcm(in, out.data());
    // Together with the clobber below, this makes the compiler treat the output as read, so the
    // writes can't be optimised away.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_PcmConvert)->Arg(64 << 10)->Arg(1 << 20);

// Takes the same sizes and input as BM_PcmConvert, so the two bytes-per-second figures compare
// directly.
void BM_Memcpy(benchmark::State& state) {
  const auto in = RandomBytes(static_cast<std::size_t>(state.range(0)));
  std::vector<uint8_t> out(in.size());
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_Memcpy)->Arg(64 << 10)->Arg(1 << 20);

// A whole clip as the loader makes it: storage, decoding and the header.
void BM_ClipFromAdpcm(benchmark::State& state) {
  const auto in = RandomBytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    // The clip is also destroyed within the pass, so its clean-up is timed too.
    velm::CSoundClip clip(in, 1, nullptr);
    benchmark::DoNotOptimize(clip.Samples().data());
  }
  // Counts samples, as BM_AdpcmDecode does, so at 64 KiB the gap between the two rates is the cost
  // beyond decoding.
  state.SetItemsProcessed(state.iterations() * 2 * static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_ClipFromAdpcm)->Arg(64 << 10);

}  // namespace
