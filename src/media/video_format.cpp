// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/video_format.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "media/frame_layout.h"
#include "media/video_encoder.h"
#include "media/video_module.h"

namespace velm {
namespace {

// What browsers and most hardware decoders take: 4096 pixels wide, 36,864 macroblocks of
// 16 x 16 pixels a frame, 983,040 a second.
constexpr PictureLimit kH264Level51 = {"H.264 level 5.1", 4096, 36'864, 983'040};

// The table below keeps spans over these arrays, not copies, so they need static storage. The
// first name in each is the format's default codec.
constexpr std::string_view kH264[] = {"h264"};
constexpr std::string_view kVp9[] = {"vp9"};
// PNG frames from the caller's frame writer; FFV1 through libavcodec.
constexpr std::string_view kLossless[] = {"png", "ffv1"};
constexpr std::string_view kGif[] = {"gif"};

// InfoOf uses the enum's value as the index here, so the rows must stand in the order of
// VideoFormat; a new format goes at the same place in both. Rows that end at the summary keep the
// defaults: no picture limit and a scale of 1.
constexpr std::array<VideoFormatInfo, 4> kFormats = {{
    {VideoFormat::kMp4, ".mp4", "mp4", kH264, "libx264", "aac", "H.264 + AAC 48 kHz", &kH264Level51,
     2},
    {VideoFormat::kWebM, ".webm", "webm", kVp9, "libvpx-vp9", "libopus", "VP9 + Opus 48 kHz",
     nullptr, 2},
    {VideoFormat::kMkv, ".mkv", "matroska", kLossless, "", "flac",
     "lossless: PNG frames (--codec ffv1: FFV1) + FLAC at the scenario's rate"},
    // Written by the project's own GIF writer: no container or encoder of FFmpeg's.
    {VideoFormat::kGif, ".gif", "", kGif, "", "", "animated GIF, exact colours, no sound"},
}};

// The size check comes first because stepping back further than the text is long would leave its
// range.
bool EndsWithNoCase(std::string_view text, std::string_view end) {
  if (text.size() < end.size()) return false;
  return std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
                    [](char a, char b) {
                      // The casts matter for bytes above 127, as in UTF-8 names: std::tolower is
                      // undefined for negative values other than EOF.
                      return std::tolower(static_cast<unsigned char>(a)) ==
                             std::tolower(static_cast<unsigned char>(b));
                    });
}

// Partly filled blocks count as whole ones, so both sides round up: 1920 x 1080 gives 120 x 68 =
// 8160, although 1080 / 16 is 67.5.
int64_t MacroblocksOf(int32_t width, int32_t height) {
  return static_cast<int64_t>((width + 15) / 16) * ((height + 15) / 16);
}

}  // namespace

// For .mp4 at 60 frames a second, 2560 x 1600 is 160 x 100 = 16,000 blocks and 960,000 a second,
// which fits. 3200 x 2000 has 25,000 blocks, still within a frame's limit, but its 1,500,000 a
// second are too many. The 64-bit block count keeps the product from wrapping.
std::string CheckPictureLimit(VideoFormat format, int32_t width, int32_t height, uint32_t fps) {
  const PictureLimit* limit = InfoOf(format).limit;
  if (limit == nullptr) return {};
  const int64_t blocks = MacroblocksOf(width, height);
  if (width <= limit->maxSide && height <= limit->maxSide && blocks <= limit->maxMacroblocks &&
      blocks * fps <= limit->maxMacroblocksPerSecond) {
    return {};
  }
  return std::to_string(width) + " x " + std::to_string(height) + " at " + std::to_string(fps) +
         " frames a second is beyond " + std::string(limit->name) + " (at most " +
         std::to_string(limit->maxSide) + " pixels wide and high, " +
         std::to_string(limit->maxMacroblocks) + " blocks of 16 x 16 a frame, " +
         std::to_string(limit->maxMacroblocksPerSecond) + " a second)";
}

int LargestScaleWithin(VideoFormat format, int32_t sourceWidth, int32_t sourceHeight, bool aspect,
                       uint32_t fps) {
  // Going down from the largest scale makes the first fit the answer. A format without a limit
  // therefore gets kMaxVideoScale at once.
  for (int scale = kMaxVideoScale; scale >= 1; --scale) {
    const FrameLayout layout = LayoutFor(sourceWidth, sourceHeight, scale, aspect, true);
    if (CheckPictureLimit(format, layout.width, layout.height, fps).empty()) return scale;
  }
  return 0;
}

const VideoFormatInfo& InfoOf(VideoFormat format) {
  return kFormats[static_cast<std::size_t>(format)];
}

bool HasCodec(VideoFormat format, std::string_view codec) {
  const auto& codecs = InfoOf(format).codecs;
  return codec.empty() || std::find(codecs.begin(), codecs.end(), codec) != codecs.end();
}

std::string CodecList(VideoFormat format) {
  std::string list;
  for (std::string_view codec : InfoOf(format).codecs) {
    list += (list.empty() ? "" : ", ") + std::string(codec);
  }
  return list;
}

std::optional<VideoFormat> FormatForPath(std::string_view path) {
  for (const VideoFormatInfo& info : kFormats) {
    if (EndsWithNoCase(path, info.extension)) return info.format;
  }
  return std::nullopt;
}

// A module that did not load is itself reported as the missing part, since its function pointers
// are null then and must not be called.
std::string MissingPartsOf(VideoFormat format) {
  const VideoModule& module = LoadedVideoModule();
  if (!module.error.empty()) return "video output (" + module.error + ")";
  std::string missing;
  module.missingParts(static_cast<int>(format), &missing);
  return missing;
}

std::string AvailableVideoFormats() {
  std::string lines;
  for (const VideoFormatInfo& info : kFormats) {
    if (!MissingPartsOf(info.format).empty()) continue;
    std::string extension(info.extension);
    // Pads to a common column: ".mp4" gets two spaces and ".webm" one. An extension longer than
    // six characters would be cut.
    extension.resize(6, ' ');
    lines += "  " + extension + std::string(info.summary) + "\n";
  }
  return lines.empty() ? "  (none: the installed libraries have none of the encoders)\n" : lines;
}

VideoFormatChoice ChooseVideoFormat(std::string_view path) {
  // Asked before the name is looked at, so that a module that cannot load is reported as such and
  // not as a part that one format lacks.
  if (const std::string& error = LoadedVideoModule().error; !error.empty()) {
    return {std::nullopt, "video output is not available: " + error};
  }
  const std::optional<VideoFormat> format = FormatForPath(path);
  if (!format) {
    return {std::nullopt, "cannot tell the kind of video from the name " + std::string(path) +
                              "; these can be written:\n" + AvailableVideoFormats()};
  }
  if (std::string missing = MissingPartsOf(*format); !missing.empty()) {
    return {std::nullopt, "cannot write " + std::string(InfoOf(*format).extension) +
                              " files: the installed libraries lack " + missing +
                              "; these can be written:\n" + AvailableVideoFormats()};
  }
  return {format, {}};
}

}  // namespace velm
