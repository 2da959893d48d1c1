// SPDX-License-Identifier: GPL-3.0-or-later
// velm render --video, run as a program on the bundled demo; what it wrote is decoded again
// and set against --snapshot and --wav of the same render.

#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <numeric>
#include <thread>

#include <gtest/gtest.h>

#include "fixtures/bench_scenarios.h"
#include "media/video_reader.h"
#include "velm_runner.h"

namespace velm::test {
namespace {

namespace fs = std::filesystem;

// The demo with its title's wait cut short by Space: fades, drawing, the saucer, sounds.
const std::vector<std::string> kDemoRender = {"render", VELM_DEMO_FILE, "--key", "space:500-600"};

// Frame i of a video at `fps` shows the client area after the last call at or before this.
uint32_t FrameTimeMs(uint64_t index, uint32_t fps) {
  return static_cast<uint32_t>(index * 1000 / fps);
}
// The frame that shows instant `ms`.
uint64_t FrameAt(uint32_t ms, uint32_t fps) {
  uint64_t index = 0;
  while (FrameTimeMs(index + 1, fps) <= ms) ++index;
  return index;
}

// The times of the frames that show these instants: the snapshots to compare them with.
std::vector<uint32_t> FrameTimesAt(const std::vector<uint32_t>& instants, uint32_t fps) {
  std::vector<uint32_t> times;
  for (uint32_t ms : instants) times.push_back(FrameTimeMs(FrameAt(ms, fps), fps));
  return times;
}

std::vector<uint32_t> PixelsOf(const Picture& picture) {
  std::vector<uint32_t> pixels;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) pixels.push_back(picture.RgbAt(x, y));
  }
  return pixels;
}

// The top-left width x height pixels of a decoded picture.
std::vector<uint32_t> Crop(const DecodedPicture& picture, int width, int height) {
  std::vector<uint32_t> pixels;
  for (int y = 0; y < height; ++y) {
    const uint32_t* row = picture.pixels.data() + static_cast<std::size_t>(y) * picture.width;
    pixels.insert(pixels.end(), row, row + width);
  }
  return pixels;
}

struct Decoded {
  VideoFileFacts facts;
  std::optional<double> soundStart;
  std::map<uint64_t, std::vector<uint32_t>> pictures;  // wanted frames by their number
  std::vector<double> times;                           // of every picture, in order
  std::vector<int16_t> sound;
};

// Decodes the file, keeping the pictures whose numbers (in order of decoding) are wanted.
Decoded Decode(const std::string& path, const std::vector<uint64_t>& wanted) {
  Decoded d;
  std::string error;
  auto reader = VideoReader::Open(path, error);
  EXPECT_TRUE(reader) << error;
  if (!reader) return d;
  d.facts = reader->facts();
  const std::string decodeError = reader->Decode(
      [&](const DecodedPicture& picture) {
        const uint64_t number = d.times.size();
        d.times.push_back(picture.seconds);
        if (std::find(wanted.begin(), wanted.end(), number) != wanted.end()) {
          d.pictures[number].assign(picture.pixels.begin(), picture.pixels.end());
        }
      },
      [&](std::span<const int16_t> samples) {
        d.sound.insert(d.sound.end(), samples.begin(), samples.end());
      });
  EXPECT_EQ(decodeError, "");
  d.soundStart = reader->soundStart();
  return d;
}

// The names of an MP4 file's top-level boxes, in order.
std::vector<std::string> TopLevelBoxes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> names;
  for (uint64_t at = 0;;) {
    unsigned char header[16];
    in.seekg(static_cast<std::streamoff>(at));
    if (!in.read(reinterpret_cast<char*>(header), 8)) break;
    uint64_t size = 0;
    for (int i = 0; i < 4; ++i) size = size << 8 | header[i];
    names.emplace_back(reinterpret_cast<char*>(header + 4), 4);
    if (size == 1) {
      if (!in.read(reinterpret_cast<char*>(header + 8), 8)) break;
      size = 0;
      for (int i = 8; i < 16; ++i) size = size << 8 | header[i];
    }
    if (size < 8) break;
    at += size;
  }
  return names;
}

std::ptrdiff_t IndexOf(const std::vector<std::string>& names, const std::string& name) {
  const auto found = std::find(names.begin(), names.end(), name);
  return found == names.end() ? -1 : found - names.begin();
}

// How many of the decoded samples (16-bit) differ from the WAV's (unsigned 8-bit).
std::size_t SamplesDifferingFrom(const std::vector<int16_t>& decoded, const Sound& wav) {
  std::size_t differing = 0;
  for (std::size_t i = 0; i < decoded.size() && i < wav.samples.size(); ++i) {
    if (static_cast<uint8_t>((decoded[i] >> 8) + 128) != wav.samples[i]) ++differing;
  }
  return differing;
}

// A frame of the time grid whose picture differs from the frame before it.
struct ChangedFrame {
  uint64_t index;
  std::vector<uint32_t> pixels;
};

// The frames of the grid at `fps` up to the one that shows `lastMs` that bring a new picture,
// from a render's --frames folder (a PNG after each call that changed the client area) and
// the picture after the reset.
std::vector<ChangedFrame> ChangedFramesOf(const fs::path& framesDir, const Picture& afterReset,
                                          uint32_t fps, uint32_t lastMs) {
  std::map<uint32_t, fs::path> pngs;
  for (const auto& entry : fs::directory_iterator(framesDir)) {
    pngs[static_cast<uint32_t>(std::stoul(entry.path().stem().string()))] = entry.path();
  }
  std::vector<ChangedFrame> changed;
  std::vector<uint32_t> shown = PixelsOf(afterReset);
  const fs::path* shownPath = nullptr;
  for (uint64_t k = 0; k <= FrameAt(lastMs, fps); ++k) {
    const auto after = pngs.upper_bound(FrameTimeMs(k, fps));
    const fs::path* path = after == pngs.begin() ? nullptr : &std::prev(after)->second;
    if (k > 0 && path == shownPath) continue;
    std::vector<uint32_t> pixels =
        path == nullptr ? PixelsOf(afterReset) : PixelsOf(ReadPng(*path));
    shownPath = path;
    if (k > 0 && pixels == shown) continue;
    shown = pixels;
    changed.push_back({k, std::move(pixels)});
  }
  return changed;
}

class VideoTest : public ::testing::Test {
 protected:
  // Renders the demo with `options` and a snapshot at each instant (shot-MS.png).
  VelmRun Render(std::vector<std::string> options, const std::vector<uint32_t>& instants) {
    std::vector<std::string> args = kDemoRender;
    args.insert(args.end(), options.begin(), options.end());
    for (uint32_t ms : instants) args.insert(args.end(), {"--snapshot", Shot(ms)});
    return RunVelm(args);
  }
  std::string Shot(uint32_t ms) const {
    return std::to_string(ms) + ":" + (out_ / ("shot-" + std::to_string(ms) + ".png"));
  }
  void CheckConstantRateMkv(const std::string& codec);
  Picture Snapshot(uint32_t ms) const {
    return ReadPng(out_ / ("shot-" + std::to_string(ms) + ".png"));
  }
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(out_.path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  TempDir out_;
};

// Instants inside the first 8 s: the start, the fade, the landscape, the saucer on its way,
// and the last call's own millisecond.
const std::vector<uint32_t> kInstants = {0, 37, 420, 1234, 2990, 4321, 6010, 7777, 8000};

// By default a frame is written only when its picture changes, and lasts until the next.
TEST_F(VideoTest, MkvHoldsEachChangedFrameAtItsTimeAndTheSoundExactly) {
  constexpr uint32_t kFps = 60;
  const std::string video = out_ / "demo.mkv";
  const fs::path frames = out_.path() / "frames";
  // On three threads the PNGs are made side by side and still come in their order.
  const VelmRun run = Render({"--seconds", "8", "--video", video, "--wav", out_ / "demo.wav",
                              "--frames", frames.string(), "--threads", "3"},
                             {0});
  ASSERT_EQ(run.status, 3) << run.err;
  const std::vector<ChangedFrame> expected = ChangedFramesOf(frames, Snapshot(0), kFps, 8000);
  ASSERT_GT(expected.size(), 10u);
  ASSERT_LT(expected.size(), FrameAt(8000, kFps) / 2);  // the demo stands still at times

  std::vector<uint64_t> all(expected.size() + 1);
  std::iota(all.begin(), all.end(), 0);
  const Decoded d = Decode(video, all);
  ASSERT_TRUE(d.facts.video);
  EXPECT_EQ(d.facts.video->codec, "png");  // the default
  ASSERT_EQ(d.times.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(expected[i].index));
    EXPECT_NEAR(d.times[i], static_cast<double>(expected[i].index) / kFps, 0.001);
    EXPECT_TRUE(d.pictures.at(i) == expected[i].pixels);
  }
  // The last picture lasts to the end of the frame that shows 8000 ms.
  EXPECT_NEAR(d.facts.seconds, static_cast<double>(FrameAt(8000, kFps) + 1) / kFps, 0.002);
  const Sound wav = ReadWav(out_ / "demo.wav");
  ASSERT_EQ(d.sound.size(), wav.samples.size());
  EXPECT_EQ(SamplesDifferingFrom(d.sound, wav), 0u);
}

// With --cfr, every frame of the grid, for both lossless codecs.
TEST_F(VideoTest, MkvFramesAndSoundAreExactlySnapshotsAndWav) {
  for (const std::string codec : {"ffv1", "png"}) {
    SCOPED_TRACE(codec);
    CheckConstantRateMkv(codec);
  }
}

void VideoTest::CheckConstantRateMkv(const std::string& codec) {
  constexpr uint32_t kFps = 60;
  const std::vector<uint32_t> instants = FrameTimesAt(kInstants, kFps);
  const std::string video = out_ / "demo.mkv";
  const VelmRun run = Render(
      {"--seconds", "8", "--video", video, "--wav", out_ / "demo.wav", "--cfr", "--codec", codec},
      instants);
  ASSERT_EQ(run.status, 3) << run.err;  // the time limit came first

  std::vector<uint64_t> wanted;
  for (uint32_t ms : instants) wanted.push_back(FrameAt(ms, kFps));
  const Decoded d = Decode(video, wanted);
  ASSERT_TRUE(d.facts.video);
  EXPECT_EQ(d.facts.video->codec, codec);
  EXPECT_EQ(d.facts.video->width, 640);
  EXPECT_EQ(d.facts.video->height, 400);
  ASSERT_TRUE(d.facts.sound);
  EXPECT_EQ(d.facts.sound->codec, "flac");
  EXPECT_EQ(d.facts.sound->rate, 15600);
  EXPECT_EQ(d.facts.sound->channels, 1);

  // One frame for every 1/60 s from 0 to 8000 ms, each at its own time.
  ASSERT_EQ(d.times.size(), FrameAt(8000, kFps) + 1);
  for (std::size_t i = 0; i < d.times.size(); ++i) {
    ASSERT_NEAR(d.times[i], static_cast<double>(i) / kFps, 0.001) << "frame " << i;
  }
  for (uint32_t ms : instants) {
    SCOPED_TRACE("at " + std::to_string(ms) + " ms");
    const auto found = d.pictures.find(FrameAt(ms, kFps));
    ASSERT_NE(found, d.pictures.end());
    EXPECT_TRUE(found->second == PixelsOf(Snapshot(ms)));
  }

  const Sound wav = ReadWav(out_ / "demo.wav");
  ASSERT_FALSE(wav.samples.empty());
  ASSERT_EQ(d.sound.size(), wav.samples.size());
  EXPECT_EQ(SamplesDifferingFrom(d.sound, wav), 0u);
  // Not silence all through: the demo plays its music from the start.
  EXPECT_NE(std::count(wav.samples.begin(), wav.samples.end(), 128),
            static_cast<std::ptrdiff_t>(wav.samples.size()));

  // The video alone, without other outputs that read the picture, shows the same.
  const std::string alone = out_ / "alone.mkv";
  ASSERT_EQ(RunVelm({"render", VELM_DEMO_FILE, "--key", "space:500-600", "--seconds", "8",
                     "--video", alone, "--cfr", "--codec", codec})
                .status,
            3);
  const Decoded again = Decode(alone, wanted);
  EXPECT_EQ(again.times.size(), d.times.size());
  EXPECT_TRUE(again.pictures == d.pictures);
  EXPECT_TRUE(again.sound == d.sound);
}

// What --scale S and --aspect make of a snapshot: every pixel an S-wide block; with aspect,
// the rows of every five shown as 0 1 2 2 3 4 (as the player's Aspect shows them), each of
// them S rows high.
std::vector<uint32_t> Magnified(std::span<const uint32_t> shot, int width, int height, int scale,
                                bool aspect) {
  static constexpr int kSix[6] = {0, 1, 2, 2, 3, 4};
  const int rows = aspect ? height / 5 * 6 : height;
  std::vector<uint32_t> pixels;
  for (int y = 0; y < rows * scale; ++y) {
    const int row = y / scale;
    const int sourceRow = aspect ? row / 6 * 5 + kSix[row % 6] : row;
    for (int x = 0; x < width * scale; ++x) {
      pixels.push_back(shot[static_cast<std::size_t>(sourceRow) * width + x / scale]);
    }
  }
  return pixels;
}
std::vector<uint32_t> Magnified(const Picture& shot, int scale, bool aspect) {
  return Magnified(PixelsOf(shot), shot.width, shot.height, scale, aspect);
}

// PSNR of the BT.601 luma alone.
double LumaPeakSignalToNoise(std::span<const uint32_t> a, std::span<const uint32_t> b) {
  auto luma = [](uint32_t p) {
    return 0.299 * ((p >> 16) & 0xFF) + 0.587 * ((p >> 8) & 0xFF) + 0.114 * (p & 0xFF);
  };
  double squares = 0;
  for (std::size_t i = 0; i < a.size(); ++i) squares += std::pow(luma(a[i]) - luma(b[i]), 2);
  return squares == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * a.size() / squares);
}

struct LossyCase {
  std::string extension;
  std::string videoCodec;
  std::string soundCodec;
  uint32_t fps;
  std::vector<std::string> options;  // beyond --video and --fps
  int width;                         // the picture
  int height;
  int scale;
  // 4:2:0 keeps one colour for each 2 x 2 pixels, which by itself costs the demo's one-pixel
  // dithering up to about 39.7 dB in RGB at scale 1; from scale 2 on every 2 x 2 block is
  // one pixel's colour. At scale 1 the luma alone is measured.
  bool rgb;
};

TEST_F(VideoTest, LossyFilesHaveTheirStreamsAndStayCloseToTheSnapshots) {
  const LossyCase cases[] = {
      {".mp4", "h264", "aac", 30, {"--scale", "1"}, 640, 400, 1, false},
      {".mp4", "h264", "aac", 30, {}, 1280, 800, 2, true},  // the default scale
      {".webm", "vp9", "opus", 25, {"--scale", "1"}, 640, 400, 1, false},
      {".webm", "vp9", "opus", 25, {"--scale", "2"}, 1280, 800, 2, true},
      // An odd client area: one black column and row make the size even.
      {".mp4",
       "h264",
       "aac",
       50,
       {"--fullscreen", "--screen", "641x401", "--scale", "1"},
       641,
       401,
       1,
       false},
  };
  constexpr uint32_t kSeconds = 3;
  for (const LossyCase& c : cases) {
    SCOPED_TRACE(c.extension + " at " + std::to_string(c.fps) + " fps, " + std::to_string(c.width) +
                 "x" + std::to_string(c.height));
    const std::vector<uint32_t> instants = FrameTimesAt({0, 1234, 2990}, c.fps);
    const std::string video = out_ / ("demo" + c.extension);
    std::vector<std::string> options = {"--seconds", std::to_string(kSeconds), "--video", video,
                                        "--fps",     std::to_string(c.fps),    "--cfr"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    const VelmRun run = Render(options, instants);
    ASSERT_EQ(run.status, 3) << run.err;

    std::vector<uint64_t> wanted;
    for (uint32_t ms : instants) wanted.push_back(FrameAt(ms, c.fps));
    const Decoded d = Decode(video, wanted);
    ASSERT_TRUE(d.facts.video);
    EXPECT_EQ(d.facts.video->codec, c.videoCodec);
    EXPECT_EQ(d.facts.video->pixelFormat, "yuv420p");
    EXPECT_EQ(d.facts.video->width, (c.width + 1) & ~1);
    EXPECT_EQ(d.facts.video->height, (c.height + 1) & ~1);
    EXPECT_EQ(d.facts.video->frameRateNum, static_cast<int>(c.fps));
    EXPECT_EQ(d.facts.video->frameRateDen, 1);
    // The pictures last from 0 to the last call's millisecond and the frame that shows that
    // call: within one frame of the render's length. The file may last up to one sound
    // codec's frame (at most 21.3 ms) longer, the padding of the last one.
    ASSERT_FALSE(d.times.empty());
    EXPECT_NEAR(d.times.back() + 1.0 / c.fps, kSeconds, 1.0 / c.fps + 1e-6);
    EXPECT_GE(d.facts.seconds, kSeconds);
    EXPECT_LE(d.facts.seconds, kSeconds + 1.0 / c.fps + 0.0214);
    EXPECT_EQ(d.times.size(), FrameAt(kSeconds * 1000, c.fps) + 1);
    ASSERT_TRUE(d.facts.sound);
    EXPECT_EQ(d.facts.sound->codec, c.soundCodec);
    EXPECT_EQ(d.facts.sound->rate, 48000);
    EXPECT_NEAR(static_cast<double>(d.sound.size()) / 48000, kSeconds, 0.1);

    for (uint32_t ms : instants) {
      SCOPED_TRACE("at " + std::to_string(ms) + " ms");
      const auto found = d.pictures.find(FrameAt(ms, c.fps));
      ASSERT_NE(found, d.pictures.end());
      const int frameWidth = d.facts.video->width;
      const DecodedPicture whole{0, frameWidth, d.facts.video->height, found->second};
      const std::vector<uint32_t> picture = Crop(whole, c.width, c.height);
      const std::vector<uint32_t> expected = Magnified(Snapshot(ms), c.scale, false);
      if (c.rgb) {
        EXPECT_GT(PeakSignalToNoise(picture, expected), 40.0);
      } else {
        EXPECT_GT(LumaPeakSignalToNoise(picture, expected), 40.0);
      }
      if (frameWidth > c.width) {  // the padding is black
        EXPECT_LT(
            found->second[static_cast<std::size_t>(frameWidth) * 10 + frameWidth - 1] & 0xF0F0F0,
            0x202020u);
      }
    }
  }
}

// .mp4 and .webm by default: the frames that change, at their times; the file as long as the
// render.
TEST_F(VideoTest, LossyFilesHoldTheChangedFramesAtTheirTimes) {
  constexpr uint32_t kFps = 60;
  for (const std::string extension : {".mp4", ".webm"}) {
    SCOPED_TRACE(extension);
    const std::string video = out_ / ("demo" + extension);
    const fs::path frames = out_.path() / ("frames" + extension);
    const VelmRun run =
        Render({"--seconds", "3", "--video", video, "--frames", frames.string()}, {0});
    ASSERT_EQ(run.status, 3) << run.err;
    const std::vector<ChangedFrame> expected = ChangedFramesOf(frames, Snapshot(0), kFps, 3000);
    const Decoded d = Decode(video, {});
    ASSERT_EQ(d.times.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_NEAR(d.times[i], static_cast<double>(expected[i].index) / kFps, 0.001) << i;
    }
    // At most one sound frame (21.3 ms) longer: the padding of the last.
    const double length = static_cast<double>(FrameAt(3000, kFps) + 1) / kFps;
    EXPECT_GE(d.facts.seconds, length - 0.001);
    EXPECT_LE(d.facts.seconds, length + 0.0214);
  }
}

// At their default scale the lossy files keep the pictures' colours: RGB PSNR over every
// changed frame of the demo and of the sprite-heavy scenario.
TEST_F(VideoTest, LossyFilesAtTheirDefaultScaleKeepTheColours) {
  const fs::path heavy = out_.path() / "heavy.qrx";
  bench::WriteScenarioFile(heavy, bench::SpriteHeavyScenario());
  struct Case {
    std::string scenario;
    std::vector<std::string> options;
    uint32_t seconds;
  };
  const Case scenarios[] = {{VELM_DEMO_FILE, {"--key", "space:500-600"}, 8},
                            {heavy.string(), {}, 3}};
  for (const Case& c : scenarios) {
    for (const std::string extension : {".mp4", ".webm"}) {
      SCOPED_TRACE(c.scenario + " " + extension);
      const std::string video = out_ / ("video" + extension);
      const fs::path frames = out_.path() / "frames";
      fs::remove_all(frames);
      std::vector<std::string> args = {
          "render",     c.scenario, "--seconds", std::to_string(c.seconds),
          "--video",    video,      "--frames",  frames.string(),
          "--snapshot", Shot(0)};
      args.insert(args.end(), c.options.begin(), c.options.end());
      const VelmRun run = RunVelm(args);
      ASSERT_EQ(run.status, 3) << run.err;
      const std::vector<ChangedFrame> expected =
          ChangedFramesOf(frames, Snapshot(0), 60, c.seconds * 1000);
      std::vector<uint64_t> all(expected.size());
      std::iota(all.begin(), all.end(), 0);
      const Decoded d = Decode(video, all);
      ASSERT_TRUE(d.facts.video);
      EXPECT_EQ(d.facts.video->width, 1280);
      EXPECT_EQ(d.facts.video->height, 800);
      ASSERT_EQ(d.pictures.size(), expected.size());
      std::vector<double> figures;
      for (std::size_t i = 0; i < expected.size(); ++i) {
        figures.push_back(
            PeakSignalToNoise(d.pictures.at(i), Magnified(expected[i].pixels, 640, 400, 2, false)));
      }
      std::sort(figures.begin(), figures.end());
      const double median = figures[figures.size() / 2];
      std::cout << c.scenario << " " << extension << ": " << figures.size()
                << " frames, RGB PSNR median " << median << " dB, minimum " << figures.front()
                << " dB, " << fs::file_size(video) << " bytes\n";
      EXPECT_GE(median, 40.0);
      EXPECT_GE(figures.front(), 34.0);
    }
  }
}

TEST_F(VideoTest, GifFramesAreExactAtTheirTimes) {
  struct GifCase {
    std::vector<std::string> options;
    int scale;
    bool aspect;
  };
  const GifCase cases[] = {{{}, 1, false}, {{"--scale", "2", "--aspect"}, 2, true}};
  const std::vector<uint32_t> instants = FrameTimesAt({0, 420, 1234, 2000, 2990, 3000}, 50);
  for (const GifCase& c : cases) {
    SCOPED_TRACE("scale " + std::to_string(c.scale) + (c.aspect ? ", 4:3" : ""));
    const std::string video = out_ / "demo.gif";
    std::vector<std::string> options = {"--seconds", "3", "--video", video};
    options.insert(options.end(), c.options.begin(), c.options.end());
    const VelmRun run = Render(options, instants);
    ASSERT_EQ(run.status, 3) << run.err;

    // A GIF holds a picture only where it changed; keep all and find each instant's own.
    std::vector<uint64_t> all(400);
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    const Decoded d = Decode(video, all);
    ASSERT_TRUE(d.facts.video);
    EXPECT_EQ(d.facts.video->codec, "gif");
    EXPECT_FALSE(d.facts.sound);
    EXPECT_EQ(d.facts.video->width, 640 * c.scale);
    EXPECT_EQ(d.facts.video->height, (c.aspect ? 480 : 400) * c.scale);
    ASSERT_FALSE(d.times.empty());
    ASSERT_LT(d.times.size(), all.size());
    EXPECT_EQ(d.times[0], 0.0);
    for (uint32_t ms : instants) {
      SCOPED_TRACE("at " + std::to_string(ms) + " ms");
      const double frameSeconds = ms / 1000.0;  // a frame's time at 50 per second
      std::size_t shown = 0;
      while (shown + 1 < d.times.size() && d.times[shown + 1] <= frameSeconds + 1e-6) ++shown;
      EXPECT_TRUE(d.pictures.at(shown) == Magnified(Snapshot(ms), c.scale, c.aspect));
    }
  }
}

TEST_F(VideoTest, UsageErrorsNameTheProblemAndWriteNothing) {
  struct UsageCase {
    std::vector<std::string> options;
    std::string message;
  };
  const UsageCase cases[] = {
      {{"--video", out_ / "demo.avi"}, ".mp4"},  // lists what can be written
      {{"--video", out_ / "demo"}, ".mkv"},
      {{"--video", out_ / "demo.mkv", "--fps", "0"}, "--fps"},
      {{"--video", out_ / "demo.mkv", "--fps", "1001"}, "--fps"},
      {{"--video", out_ / "demo.mkv", "--scale", "9"}, "--scale"},
      {{"--video", out_ / "demo.mkv", "--scale", "0"}, "--scale"},
      {{"--video", out_ / "demo.gif", "--fps", "60"}, "GIF"},
      {{"--fps", "30"}, "--video"},
      // Beyond H.264 level 5.1: too many blocks a second at 60 per second, too wide at 30.
      {{"--video", out_ / "demo.mp4", "--scale", "5"}, "the largest --scale for this .mp4 is 4"},
      {{"--video", out_ / "demo.mp4", "--scale", "4", "--aspect"},
       "the largest --scale for this .mp4 is 3"},
      {{"--video", out_ / "demo.mp4", "--scale", "7", "--fps", "30"},
       "the largest --scale for this .mp4 is 5"},
      {{"--aspect"}, "--video"},
      {{"--cfr"}, "--video"},
      {{"--codec", "ffv1"}, "--video"},
      {{"--threads", "2"}, "--video"},
      {{"--video", out_ / "demo.mkv", "--threads", "0"}, "--threads"},
      {{"--video", out_ / "demo.mkv", "--threads", "65"}, "--threads"},
      {{"--video", out_ / "demo.mp4", "--codec", "ffv1"}, "h264"},
      {{"--video", out_ / "demo.mkv", "--codec", "h264"}, "png, ffv1"},
  };
  for (const UsageCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    const VelmRun run = Render(c.options, {});
    EXPECT_EQ(run.status, 64);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_TRUE(Listing().empty());
  }
}

TEST_F(VideoTest, Mp4HasItsIndexBeforeItsData) {
  const std::string video = out_ / "demo.mp4";
  ASSERT_EQ(Render({"--seconds", "2", "--video", video}, {}).status, 3);
  const std::vector<std::string> boxes = TopLevelBoxes(video);
  ASSERT_GE(IndexOf(boxes, "moov"), 0) << ::testing::PrintToString(boxes);
  ASSERT_GE(IndexOf(boxes, "mdat"), 0) << ::testing::PrintToString(boxes);
  EXPECT_LT(IndexOf(boxes, "moov"), IndexOf(boxes, "mdat")) << ::testing::PrintToString(boxes);
  const Decoded d = Decode(video, {});
  EXPECT_NEAR(d.facts.seconds, 2.0, 0.03);
}

TEST_F(VideoTest, Mp4AtTheLargestScaleStaysWithinLevel51) {
  const std::string video = out_ / "demo.mp4";
  const VelmRun run = Render({"--seconds", "0.5", "--video", video, "--scale", "4"}, {});
  ASSERT_EQ(run.status, 3) << run.err;
  const Decoded d = Decode(video, {});
  ASSERT_TRUE(d.facts.video);
  EXPECT_EQ(d.facts.video->width, 2560);
  EXPECT_GT(d.facts.video->level, 0);
  EXPECT_LE(d.facts.video->level, 51);
}

// Written to a FIFO the file comes in fragments; the pictures and the sound still start at 0:
// the first picture at 0, and the sound presented from 0 on is that of the file written to
// disk (whose decoder cuts the AAC encoder's priming off). Before 0 the fragments may hold
// the priming itself.
TEST_F(VideoTest, Mp4ThroughAFifoStartsPicturesAndSoundTogether) {
  const fs::path fifo = out_.path() / "fifo.mp4";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string copy = out_ / "copy.mp4";
  std::thread drain([&] {
    std::ifstream in(fifo, std::ios::binary);
    std::ofstream out(copy, std::ios::binary);
    out << in.rdbuf();
  });
  const VelmRun run = Render({"--seconds", "2", "--video", fifo.string()}, {});
  drain.join();
  ASSERT_EQ(run.status, 3) << run.err;
  const std::string file = out_ / "file.mp4";
  ASSERT_EQ(Render({"--seconds", "2", "--video", file}, {}).status, 3);

  const std::vector<std::string> boxes = TopLevelBoxes(copy);
  EXPECT_GE(IndexOf(boxes, "moof"), 0) << ::testing::PrintToString(boxes);
  const Decoded streamed = Decode(copy, {});
  const Decoded written = Decode(file, {});
  ASSERT_FALSE(streamed.times.empty());
  EXPECT_NEAR(streamed.times.front(), 0.0, 0.001);
  ASSERT_TRUE(streamed.soundStart && written.soundStart);
  EXPECT_NEAR(*written.soundStart, 0.0, 0.001);
  EXPECT_LE(*streamed.soundStart, 0.001);
  const auto atZero = static_cast<std::size_t>(std::lround(-*streamed.soundStart * 48000));
  ASSERT_GT(streamed.sound.size(), atZero + 48000);
  ASSERT_GT(written.sound.size(), 48000u);
  EXPECT_TRUE(std::equal(written.sound.begin(), written.sound.begin() + 48000,
                         streamed.sound.begin() + static_cast<std::ptrdiff_t>(atZero)));
}

TEST_F(VideoTest, UnwritableVideoFailsWithStatus1AndLeavesNothing) {
  fs::create_directory(out_.path() / "folder.mkv");
  const fs::path locked = out_.path() / "locked";
  fs::create_directory(locked);
  ::chmod(locked.c_str(), 0500);
  std::vector<std::string> cases = {out_ / "no-such-dir/demo.mkv", out_ / "folder.mkv"};
  if (::geteuid() != 0) cases.push_back((locked / "demo.mp4").string());  // root writes anyway
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    const VelmRun run = Render({"--seconds", "1", "--video", path}, {});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("velm render: cannot write"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_empty(out_.path() / "folder.mkv"));
    EXPECT_TRUE(fs::is_empty(locked));
    EXPECT_EQ(Listing().size(), 2u);
  }
  ::chmod(locked.c_str(), 0700);
}

TEST_F(VideoTest, InterruptedRenderLeavesNoPartialFile) {
  const std::string video = out_ / "demo.mkv";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Sixty seconds of a demo that ends at 36 s on its own, written at 1000 frames a second.
    execl(VELM_BINARY, VELM_BINARY, "render", VELM_DEMO_FILE, "--video", video.c_str(), "--fps",
          "1000", nullptr);
    _exit(127);
  }
  // Wait until the temporary is there, then interrupt.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (Listing().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_FALSE(Listing().empty());
  ::kill(pid, SIGINT);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_TRUE(Listing().empty()) << ::testing::PrintToString(Listing());
}

TEST_F(VideoTest, ProgressLineCountsFramesAndSpeedOnATerminal) {
  const std::string video = out_ / "demo.mkv";
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execl(VELM_BINARY, VELM_BINARY, "render", VELM_DEMO_FILE, "--seconds", "2", "--video",
          video.c_str(), nullptr);
    _exit(127);
  }
  std::string seen;
  char buffer[256];
  for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) seen.append(buffer, n);
  close(terminal);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 3);
  // The last line: the last call's time, the 121 frames of 0 to 2000 ms at 60 per second.
  EXPECT_NE(seen.find("2.000 s of at most 2 s, 121 video frames, "), std::string::npos) << seen;
  EXPECT_NE(seen.find("x real time"), std::string::npos) << seen;
}

}  // namespace
}  // namespace velm::test
