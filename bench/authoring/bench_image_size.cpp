// SPDX-License-Identifier: GPL-3.0-or-later
// Stored size of encoded pictures against a plain stream that writes every drawn group with
// all four planes. Counters: stored and plain bytes, and plain / stored.

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "authoring/pack_assets.h"
#include "graphics/image_encoder.h"

namespace velm {
namespace {

// Every drawn group as Group 0xF3 with its four plane bytes; Skips over transparent groups
// and between columns, as the real encoder moves.
std::vector<uint8_t> EncodePlain(const IndexedPicture& picture) {
  std::vector<uint8_t> out;
  uint32_t position = 0;  // in groups, relative to the start
  for (int32_t c = 0; c < picture.width / 8; ++c) {
    for (int32_t y = 0; y < picture.height; ++y) {
      if (picture.at(c * 8, y) == kTransparentPixel) continue;
      const uint32_t target = static_cast<uint32_t>(c + y * 80);
      if (const uint32_t skip = (target - position) % 32768; skip != 0) {
        out.push_back(static_cast<uint8_t>((skip >> 8) << 1));
        out.push_back(static_cast<uint8_t>(skip & 0xFF));
      }
      out.push_back(0xF3);
      for (int k = 0; k < 4; ++k) {
        uint8_t plane = 0;
        for (int i = 0; i < 8; ++i)
          plane |= static_cast<uint8_t>(((picture.at(c * 8 + i, y) >> k) & 1) << (7 - i));
        out.push_back(plane);
      }
      position = (target + 80) % 32768;
    }
  }
  out.push_back(0x0F);
  return out;
}

IndexedPicture DemoPicture(const std::string& name) {
  const PngPicture png = ReadPng(std::string(VELM_DEMO_ASSETS) + "/" + name);
  return ToIndexedPicture(png, nullptr, std::nullopt, "");
}

// A photograph-like picture: a smooth scene of light, shade and fine texture, brought to 16
// grey levels with error diffusion, the way a photograph is reduced to 16 colours.
IndexedPicture PhotoLike() {
  IndexedPicture picture(640, 400);
  std::vector<double> error(640 * 401 + 2, 0.0);
  for (int y = 0; y < 400; ++y) {
    for (int x = 0; x < 640; ++x) {
      const double sky = 0.75 - 0.4 * y / 400.0;
      const double hill =
          y > 250 + 40 * std::sin(x / 90.0) ? 0.35 + 0.1 * std::sin(x * 0.31 + y * 0.17) : sky;
      const double tree = std::hypot(x - 420.0, y - 210.0) < 70
                              ? 0.2 + 0.15 * std::sin(x * 0.9) * std::cos(y * 0.7)
                              : hill;
      const double texture = 0.04 * std::sin(x * 1.7 + std::sin(y * 0.3) * 3) * std::cos(y * 1.3);
      const double want = tree + texture + error[static_cast<std::size_t>(y) * 640 + x];
      const int level = std::clamp(static_cast<int>(std::lround(want * 15)), 0, 15);
      picture.at(x, y) = static_cast<int8_t>(level);
      const double e = want - level / 15.0;
      auto spread = [&](int dx, int dy, double w) {
        if (x + dx >= 0 && x + dx < 640)
          error[static_cast<std::size_t>(y + dy) * 640 + x + dx] += e * w;
      };
      spread(1, 0, 7 / 16.0), spread(-1, 1, 3 / 16.0), spread(0, 1, 5 / 16.0),
          spread(1, 1, 1 / 16.0);
    }
  }
  return picture;
}

void Report(benchmark::State& state, const IndexedPicture& picture) {
  std::size_t stored = 0;
  for (auto _ : state) {
    const std::vector<uint8_t> stream = EncodeImage(picture);
    stored = stream.size();
    benchmark::DoNotOptimize(stream.data());
  }
  const std::size_t plain = EncodePlain(picture).size();
  state.counters["stored"] = static_cast<double>(stored);
  state.counters["plain"] = static_cast<double>(plain);
  state.counters["ratio"] = static_cast<double>(plain) / static_cast<double>(stored);
}

void BM_DemoPicture(benchmark::State& state, const char* name) { Report(state, DemoPicture(name)); }
void BM_PhotoLike(benchmark::State& state) { Report(state, PhotoLike()); }

BENCHMARK_CAPTURE(BM_DemoPicture, title, "title.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DemoPicture, landscape, "landscape.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DemoPicture, saucer, "saucer.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DemoPicture, stars, "stars.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DemoPicture, floor, "floor.png")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhotoLike)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velm
