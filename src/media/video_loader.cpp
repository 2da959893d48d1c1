// SPDX-License-Identifier: GPL-3.0-or-later
// Loads the video module on first use. Its place is fixed relative to the executable (no
// variable of the environment can point elsewhere), so a program that writes no video never
// maps FFmpeg's libraries.
#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <system_error>

#include "media/video_module.h"

#ifndef VELM_VIDEO_MODULE_DIR
#error "VELM_VIDEO_MODULE_DIR: the module's folder relative to the executable's"
#endif

namespace velm {
namespace {

std::filesystem::path ExecutableFolder(std::string& error) {
  std::error_code code;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", code);
  if (code) {
    error = "cannot find the program's own folder: " + code.message();
    return {};
  }
  return self.parent_path();
}

VideoModule Load() {
  VideoModule module;
  const std::filesystem::path folder = ExecutableFolder(module.error);
  if (!module.error.empty()) return module;
  const std::filesystem::path file = folder / VELM_VIDEO_MODULE_DIR / "libvelm_video.so";
  // Never unloaded: encoders made by it may live until the program ends.
  void* handle = ::dlopen(file.lexically_normal().c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    module.error = why != nullptr ? why : "cannot load " + file.string();
    return module;
  }
  module.openEncoder =
      reinterpret_cast<VelmVideoOpenEncoderFn>(::dlsym(handle, kVideoOpenEncoderSymbol));
  module.missingParts =
      reinterpret_cast<VelmVideoMissingPartsFn>(::dlsym(handle, kVideoMissingPartsSymbol));
  if (module.openEncoder == nullptr || module.missingParts == nullptr) {
    module = VideoModule{};
    module.error = file.string() + " lacks its entry points";
  }
  return module;
}

}  // namespace

const VideoModule& LoadedVideoModule() {
  static const VideoModule module = Load();
  return module;
}

std::unique_ptr<VideoEncoder> VideoEncoder::Open(int fd, const VideoSettings& settings,
                                                 std::string& error) {
  const VideoModule& module = LoadedVideoModule();
  if (!module.error.empty()) {
    error = "video output is not available: " + module.error;
    return nullptr;
  }
  return std::unique_ptr<VideoEncoder>(module.openEncoder(fd, &settings, &error));
}

}  // namespace velm
