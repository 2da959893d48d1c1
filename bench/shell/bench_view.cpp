// SPDX-License-Identifier: GPL-3.0-or-later
// Speed of showing the window surface on screen: the whole-number magnifier beside a memcpy
// of the bytes it writes, and one repaint of the picture view, off-screen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstring>
#include <vector>

#include "offscreen_app.h"
#include "shell/magnifier.h"
#include "shell/picture_view.h"

namespace velm {
namespace {

void FillPattern(Surface& surface) {
  for (int32_t y = 0; y < surface.height(); ++y) {
    for (int32_t x = 0; x < surface.width(); ++x) surface.row(y)[x] = uint32_t(x * 7 + y * 131);
  }
}

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 400;

// A full picture magnified to 4K: scale 5 gives 3200 x 2000 (arg 1: with the 4:3 aspect,
// 3200 x 2400).
void BM_Magnify(benchmark::State& state) {
  const int32_t scale = static_cast<int32_t>(state.range(0));
  const bool aspect = state.range(1) != 0;
  Surface source(kWidth, kHeight);
  FillPattern(source);
  const int32_t width = kWidth * scale;
  const int32_t height = AspectRows(kHeight, aspect) * scale;
  std::vector<uint32_t> dest(static_cast<std::size_t>(width) * height);
  const PixelRows from{source.row(0), kWidth, kHeight, kWidth};
  const MutablePixelRows to{dest.data(), width, height, width};
  for (auto _ : state) {
    Magnify(from, to, scale, aspect, {0, 0, 0, 0, width, height});
    benchmark::DoNotOptimize(dest.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{width} * height * 4);
}
BENCHMARK(BM_Magnify)->Args({5, 0})->Args({5, 1})->Args({3, 0})->Unit(benchmark::kMillisecond);

// A full picture filled into a screen by sharp bilinear: 1366 x 768 (1168 x 730 shown, a
// scale under 2, the most border pixels) and 3840 x 2160 (3456 x 2160); arg 2: the 4:3 aspect.
// The pattern changes colour at every pixel, so every border pixel is mixed.
void BM_MagnifyToSize(benchmark::State& state) {
  const auto width = static_cast<int32_t>(state.range(0));
  const auto height = static_cast<int32_t>(state.range(1));
  const bool aspect = state.range(2) != 0;
  Surface source(kWidth, kHeight);
  FillPattern(source);
  std::vector<uint32_t> dest(static_cast<std::size_t>(width) * height);
  const PixelRows from{source.row(0), kWidth, kHeight, kWidth};
  const MutablePixelRows to{dest.data(), width, height, width};
  for (auto _ : state) {
    MagnifyToSize(from, to, width, height, aspect, {0, 0, 0, 0, width, height});
    benchmark::DoNotOptimize(dest.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{width} * height * 4);
}
BENCHMARK(BM_MagnifyToSize)
    ->Args({1168, 730, 0})
    ->Args({3456, 2160, 0})
    ->Args({2880, 2160, 1})
    ->Unit(benchmark::kMillisecond);

// The plain memory operation of the same size: a copy of the 3200 x 2000 destination.
void BM_MemcpyOfDestination(benchmark::State& state) {
  const std::size_t bytes = std::size_t{kWidth} * 5 * kHeight * 5 * 4;
  std::vector<uint8_t> from(bytes, 1);
  std::vector<uint8_t> to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(bytes));
}
BENCHMARK(BM_MemcpyOfDestination)->Unit(benchmark::kMillisecond);

// The whole client area repainted, as after every presentation (arg: the view's scale).
void BM_RepaintView(benchmark::State& state) {
  bench::OffscreenApp();
  const int scale = static_cast<int>(state.range(0));
  PictureView view;
  view.SetViewMode({QSize(kWidth, kHeight), false, false, scale, false});
  view.setFixedSize(kWidth * scale, kHeight * scale);
  view.show();
  QApplication::processEvents();
  FillPattern(view.surface());
  const int directBefore = view.directPaints();
  for (auto _ : state) view.repaint();
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
  state.counters["direct"] =
      static_cast<double>(view.directPaints() - directBefore) / double(state.iterations());
}
BENCHMARK(BM_RepaintView)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velm
