// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The video module (libvelm_video.so) holds all code that calls FFmpeg. The programs load it
// on first use, from a place fixed relative to their own executable, and reach it through
// the two C entry points below. Inside src/media only.

#include <memory>
#include <string>

#include "media/video_encoder.h"
#include "media/video_format.h"

extern "C" {
// Returns a new encoder (the caller deletes it) or nullptr with `*error` set.
using VelmVideoOpenEncoderFn = velm::VideoEncoder* (*)(int fd, const velm::VideoSettings* settings,
                                                       std::string* error);
// Sets `*missing` to what the installed libraries lack of the format (empty: nothing).
using VelmVideoMissingPartsFn = void (*)(int format, std::string* missing);
}

namespace velm {

inline constexpr char kVideoOpenEncoderSymbol[] = "velm_video_open_encoder";
inline constexpr char kVideoMissingPartsSymbol[] = "velm_video_missing_parts";

// The module's side.
std::string FfmpegMissingPartsOf(VideoFormat format);
std::unique_ptr<VideoEncoder> OpenFfmpegEncoder(int fd, const VideoSettings& settings,
                                                std::string& error);

// The programs' side: the module, loaded on the first call. `error` is empty when it loaded
// and both entry points were found; otherwise it says why not and the pointers are null.
struct VideoModule {
  VelmVideoOpenEncoderFn openEncoder = nullptr;
  VelmVideoMissingPartsFn missingParts = nullptr;
  std::string error;
};
const VideoModule& LoadedVideoModule();

}  // namespace velm
