// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The kinds of video file that can be written, chosen by the file name's extension.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velm {

enum class VideoFormat { kMp4, kWebM, kMkv, kGif };

// The largest pictures that the decoders of a codec are sure to take.
struct PictureLimit {
  std::string_view name;  // "H.264 level 5.1"
  int32_t maxSide;        // pixels, width and height
  int64_t maxMacroblocks;
  int64_t maxMacroblocksPerSecond;
};

struct VideoFormatInfo {
  VideoFormat format;
  std::string_view extension;                // ".mp4"
  std::string_view muxer;                    // libavformat's name of the container; empty: own
  std::span<const std::string_view> codecs;  // those --codec names, the default first
  std::string_view videoCodec;  // libavcodec's name of the default codec's encoder; empty: own
  std::string_view audioCodec;  // empty: no sound track
  std::string_view summary;     // for messages and --help
  const PictureLimit* limit = nullptr;  // none: any size
  // The magnification when none is asked for: 2 for 4:2:0 codecs, whose one colour for each
  // 2 x 2 pixels then never spans two pixels of the picture.
  int defaultScale = 1;
};

const VideoFormatInfo& InfoOf(VideoFormat format);

// The format for `path` by its extension (case-insensitive), when it is one of those known.
std::optional<VideoFormat> FormatForPath(std::string_view path);

// Whether the installed libraries have the format's container and encoders: empty when they
// do, otherwise what is missing.
std::string MissingPartsOf(VideoFormat format);

// Whether `codec` is one of the format's codecs (an empty name: the default).
bool HasCodec(VideoFormat format, std::string_view codec);
// "png, ffv1"
std::string CodecList(VideoFormat format);

// The format for `path`, or a message that says why there is none and lists the extensions
// that can be written here.
struct VideoFormatChoice {
  std::optional<VideoFormat> format;
  std::string error;
};
VideoFormatChoice ChooseVideoFormat(std::string_view path);

// One line per format that the installed libraries can write: "  .mp4  H.264 + AAC ...".
std::string AvailableVideoFormats();

// Empty when a frame of width x height at `fps` frames a second is within the format's limit,
// otherwise why not.
std::string CheckPictureLimit(VideoFormat format, int32_t width, int32_t height, uint32_t fps);
// The largest magnification (at most kMaxVideoScale) of a source picture whose frame stays
// within the format's limit at `fps`; 0 when not even the unmagnified one does.
int LargestScaleWithin(VideoFormat format, int32_t sourceWidth, int32_t sourceHeight, bool aspect,
                       uint32_t fps);

// GIF frame delays are whole hundredths of a second and decoders treat those below 2 as
// slow, so a GIF shows at most 50 frames per second.
inline constexpr uint32_t kGifMaxFps = 50;

}  // namespace velm
