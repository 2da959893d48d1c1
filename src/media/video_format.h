// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The kinds of video file that can be written, chosen by the file name's extension.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velm {

enum class VideoFormat { kMp4, kWebM, kMkv, kGif };

struct VideoFormatInfo {
  VideoFormat format;
  std::string_view extension;   // ".mp4"
  std::string_view muxer;       // libavformat's name of the container
  std::string_view videoCodec;  // libavcodec's name of the encoder
  std::string_view audioCodec;  // empty: no sound track
  std::string_view summary;     // for messages and --help
};

const VideoFormatInfo& InfoOf(VideoFormat format);

// The format for `path` by its extension (case-insensitive), when it is one of those known.
std::optional<VideoFormat> FormatForPath(std::string_view path);

// Whether the installed libraries have the format's container and encoders: empty when they
// do, otherwise what is missing.
std::string MissingPartsOf(VideoFormat format);

// The format for `path`, or a message that says why there is none and lists the extensions
// that can be written here.
struct VideoFormatChoice {
  std::optional<VideoFormat> format;
  std::string error;
};
VideoFormatChoice ChooseVideoFormat(std::string_view path);

// One line per format that the installed libraries can write: "  .mp4  H.264 + AAC ...".
std::string AvailableVideoFormats();

// GIF frame delays are whole hundredths of a second and decoders treat those below 2 as
// slow, so a GIF shows at most 50 frames per second.
inline constexpr uint32_t kGifMaxFps = 50;

}  // namespace velm
