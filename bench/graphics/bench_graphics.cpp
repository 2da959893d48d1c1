// SPDX-License-Identifier: GPL-3.0-or-later
// Speed of the graphics operations, each beside the plain memory operation it should match.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "graphics/image.h"
#include "graphics/page.h"
#include "graphics/page_ops.h"
#include "graphics/surface.h"

namespace velm {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kColumns = kPageWidth / 8;
constexpr int kGroupsPerPicture = kColumns * kPictureRows;

// From row 400 of a column back to row 0 of the next one: 769 groups on, modulo the ring.
void SkipToNextColumn(Bytes& s) {
  constexpr int groups = (32'768 - kPictureRows * kColumns + 1) % 32'768;
  s.push_back(static_cast<uint8_t>((groups >> 8) << 1));
  s.push_back(static_cast<uint8_t>(groups & 255));
}

void PlaneBytes(Bytes& s, std::mt19937& random) {
  for (int k = 0; k < 4; ++k) s.push_back(static_cast<uint8_t>(random()));
}

// A full 640 x 400 picture, column by column, as Runs of up to 255 four-plane groups.
Bytes RunHeavyPicture() {
  std::mt19937 random(1);
  Bytes s;
  for (int c = 0; c < kColumns; ++c) {
    for (int left = kPictureRows; left > 0;) {
      const int g = std::min(left, 255);
      s.push_back(0xF7);
      s.push_back(static_cast<uint8_t>(g - 2));
      for (int i = 0; i < g; ++i) PlaneBytes(s, random);
      left -= g;
    }
    SkipToNextColumn(s);
  }
  s.push_back(0x0F);
  return s;
}

// The same picture as one Group code per group.
Bytes GroupHeavyPicture() {
  std::mt19937 random(2);
  Bytes s;
  for (int c = 0; c < kColumns; ++c) {
    for (int row = 0; row < kPictureRows; ++row) {
      s.push_back(0xF3);
      PlaneBytes(s, random);
    }
    SkipToNextColumn(s);
  }
  s.push_back(0x0F);
  return s;
}

const Bytes& Picture(int64_t kind) {
  static const Bytes runs = RunHeavyPicture();
  static const Bytes groups = GroupHeavyPicture();
  return kind == 0 ? runs : groups;
}

void SetGroupRate(benchmark::State& state) {
  state.counters["groups/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kGroupsPerPicture, benchmark::Counter::kIsRate);
  state.SetLabel(state.range(0) == 0 ? "run-heavy" : "group-heavy");
}

void BM_Expand(benchmark::State& state) {
  const Bytes& stored = Picture(state.range(0));
  for (auto _ : state) {
    Bytes expanded = CImage::Expand(stored);
    benchmark::DoNotOptimize(expanded.data());
  }
  SetGroupRate(state);
}
BENCHMARK(BM_Expand)->Arg(0)->Arg(1);

void BM_Draw(benchmark::State& state) {
  const CImage image(Picture(state.range(0)));
  Page page;
  for (auto _ : state) {
    image.Draw(0, page.bits());
    benchmark::ClobberMemory();
  }
  SetGroupRate(state);
}
BENCHMARK(BM_Draw)->Arg(0)->Arg(1);

// Times op, counting `bytes` per call.
template <class Op>
void TimeBytes(benchmark::State& state, std::size_t bytes, Op op) {
  for (auto _ : state) {
    op();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

void BM_Memset(benchmark::State& state) {
  Page page;
  TimeBytes(state, kRingBytes, [&] { std::memset(page.bits().data(), 0, kRingBytes); });
}
BENCHMARK(BM_Memset);

void BM_ClearPage(benchmark::State& state) {
  Page page;
  TimeBytes(state, kRingBytes, [&] { ClearPage(page.bits()); });
}
BENCHMARK(BM_ClearPage);

void BM_Memcpy(benchmark::State& state) {
  Page source, destination;
  TimeBytes(state, kRingBytes,
            [&] { std::memcpy(destination.bits().data(), source.bits().data(), kRingBytes); });
}
BENCHMARK(BM_Memcpy);

void BM_CopyPage(benchmark::State& state) {
  Page source, destination;
  TimeBytes(state, kRingBytes, [&] { CopyPage(source.bits(), destination.bits()); });
}
BENCHMARK(BM_CopyPage);

// One overlapping block move of a whole ring's length within one page.
void BM_MemmoveRing(benchmark::State& state) {
  Page page;
  TimeBytes(state, kRingBytes,
            [&] { std::memmove(page.bits().data(), page.bits().data() + 256, kRingBytes); });
}
BENCHMARK(BM_MemmoveRing);

void BM_RotatePage(benchmark::State& state) {
  Page page;
  const auto amount = static_cast<int32_t>(state.range(0));
  TimeBytes(state, kRingBytes, [&] { RotatePage(amount, page.bits()); });
}
BENCHMARK(BM_RotatePage)
    ->Arg(1)
    ->Arg(40)
    ->Arg(-40)
    ->Arg(400)
    ->Arg(1'024)
    ->Arg(1'025)
    ->Arg(3'000)
    ->Arg(5'000)
    ->Arg(8'192)
    ->Arg(-8'192)
    ->Arg(10'000)
    ->Arg(12'345)
    ->Arg(16'000)
    ->Arg(16'383);

void BM_MemcpySurface(benchmark::State& state) {
  std::vector<uint32_t> source(kPageWidth * kPictureRows), destination(source.size());
  const std::size_t bytes = source.size() * sizeof(uint32_t);
  TimeBytes(state, bytes, [&] { std::memcpy(destination.data(), source.data(), bytes); });
}
BENCHMARK(BM_MemcpySurface);

// Arguments: destination width and height (source always the full picture; halved when the
// destination is half as large), and whether the source is its upper half (line doubling).
void BM_BlitPage(benchmark::State& state) {
  Page page;
  std::mt19937 random(3);
  for (auto& b : page.bits()) b = static_cast<uint8_t>(10 + random() % 16);
  const auto dw = static_cast<int32_t>(state.range(0));
  const auto dh = static_cast<int32_t>(state.range(1));
  const int32_t sh = state.range(2) ? kPictureRows / 2 : kPictureRows;
  Surface surface(dw, dh);
  TimeBytes(state, static_cast<std::size_t>(dw) * static_cast<std::size_t>(dh) * 4,
            [&] { BlitPage(page, 0, 0, kPageWidth, sh, surface, 0, 0, dw, dh); });
}
BENCHMARK(BM_BlitPage)->Args({640, 400, 0})->Args({320, 200, 0})->Args({640, 400, 1});

}  // namespace
}  // namespace velm
