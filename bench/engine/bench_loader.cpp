// SPDX-License-Identifier: GPL-3.0-or-later
// Loading a large scenario, against reading the same file into memory.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "graphics/image_encoder.h"
#include "support/engine_harness.h"
#include "support/qrx_builder.h"

namespace velm {
namespace {

// With kClipBytes these counts fix the file's size: the clips alone bring 200 * 16,384 = 3,276,800
// bytes before any picture is added.
constexpr int kImages = 1000;
constexpr int kClips = 200;
constexpr int kPalettes = 16;
constexpr std::size_t kClipBytes = 16 * 1024;  // ADPCM: 32,768 samples, about 2 s

// Pictures with flat bands and noisy stretches, so that streams mix runs and plain groups.
IndexedPicture SamplePicture(uint32_t seed) {
  // The seed alone decides the noise, so a given seed yields the same picture on every run.
  IndexedPicture picture(96, 80);
  RandomGenerator random(seed);
  for (int32_t y = 0; y < picture.height; ++y) {
    for (int32_t x = 0; x < picture.width; ++x) {
      // Cells of 32 x 20 pixels alternate like a chessboard. Pixel (40, 25) gives 1 + 1 = 2, even,
      // so it is noise; pixel (40, 5) gives 1 + 0 = 1, so it takes the flat value 5 / 10 = 0. Flat
      // values change every 10 rows and run from 0 to 7.
      const bool noisy = ((x / 32 + y / 20) % 2) == 0;
      picture.at(x, y) = static_cast<int8_t>(noisy ? random.Next() % 16 : (y / 10) % 16);
    }
  }
  return picture;
}

test::QrxBuilder LargeScenario() {
  test::QrxBuilder b(test::ComposeScript(" 0 0 60 0", {"pics.AK5", "sound.PKN"}, "pal0 d0\\"));
  auto& ak5 = b.AddAK5();
  for (int i = 0; i < kPalettes; ++i) {
    std::array<uint8_t, 48> payload{};
    payload.fill(static_cast<uint8_t>(i));
    ak5.Palette(payload);
  }
  for (int i = 0; i < kImages; ++i) {
    // The index doubles as the seed, so the pictures differ in their noise.
    ak5.Image(i % 3 == 0 ? 2 : 1, EncodeImage(SamplePicture(static_cast<uint32_t>(i))));
  }
  auto& pkn = b.AddPKN();
  RandomGenerator random(7);
  std::vector<uint8_t> data(kClipBytes);
  for (int i = 0; i < kClips; ++i) {
    // The buffer is refilled from one continuing generator, so clips do not repeat each other's
    // bytes, while the fixed seed keeps runs comparable.
    for (uint8_t& byte : data) byte = static_cast<uint8_t>(random.Next());
    pkn.Sound(i % 2 == 0 ? 1 : 0, data);
  }
  return b;
}

const test::TempFile& ScenarioFileOnDisk() {
  // Built once, on the first call, and then shared, so both benchmarks read the same bytes.
  // Callers ask for it before their timed loop, which keeps the building out of the figures.
  static const auto file = [] {
    auto f = std::make_unique<test::TempFile>("bench-large");
    f->Write(LargeScenario());
    return f;
  }();
  return *file;
}

// With argument 1 the file's pages are dropped from the page cache before each round, so
// that the round reads from the disk; with 0 the file is read from the cache.
void DropFromPageCache(benchmark::State& state, const std::string& path) {
  if (state.range(0) == 0) return;
  // Opening the file and dropping its pages is preparation, so the clock stands still until
  // ResumeTiming.
  state.PauseTiming();
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd >= 0) {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
  state.ResumeTiming();
}

void BM_ReadFileIntoMemory(benchmark::State& state) {
  const std::string path = ScenarioFileOnDisk().string();
  // Declared outside the loop so that only the first round allocates; later rounds reuse the
  // storage.
  std::vector<uint8_t> bytes;
  for (auto _ : state) {
    DropFromPageCache(state, path);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    bytes.resize(static_cast<std::size_t>(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    benchmark::DoNotOptimize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ReadFileIntoMemory)->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LoadScenario(benchmark::State& state) {
  const std::string path = ScenarioFileOnDisk().string();
  // One engine serves all rounds, so from the second round on Load runs on an engine that has
  // already loaded this file.
  test::EngineHarness h;
  for (auto _ : state) {
    DropFromPageCache(state, path);
    if (h.engine->Load(path) != 1) state.SkipWithError("load failed");
  }
  state.counters["images"] = h.fields().imageCount;
  state.counters["clips"] = h.fields().soundCount;
  // Counted by file size, as in BM_ReadFileIntoMemory, so the two rates compare directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_LoadScenario)->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velm
