// SPDX-License-Identifier: GPL-3.0-or-later
// What the installed FFmpeg libraries lack of a format: part of the video module.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "media/video_module.h"

namespace velm {

std::string FfmpegMissingPartsOf(VideoFormat format) {
  const VideoFormatInfo& info = InfoOf(format);
  std::string missing;
  auto note = [&missing](std::string_view what) {
    if (!missing.empty()) missing += ", ";
    missing += what;
  };
  if (!info.muxer.empty() &&
      av_guess_format(std::string(info.muxer).c_str(), nullptr, nullptr) == nullptr) {
    note("the " + std::string(info.muxer) + " container");
  }
  for (std::string_view codec : {info.videoCodec, info.audioCodec}) {
    if (!codec.empty() && avcodec_find_encoder_by_name(std::string(codec).c_str()) == nullptr) {
      note("the " + std::string(codec) + " encoder");
    }
  }
  return missing;
}

}  // namespace velm
