// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/video_output.h"

#include <algorithm>

#include "authoring/png_files.h"
#include "tools/frame_encoder.h"

namespace velm {

// Carries a video from opening its file, through pictures and sound, to handing the completed file
// to the pending outputs. The error strings are empty on success. A set encoder_ marks the output
// as open: before Open, after a failure and after Finish, the calls Picture, Sound and Finish do
// nothing and return an empty string, so an error is reported once and the caller must act on it
// then.
std::string VideoOutput::Open(const VideoRequest& request, int32_t width, int32_t height) {
  path_ = request.path;
  if (std::string error = file_.Open(path_); !error.empty()) return error;
  VideoSettings settings;
  settings.format = request.format;
  settings.width = width;
  settings.height = height;
  settings.scale = request.scale;
  settings.aspect = request.aspect;
  settings.fps = request.fps;
  settings.threads =
      request.threads > 0 ? request.threads : static_cast<int>(std::min(UsableCores(), 64u));
  settings.constantRate = request.constantRate;
  settings.codec = request.codec;
  settings.framePng = MakeFramePngWriter;
  std::string error;
  encoder_ = VideoEncoder::Open(file_.fd(), settings, error);
  return encoder_ ? std::string() : Failed(error);
}

std::string VideoOutput::Failed(const std::string& error) {
  // The encoder was given the file's descriptor, so it goes before the file is abandoned.
  encoder_.reset();
  file_.Abandon();
  return "cannot write " + path_ + ": " + error;
}

std::string VideoOutput::Picture(uint32_t ms, const Surface& surface) {
  if (!encoder_) return {};
  std::string error = encoder_->ShowFrom(ms, surface.pixels());
  return error.empty() ? error : Failed(error);
}

std::string VideoOutput::Sound(std::span<const uint8_t> samples) {
  if (!encoder_) return {};
  std::string error = encoder_->AddSound(samples);
  return error.empty() ? error : Failed(error);
}

std::string VideoOutput::Finish(uint32_t endMs, PendingOutputs& pending) {
  if (!encoder_) return {};
  if (std::string error = encoder_->Finish(endMs); !error.empty()) return Failed(error);
  // The count is saved before the encoder goes, so framesWritten() still answers afterwards.
  framesDone_ = encoder_->framesWritten();
  encoder_.reset();
  return pending.Add(std::move(file_));
}

}  // namespace velm
