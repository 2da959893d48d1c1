// SPDX-License-Identifier: GPL-3.0-or-later
// `velm render demo.QRX --video FILE` in-process, the encoders on one thread and on as many
// as they choose, against the same render writing --frames PNGs and the render without
// outputs. x_real_time: virtual seconds of the demo rendered per real second.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "media/video_format.h"
#include "player/headless_session.h"
#include "tools/command_support.h"
#include "tools/render_outputs.h"

namespace velm {
namespace {

namespace fs = std::filesystem;

constexpr VideoFormat kFormats[] = {VideoFormat::kMp4, VideoFormat::kMkv, VideoFormat::kWebM,
                                    VideoFormat::kGif};

fs::path ScratchDir() {
  fs::path dir = fs::temp_directory_path() / ("velm-bench-video-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir;
}

// Runs the demo with `request` once per iteration; counts virtual seconds per real second.
void RenderDemo(benchmark::State& state, RenderRequest& request) {
  HeadlessSession session(request.session);
  if (session.Load(VELM_DEMO_FILE) != 1) {
    state.SkipWithError("the demo did not load (build the demo target)");
    return;
  }
  double virtualSeconds = 0;
  uint64_t frames = 0;
  for (auto _ : state) {
    RenderOutputs outputs(request, false);
    if (!outputs.Start(session.window().surface())) {
      state.SkipWithError(outputs.error().c_str());
      return;
    }
    const RenderResult result = session.Run(&outputs);
    outputs.Finish(session.window().surface(), result.ms);
    if (const std::string error = outputs.Commit(); !error.empty()) {
      state.SkipWithError(error.c_str());
      return;
    }
    virtualSeconds += result.ms / 1000.0;
    frames += static_cast<uint64_t>(outputs.framesWritten());
  }
  state.counters["x_real_time"] = benchmark::Counter(virtualSeconds, benchmark::Counter::kIsRate);
  if (frames > 0) state.counters["png_frames"] = static_cast<double>(frames / state.iterations());
}

void BM_DemoVideo(benchmark::State& state) {
  const VideoFormat format = kFormats[state.range(0)];
  const fs::path dir = ScratchDir();
  RenderRequest request;
  request.video.path = (dir / ("demo" + std::string(InfoOf(format).extension))).string();
  request.video.format = format;
  request.video.fps = format == VideoFormat::kGif ? kGifMaxFps : 60;
  request.video.threads = static_cast<int>(state.range(1));  // 0: as many as the codec likes
  request.session.recordAudio = true;
  state.SetLabel(std::string(InfoOf(format).extension) +
                 (request.video.threads == 1 ? " one thread" : " codec's threads"));
  RenderDemo(state, request);
  std::error_code ignored;
  state.counters["file_kib"] =
      static_cast<double>(fs::file_size(request.video.path, ignored) / 1024);
  fs::remove_all(dir, ignored);
}
BENCHMARK(BM_DemoVideo)
    ->ArgsProduct({{0, 1, 2, 3}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_DemoFrames(benchmark::State& state) {
  const fs::path dir = ScratchDir();
  RenderRequest request;
  request.framesDir = dir.string();
  RenderDemo(state, request);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}
BENCHMARK(BM_DemoFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DemoNoOutput(benchmark::State& state) {
  RenderRequest request;
  RenderDemo(state, request);
}
BENCHMARK(BM_DemoNoOutput)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velm
