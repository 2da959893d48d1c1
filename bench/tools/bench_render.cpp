// SPDX-License-Identifier: GPL-3.0-or-later
// velm render's loop in-process: a scenario that draws, scrolls, flips pages and plays
// sounds, on the virtual clock, with and without PNG frames.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "fixtures/bench_scenarios.h"
#include "player/headless_session.h"
#include "support/qrx_builder.h"
#include "tools/command_support.h"
#include "tools/render_outputs.h"

namespace velm {
namespace {

using test::Bytes;

// Ten columns of 255 rows of 8 pixels in all 16 colours: a Run of 255 groups with four
// planes each, then a Skip back up to the top of the next column.
Bytes ColumnsImage() {
  Bytes stream;
  for (int column = 0; column < 10; ++column) {
    stream.insert(stream.end(), {0xF7, 253});
    for (int g = 0; g < 255; ++g) {
      const auto v = static_cast<uint8_t>(g * 37 + column);
      stream.insert(stream.end(), {v, static_cast<uint8_t>(v >> 1), static_cast<uint8_t>(~v),
                                   static_cast<uint8_t>(v ^ 0x5A)});
    }
    // 32,768 - (255 * 80 - 1) groups: back to the row where this column began, one group on.
    stream.insert(stream.end(), {0x60, 81});
  }
  stream.push_back(0x0F);
  return stream;
}

std::array<test::Rgb, 16> Colours() {
  std::array<test::Rgb, 16> colours;
  for (uint8_t c = 0; c < 16; ++c)
    colours[c] = {c, static_cast<uint8_t>(15 - c), static_cast<uint8_t>(c ^ 5)};
  return colours;
}

// Per pass of 200 ms: draws on the hidden page and shows it, copies it, scrolls both pages
// by a row, plays a clip, shows the other page, draws on it and loops a second clip.
const char* const kBody =
    "pal0 #1 pw1 d0,@1,@2 d1,@2,10 pd1 pw0 o2u roll@3 pcm0 +@1,1 %@1,70 +@2,7 %@2,390 "
    "+@3,40 %@3,16000 tc10 pd0 d1,@1,50 pcm1. tc10 j1\r\n\\";

void WriteScenario(const test::TempFile& file) {
  test::QrxBuilder builder(test::ComposeScript(" 0 0 100 0", {"g.AK5", "s.PKN"}, kBody));
  const Bytes small = {0xF3, 0x80, 0x40, 0x20, 0x10, 0x0F};
  builder.AddAK5().Palette(Colours()).Image(1, ColumnsImage()).Image(1, small);
  Bytes pcm(1560), adpcm(780);
  for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>(i * 7);
  for (std::size_t i = 0; i < adpcm.size(); ++i) adpcm[i] = static_cast<uint8_t>(i * 13);
  builder.AddPKN().Sound(0, pcm).Sound(1, adpcm);
  file.Write(builder);
}

void BM_Render60VirtualSeconds(benchmark::State& state) {
  test::TempFile file("bench-render");
  WriteScenario(file);
  SessionOptions options;
  options.limitMs = 60'000;
  HeadlessSession session(options);
  if (session.Load(file.string()) != 1) {
    state.SkipWithError("the scenario did not load");
    return;
  }
  uint32_t steps = 0;
  int presents = 0;
  for (auto _ : state) {
    const int before = session.window().presents;
    const RenderResult result = session.Run();
    steps = result.steps;
    presents = session.window().presents - before;
    benchmark::DoNotOptimize(result);
  }
  // Per run: calls, and presentations into the window.
  state.counters["steps"] = steps;
  state.counters["presents"] = presents;
  state.counters["scroll"] = session.engine().state().scroll;
  state.counters["virtual_s_per_s"] = benchmark::Counter(
      60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Render60VirtualSeconds)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RenderWithFrames(benchmark::State& state) {
  test::TempFile file("bench-frames");
  WriteScenario(file);
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("velm-bench-frames-" + std::to_string(::getpid()));
  RenderRequest request;
  request.session.limitMs = 10'000;
  request.framesDir = dir.string();
  if (!EnsureDirectory(request.framesDir).empty()) {
    state.SkipWithError("no directory for the frames");
    return;
  }
  HeadlessSession session(request.session);
  if (session.Load(file.string()) != 1) {
    state.SkipWithError("the scenario did not load");
    return;
  }
  int64_t frames = 0;
  for (auto _ : state) {
    RenderOutputs outputs(request, false);
    session.Run(&outputs);
    if (!outputs.error().empty()) {
      state.SkipWithError(outputs.error().c_str());
      break;
    }
    frames += outputs.framesWritten();
  }
  std::filesystem::remove_all(dir);
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderWithFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

// Scripts that never wait: every call runs Step's whole work budget, so the wall-clock time
// per virtual second is the cost of the budget's commands. Arguments: the label count in
// front of the loop, and 1 for full-screen play (calls 1 ms apart instead of 10).
void BM_RenderWithoutWaits(benchmark::State& state) {
  const auto labels = static_cast<int>(state.range(0));
  const bool fullscreen = state.range(1) != 0;
  std::string body;
  for (int n = 2; n < labels + 2; ++n) body += "#" + std::to_string(n) + " ";
  body += "#1 j1\r\n\\";
  test::TempFile file("bench-no-wait");
  file.Write(test::QrxBuilder(test::ComposeScript(" 0 0 100 0", {}, body)));
  SessionOptions options;
  options.fullscreen = fullscreen;
  // 5 virtual seconds in a window; in full screen, where each virtual second holds 1000
  // calls, 0.2 (times 5 for a virtual second).
  options.limitMs = fullscreen ? 200 : 5'000;
  HeadlessSession session(options);
  if (session.Load(file.string()) != 1) {
    state.SkipWithError("the scenario did not load");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(session.Run());
  state.counters["virtual_s"] = options.limitMs / 1000.0;
}
BENCHMARK(BM_RenderWithoutWaits)
    ->ArgNames({"labels", "fullscreen"})
    ->Args({0, 0})
    ->Args({9000, 0})
    ->Args({0, 1})
    ->Args({9000, 1})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

// The sprite-heavy scenario (10 virtual seconds, 500 frames) without outputs: range(0) 1
// draws the picture as a picture output needs it, 0 leaves it undrawn as velm render does
// when no output reads it.
void BM_HeavyRender(benchmark::State& state) {
  test::TempFile file("bench-heavy");
  bench::WriteScenarioFile(file.string(), bench::SpriteHeavyScenario());
  SessionOptions options;
  options.drawPicture = state.range(0) != 0;
  HeadlessSession session(options);
  if (session.Load(file.string()) != 1) {
    state.SkipWithError("the scenario did not load");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(session.Run());
  state.counters["virtual_s_per_s"] = benchmark::Counter(
      10.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HeavyRender)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The heavy scenario's 500 frames as PNG files, encoded on range(0) threads (0: one per core).
void BM_HeavyFrames(benchmark::State& state) {
  test::TempFile file("bench-heavy-frames");
  bench::WriteScenarioFile(file.string(), bench::SpriteHeavyScenario());
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("velm-bench-heavy-" + std::to_string(::getpid()));
  RenderRequest request;
  request.framesDir = dir.string();
  request.frameThreads = static_cast<unsigned>(state.range(0));
  std::filesystem::create_directories(dir);
  HeadlessSession session(request.session);
  if (session.Load(file.string()) != 1) {
    state.SkipWithError("the scenario did not load");
    return;
  }
  int64_t frames = 0;
  for (auto _ : state) {
    RenderOutputs outputs(request, false);
    session.Run(&outputs);
    outputs.Finish(session.window().surface(), 0);
    if (!outputs.Commit().empty()) {
      state.SkipWithError(outputs.error().c_str());
      break;
    }
    frames += outputs.framesWritten();
  }
  std::filesystem::remove_all(dir);
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HeavyFrames)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velm
