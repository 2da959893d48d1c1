// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The video file of `velm render --video`: written to a temporary beside the file asked for
// and put in place with the render's other outputs, or removed when the render fails or is
// interrupted.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "graphics/surface.h"
#include "io/file_io.h"
#include "media/video_encoder.h"
#include "media/video_format.h"

namespace velm {

struct VideoRequest {
  std::string path;  // empty: no video
  VideoFormat format = VideoFormat::kMkv;
  uint32_t fps = 60;
  int scale = 1;
  bool aspect = false;
  int threads = 0;            // the encoders' threads, 0: one for each usable core (at most 64)
  bool constantRate = false;  // every frame of the grid (--cfr), not only those that change
  std::string codec;          // --codec; empty: the format's default
};

class VideoOutput {
 public:
  // Opens the output and starts the encoder for a surface of this size.
  std::string Open(const VideoRequest& request, int32_t width, int32_t height);
  bool isOpen() const { return encoder_ != nullptr; }

  std::string Picture(uint32_t ms, const Surface& surface);
  std::string Sound(std::span<const uint8_t> samples);
  // Completes the file up to `endMs` and hands it to `pending`, to be put in place with the
  // other outputs.
  std::string Finish(uint32_t endMs, PendingOutputs& pending);

  uint64_t framesWritten() const { return encoder_ ? encoder_->framesWritten() : framesDone_; }

 private:
  std::string Failed(const std::string& error);

  std::string path_;
  OutputFile file_;
  std::unique_ptr<VideoEncoder> encoder_;  // after file_: gone before the file closes
  uint64_t framesDone_ = 0;                // of the completed file
};

}  // namespace velm
