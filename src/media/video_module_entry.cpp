// SPDX-License-Identifier: GPL-3.0-or-later
// The video module's entry points: the only symbols it exports.
#include "media/video_module.h"

#include <type_traits>

#define VELM_VIDEO_EXPORT __attribute__((visibility("default")))

extern "C" VELM_VIDEO_EXPORT velm::VideoEncoder* velm_video_open_encoder(
    int fd, const velm::VideoSettings* settings, std::string* error) {
  return velm::OpenFfmpegEncoder(fd, *settings, *error).release();
}

extern "C" VELM_VIDEO_EXPORT void velm_video_missing_parts(int format, std::string* missing) {
  *missing = velm::FfmpegMissingPartsOf(static_cast<velm::VideoFormat>(format));
}

// The loader casts what dlsym finds to these types.
static_assert(std::is_same_v<decltype(&velm_video_open_encoder), VelmVideoOpenEncoderFn>);
static_assert(std::is_same_v<decltype(&velm_video_missing_parts), VelmVideoMissingPartsFn>);
