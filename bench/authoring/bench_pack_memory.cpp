// SPDX-License-Identifier: GPL-3.0-or-later
// The memory `velm pack` takes for a long sound: a manifest naming a 64 MB WAV (8-bit mono at
// 15,600 Hz, 71 minutes) packed as PCM and as ADPCM. Counters: peak_rss_mb, the process's
// peak resident memory after the packs (run this program alone: the peak is the process's),
// and wav_mb. The goal: under 300 MB.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/pack_command.h"

namespace velm {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kWavBytes = 64u << 20;

void PutU32(std::ofstream& out, uint32_t v) {
  const std::array<char, 4> b = {static_cast<char>(v), static_cast<char>(v >> 8),
                                 static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
  out.write(b.data(), 4);
}

// A WAV of 8-bit mono samples at 15,600 Hz, written a piece at a time.
void WriteLongWav(const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  out.write("RIFF", 4);
  PutU32(out, 36 + kWavBytes);
  out.write("WAVEfmt ", 8);
  PutU32(out, 16);
  out.write("\x01\x00\x01\x00", 4);  // PCM, one channel
  PutU32(out, 15600);
  PutU32(out, 15600);
  out.write("\x01\x00\x08\x00", 4);  // one byte a frame, 8 bits
  out.write("data", 4);
  PutU32(out, kWavBytes);
  std::vector<char> piece(1 << 20);
  for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<char>(128 + (i * 7) % 64);
  for (uint32_t written = 0; written < kWavBytes; written += piece.size()) {
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  }
}

double PeakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void BM_PackLongSound(benchmark::State& state) {
  const fs::path dir =
      fs::temp_directory_path() / ("bench-pack-memory-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  WriteLongWav(dir / "long.wav");
  std::ofstream(dir / "s.vlm") << "\\\n";
  const char* coding = state.range(0) == 0 ? "pcm" : "adpcm";
  std::ofstream(dir / "m.manifest") << "clock 60\nscript s.vlm\nsound long.wav " << coding << "\n";
  std::string manifest = (dir / "m.manifest").string();
  std::string output = (dir / "out.QRX").string();
  std::string o = "-o", quiet = "-q";
  for (auto _ : state) {
    std::array<char*, 4> args = {manifest.data(), o.data(), output.data(), quiet.data()};
    if (RunPackCommand(args) != 0) state.SkipWithError("pack failed");
  }
  state.counters["peak_rss_mb"] = PeakRssMb();
  state.counters["wav_mb"] = kWavBytes >> 20;
  fs::remove_all(dir);
}
BENCHMARK(BM_PackLongSound)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velm
