// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/video_format.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "media/video_module.h"

namespace velm {
namespace {

constexpr std::array<VideoFormatInfo, 4> kFormats = {{
    {VideoFormat::kMp4, ".mp4", "mp4", "libx264", "aac", "H.264 + AAC 48 kHz"},
    {VideoFormat::kWebM, ".webm", "webm", "libvpx-vp9", "libopus", "VP9 + Opus 48 kHz"},
    {VideoFormat::kMkv, ".mkv", "matroska", "ffv1", "flac",
     "lossless: FFV1 RGB + FLAC at the scenario's rate"},
    {VideoFormat::kGif, ".gif", "gif", "gif", "", "animated GIF, exact colours, no sound"},
}};

bool EndsWithNoCase(std::string_view text, std::string_view end) {
  if (text.size() < end.size()) return false;
  return std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
                    [](char a, char b) {
                      return std::tolower(static_cast<unsigned char>(a)) ==
                             std::tolower(static_cast<unsigned char>(b));
                    });
}

}  // namespace

const VideoFormatInfo& InfoOf(VideoFormat format) {
  return kFormats[static_cast<std::size_t>(format)];
}

std::optional<VideoFormat> FormatForPath(std::string_view path) {
  for (const VideoFormatInfo& info : kFormats) {
    if (EndsWithNoCase(path, info.extension)) return info.format;
  }
  return std::nullopt;
}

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
    extension.resize(6, ' ');
    lines += "  " + extension + std::string(info.summary) + "\n";
  }
  return lines.empty() ? "  (none: the installed libraries have none of the encoders)\n" : lines;
}

VideoFormatChoice ChooseVideoFormat(std::string_view path) {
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
