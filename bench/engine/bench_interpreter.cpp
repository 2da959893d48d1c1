// SPDX-License-Identifier: GPL-3.0-or-later
// Interpreter throughput on a mix of commands, a jump across a 60 KB script, and the
// presentation of the whole page against a plain copy of the surface's bytes.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/scenario_engine.h"
#include "engine/virtual_host.h"
#include "sound/virtual_wave_device.h"
#include "support/engine_harness.h"

namespace velm {
namespace {

constexpr uint16_t kTickRate = 10000;
constexpr uint32_t kStartMs = 1000;

// Counts the command positions of a step: Step polls Escape once at each.
class CountingHost final : public VirtualHost {
 public:
  bool IsKeyDown(Key key) override {
    if (key == Key::Escape) ++positions;
    return false;
  }
  int64_t positions = 0;
};

struct BenchEngine {
  CountingHost host;
  VirtualWindow window;
  CScenarioEngine engine{window, 0, host, std::make_unique<VirtualWaveDevice>()};

  explicit BenchEngine(const std::string& text) {
    engine.SetScript({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, 0, kTickRate);
    host.now = kStartMs;
    // A small sprite: a column of eight groups, the kind of image a scenario draws often.
    const std::vector<uint8_t> sprite = {0x17, 0x06, 0x10, 0x20, 0x30, 0x40,
                                         0x50, 0x60, 0x70, 0x80, 0x0F};
    engine.AddImage(std::make_unique<CImage>(sprite));
    std::array<uint8_t, 48> payload{};
    engine.AddColorSet(std::make_unique<CColorSet>(std::span<const uint8_t, 48>(payload)));
    engine.Reset();
  }
};

// Variable commands, conditions and blocks, a call, and draws to the hidden page, inside a
// counted loop: one step runs it all.
const std::string kMix =
    "j1 #5 +@6,1 ret #1 pal0 pw1 pd0 "
    "[20000 =@1,@2 +@1,3 *@1,5 %@1,640 {>@1,320 =@3,1 } else { =@3,2 } "
    "d0,@1,@2 ^@4,@1 +@2,1 /@5,2 {=@3,1 call5 } ] \\";

void BM_CommandMix(benchmark::State& state) {
  BenchEngine b(kMix);
  int64_t positions = 0;
  for (auto _ : state) {
    b.engine.Reset();
    b.host.positions = 0;
    if (b.engine.Step() != 0) state.SkipWithError("the mix did not end within one step");
    positions += b.host.positions;
  }
  state.counters["commands/s"] =
      benchmark::Counter(static_cast<double>(positions), benchmark::Counter::kIsRate);
  state.SetItemsProcessed(positions);
}
BENCHMARK(BM_CommandMix)->Unit(benchmark::kMillisecond);

// A jump from the first byte to a label at the end of 60 KB of commands and other labels.
std::string LongScript() {
  std::string text = "j9999 ";
  for (int line = 0; text.size() < 60'000; ++line) {
    text += "=@1,5 +@2,@1 d0,1,2 {=@1,5 pcm1 } [3 tc30 ] pw1 #" + std::to_string(line) + "    \r\n";
  }
  text += "#9999 \\";
  return text;
}

void BM_JumpToTheEndOf60KB(benchmark::State& state) {
  const std::string text = LongScript();
  BenchEngine b(text);
  for (auto _ : state) {
    EngineTestAccess::Fields(b.engine).cursor = 0;
    benchmark::DoNotOptimize(b.engine.Step());
  }
  if (b.engine.state().cursor != text.size() - 1)
    state.SkipWithError("the jump did not reach the end mark");
  state.counters["script bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_JumpToTheEndOf60KB)->Unit(benchmark::kMicrosecond);

// --- presentation of the whole page into a 640 x 400 surface ---

void PresentPage(benchmark::State& state, int16_t reduced, int32_t blitMode) {
  BenchEngine b("");
  EngineFields& fields = EngineTestAccess::Fields(b.engine);
  fields.idle = 0;
  fields.reduced = reduced;
  fields.blitMode = blitMode;
  uint8_t* bytes = fields.pageBitmap[0]->bits().data();
  for (std::size_t i = 0; i < kPictureBytes; ++i) bytes[i] = static_cast<uint8_t>(10 + i % 16);
  Surface& surface = b.window.surface();
  for (auto _ : state) {
    PresentToDC(b.engine, surface);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(surface.pixels().size() * 4));
}

void BM_PresentFullSize(benchmark::State& state) { PresentPage(state, 0, 0); }
void BM_PresentHalfSize(benchmark::State& state) { PresentPage(state, 1, 0); }
void BM_Present200Lines(benchmark::State& state) { PresentPage(state, 0, 1); }
BENCHMARK(BM_PresentFullSize)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresentHalfSize)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Present200Lines)->Unit(benchmark::kMicrosecond);

// The yardstick: a copy of as many bytes as the surface holds.
void BM_MemcpySurfaceBytes(benchmark::State& state) {
  const std::vector<uint32_t> from(static_cast<std::size_t>(kPageWidth) * kPictureRows, 0x123456);
  std::vector<uint32_t> to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * sizeof(uint32_t));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(from.size() * 4));
}
BENCHMARK(BM_MemcpySurfaceBytes)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velm
