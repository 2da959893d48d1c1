// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Recording what the player shows and plays into a video file. The player hands over the
// window surface after every change and the sound output its played bytes; both are
// timestamped on arrival and encoded on a worker thread, so that playback never waits for
// the encoder.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "graphics/surface.h"

namespace velm {

// How a video shows the surface: magnified by a whole number, with or without the 4:3 rows, by
// the rule of the headless render's videos.
struct RecordingShape {
  int scale = 1;
  bool aspect = false;
};

class VideoRecorder {
 public:
  // Called on the worker thread when a recording's file is complete (empty) or failed.
  using Done = std::function<void(const std::string& error)>;

  VideoRecorder();
  // Completes a recording that still runs and waits for the worker.
  ~VideoRecorder();
  VideoRecorder(const VideoRecorder&) = delete;
  VideoRecorder& operator=(const VideoRecorder&) = delete;

  using Shape = RecordingShape;

  // Starts recording a surface of width x height into `path`, of the kind its extension
  // names; the sound comes at `soundRate` samples per second. Empty, or what went wrong
  // (nothing is left on disk then).
  std::string Start(const std::string& path, int32_t width, int32_t height, uint32_t soundRate,
                    Done done, Shape shape = {});
  bool recording() const { return recording_; }
  // Milliseconds since Start.
  uint32_t elapsedMs() const;

  // Whether the surface has the size the recording began with.
  bool SizeMatches(const Surface& surface) const {
    return surface.width() == width_ && surface.height() == height_;
  }
  // The surface as the window shows it now; a copy is queued when it changed. UI thread.
  void Picture(const Surface& surface);
  // The time (ms since Start) of the last picture that was queued, and how many were.
  uint32_t lastPictureMs() const { return lastPictureMs_; }
  uint64_t picturesTaken() const { return picturesTaken_; }
  // Bytes the sound output played, unsigned 8-bit mono; from any thread.
  void Sound(std::span<const uint8_t> samples);
  // Ends the recording at this moment; the worker completes the file and calls `done`.
  void Stop();

  // Pictures not recorded because the encoder was too far behind.
  uint64_t droppedPictures() const;

 private:
  struct Job;
  struct Worker;

  void Push(Job job);

  std::atomic<bool> recording_{false};  // read by the sound output's thread too
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::vector<uint32_t> lastPicture_;
  uint32_t lastPictureMs_ = 0;
  uint64_t picturesTaken_ = 0;
  std::unique_ptr<Worker> worker_;
};

}  // namespace velm
