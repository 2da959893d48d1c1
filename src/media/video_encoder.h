// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writing one video file from the window surface's pictures and the wave device's sound.
//
// The pictures come with the time from which each one stands. Frame i of the time grid shows
// the picture that stood at millisecond floor(i * 1000 / fps); only the frames whose picture
// changed are written, each lasting until the next (with constantRate, every frame). The sound
// comes as the device played it: unsigned 8-bit mono at `soundRate`, from millisecond 0 on.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "media/frame_layout.h"
#include "media/video_format.h"

namespace velm {

// Writes width x height pixels (0x00RRGGBB) as a PNG file's bytes that decode to exactly
// those pixels; empty on success, otherwise what failed.
using FramePngWriter = std::function<std::string(std::span<const uint32_t> pixels, int32_t width,
                                                 int32_t height, std::vector<uint8_t>& png)>;
// Makes a writer for one thread at a time; it may keep buffers from one frame to the next.
using FramePngWriterMaker = FramePngWriter (*)();

struct VideoSettings {
  VideoFormat format = VideoFormat::kMkv;
  int32_t width = 640;  // the window surface
  int32_t height = 400;
  int scale = 1;  // 1..8, nearest pixel
  bool aspect = false;
  uint32_t fps = 60;
  uint32_t soundRate = 15600;
  // Encoder threads: 0 lets each codec choose, 1 keeps to the calling thread; a codec that
  // cannot use them all takes fewer.
  int threads = 0;
  bool constantRate = false;  // every frame of the grid, also those that repeat the last
  std::string codec;          // one of the format's codecs (video_format.h); empty: its default
  FramePngWriterMaker framePng = nullptr;  // for the "png" codec
};

inline constexpr int kMaxVideoScale = 8;
inline constexpr uint32_t kMaxVideoFps = 1000;

// Not thread-safe: one thread makes all calls. Every call after a failure does nothing and
// returns the first failure's message again. The implementation lives in the video module,
// loaded on the first Open, so that programs that write no video never map the codecs.
class VideoEncoder {
 public:
  // Starts the file on `fd`, which stays the caller's and must be open for writing (an .mp4
  // that cannot seek is written in fragments). Returns nullptr and sets `error` on failure.
  static std::unique_ptr<VideoEncoder> Open(int fd, const VideoSettings& settings,
                                            std::string& error);
  virtual ~VideoEncoder() = default;
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;

  // `pixels` (width x height, 0x00RRGGBB) stand from millisecond `ms` on; `ms` never goes
  // back. Cheap when the picture did not change.
  virtual std::string ShowFrom(uint32_t ms, std::span<const uint32_t> pixels) = 0;
  // The next samples of the sound; ignored by formats without sound.
  virtual std::string AddSound(std::span<const uint8_t> samples) = 0;
  // Ends the video at `endMs` (the frames up to that time) and completes the file.
  virtual std::string Finish(uint32_t endMs) = 0;

  virtual const FrameLayout& layout() const = 0;
  virtual uint64_t framesWritten() const = 0;  // frames of the time grid so far
  virtual bool hasSound() const = 0;

 protected:
  VideoEncoder() = default;
};

}  // namespace velm
