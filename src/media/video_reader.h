// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading a video file back: its streams and their decoded pictures and sound. For checking
// what was written.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace velm {

struct VideoStreamFacts {
  std::string codec;  // libavcodec's name: "h264", "vp9", "ffv1", "gif"
  std::string pixelFormat;
  int32_t width = 0;
  int32_t height = 0;
  int frameRateNum = 0;  // the stream's frame rate as stored
  int frameRateDen = 1;
  int level = 0;  // as stored (H.264: 51 for level 5.1), or 0
};

struct SoundStreamFacts {
  std::string codec;  // "aac", "opus", "flac"
  int rate = 0;
  int channels = 0;
};

struct VideoFileFacts {
  std::string container;  // libavformat's names of the demuxer
  double seconds = 0;     // the file's duration
  std::optional<VideoStreamFacts> video;
  std::optional<SoundStreamFacts> sound;
};

struct DecodedPicture {
  double seconds = 0;  // presentation time
  int32_t width = 0;
  int32_t height = 0;
  std::span<const uint32_t> pixels;  // 0x00RRGGBB, rows from the top
};

class VideoReader {
 public:
  static std::unique_ptr<VideoReader> Open(const std::string& path, std::string& error);
  ~VideoReader();
  VideoReader(const VideoReader&) = delete;
  VideoReader& operator=(const VideoReader&) = delete;

  const VideoFileFacts& facts() const;
  // After Decode: the presentation time of the first sound sample decoded (the encoder's
  // priming, when the file says so, already cut off); nullopt without sound.
  std::optional<double> soundStart() const;

  // Decodes the whole file in order of its packets: each picture to `onPicture`, the sound,
  // as 16-bit signed mono samples at the stream's own rate, to `onSound`. Empty on success.
  std::string Decode(const std::function<void(const DecodedPicture&)>& onPicture,
                     const std::function<void(std::span<const int16_t>)>& onSound);

 private:
  struct Impl;
  explicit VideoReader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Peak signal-to-noise ratio in dB of two pictures of 0x00RRGGBB pixels over their colour
// components; infinity when they are equal.
double PeakSignalToNoise(std::span<const uint32_t> a, std::span<const uint32_t> b);

}  // namespace velm
