// SPDX-License-Identifier: GPL-3.0-or-later
// `velm render FILE --video OUT` in-process for the demo and the sprite-heavy scenario, each
// kind of video at its default scale, the encoders on one thread and on one for each usable
// core; the same pictures and sound fed to the encoder alone; and, for comparison, the render
// writing --frames PNGs and the render without outputs. x_real_time: virtual seconds of the
// scenario per real second. Run it under `taskset -c N` for the figures of one core.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/bench_scenarios.h"
#include "media/video_encoder.h"
#include "media/video_format.h"
#include "player/headless_session.h"
#include "tools/command_support.h"
#include "tools/frame_encoder.h"
#include "tools/render_outputs.h"

namespace velm {
namespace {

namespace fs = std::filesystem;

struct Kind {
  VideoFormat format;
  const char* codec;  // empty: the default
  const char* label;
};
constexpr Kind kKinds[] = {{VideoFormat::kMp4, "", ".mp4"},
                           {VideoFormat::kWebM, "", ".webm"},
                           {VideoFormat::kMkv, "", ".mkv png"},
                           {VideoFormat::kMkv, "ffv1", ".mkv ffv1"},
                           {VideoFormat::kGif, "", ".gif"}};
constexpr int64_t kKindCount = static_cast<int64_t>(std::size(kKinds));

fs::path ScratchDir() {
  fs::path dir = fs::temp_directory_path() / ("velm-bench-video-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir;
}

// The scenario of range(0): 0 the demo, 1 the sprite-heavy one (written to `dir`).
std::string ScenarioFile(int64_t which, const fs::path& dir) {
  if (which == 0) return VELM_DEMO_FILE;
  const fs::path file = dir / "heavy.qrx";
  if (!fs::exists(file)) bench::WriteScenarioFile(file, bench::SpriteHeavyScenario());
  return file.string();
}
const char* ScenarioName(int64_t which) { return which == 0 ? "demo" : "heavy"; }

VideoRequest VideoFor(const Kind& kind, int64_t threads, const fs::path& dir) {
  VideoRequest video;
  video.format = kind.format;
  video.codec = kind.codec;
  video.path = (dir / ("out" + std::string(InfoOf(kind.format).extension))).string();
  video.fps = kind.format == VideoFormat::kGif ? kGifMaxFps : 60;
  video.scale = InfoOf(kind.format).defaultScale;
  video.threads = static_cast<int>(threads);  // 0: one for each usable core
  return video;
}

// Runs the scenario with `request` once per iteration; counts virtual seconds per real second.
void RenderScenario(benchmark::State& state, const std::string& file, RenderRequest& request) {
  HeadlessSession session(request.session);
  if (session.Load(file) != 1) {
    state.SkipWithError("the scenario did not load (build the demo target)");
    return;
  }
  double virtualSeconds = 0;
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
  }
  state.counters["x_real_time"] = benchmark::Counter(virtualSeconds, benchmark::Counter::kIsRate);
}

std::string ThreadsLabel(int64_t threads) {
  return threads == 1 ? "one thread" : std::to_string(UsableCores()) + " threads";
}

// range(0): scenario, range(1): kind, range(2): encoder threads (0: one for each core).
void BM_Video(benchmark::State& state) {
  const Kind& kind = kKinds[state.range(1)];
  const fs::path dir = ScratchDir();
  const std::string file = ScenarioFile(state.range(0), dir);
  RenderRequest request;
  request.video = VideoFor(kind, state.range(2), dir);
  request.session.recordAudio = true;
  state.SetLabel(std::string(ScenarioName(state.range(0))) + " " + kind.label + ", " +
                 ThreadsLabel(state.range(2)));
  RenderScenario(state, file, request);
  std::error_code ignored;
  state.counters["file_kib"] =
      static_cast<double>(fs::file_size(request.video.path, ignored) / 1024);
  fs::remove_all(dir, ignored);
}
BENCHMARK(BM_Video)
    ->ArgsProduct({{0, 1}, benchmark::CreateDenseRange(0, kKindCount - 1, 1), {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// What a render hands the encoder: every picture that a call changed, and the sound.
class Capture : public RenderObserver {
 public:
  struct Picture {
    uint32_t ms;
    std::vector<uint32_t> pixels;
  };
  void AfterReset(const Surface& surface) override { pictures.push_back({0, surface.pixels()}); }
  void AfterCall(uint32_t ms, const Surface& surface, bool touched) override {
    if (touched) pictures.push_back({ms, surface.pixels()});
    lastMs = ms;
  }
  void AudioPlayed(std::span<const uint8_t> samples) override {
    sound.insert(sound.end(), samples.begin(), samples.end());
  }
  std::vector<Picture> pictures;
  std::vector<uint8_t> sound;
  uint32_t lastMs = 0;
};

// The encoder alone, fed what one render of the scenario handed it: its share of the time.
void BM_EncoderAlone(benchmark::State& state) {
  const Kind& kind = kKinds[state.range(1)];
  const fs::path dir = ScratchDir();
  SessionOptions options;
  options.recordAudio = true;
  HeadlessSession session(options);
  if (session.Load(ScenarioFile(state.range(0), dir)) != 1) {
    state.SkipWithError("the scenario did not load (build the demo target)");
    return;
  }
  Capture capture;
  session.Run(&capture);
  const VideoRequest video = VideoFor(kind, state.range(2), dir);
  VideoSettings settings;
  settings.format = video.format;
  settings.codec = video.codec;
  settings.width = session.window().surface().width();
  settings.height = session.window().surface().height();
  settings.scale = video.scale;
  settings.fps = video.fps;
  settings.threads = video.threads > 0 ? video.threads : static_cast<int>(UsableCores());
  settings.framePng = MakeFramePngWriter;
  state.SetLabel(std::string(ScenarioName(state.range(0))) + " " + kind.label + ", " +
                 ThreadsLabel(state.range(2)));
  // Sound in pieces of one 10 ms tick, as the render hands it over.
  const std::size_t piece = settings.soundRate / 100;
  double virtualSeconds = 0;
  for (auto _ : state) {
    const int fd = ::open(video.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string error;
    auto encoder = VideoEncoder::Open(fd, settings, error);
    std::size_t soundAt = 0;
    for (const Capture::Picture& picture : capture.pictures) {
      const std::size_t due = std::min<std::size_t>(
          capture.sound.size(), uint64_t{picture.ms} * settings.soundRate / 1000);
      for (; error.empty() && soundAt + piece <= due; soundAt += piece) {
        error = encoder->AddSound(std::span(capture.sound).subspan(soundAt, piece));
      }
      if (error.empty()) error = encoder->ShowFrom(picture.ms, picture.pixels);
    }
    if (error.empty()) error = encoder->AddSound(std::span(capture.sound).subspan(soundAt));
    if (error.empty()) error = encoder->Finish(capture.lastMs);
    encoder.reset();
    ::close(fd);
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      return;
    }
    virtualSeconds += capture.lastMs / 1000.0;
  }
  state.counters["x_real_time"] = benchmark::Counter(virtualSeconds, benchmark::Counter::kIsRate);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}
BENCHMARK(BM_EncoderAlone)
    ->ArgsProduct({{0, 1}, benchmark::CreateDenseRange(0, kKindCount - 1, 1), {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_DemoFrames(benchmark::State& state) {
  const fs::path dir = ScratchDir();
  RenderRequest request;
  request.framesDir = dir.string();
  RenderScenario(state, VELM_DEMO_FILE, request);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}
BENCHMARK(BM_DemoFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DemoNoOutput(benchmark::State& state) {
  RenderRequest request;
  RenderScenario(state, VELM_DEMO_FILE, request);
}
BENCHMARK(BM_DemoNoOutput)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velm
