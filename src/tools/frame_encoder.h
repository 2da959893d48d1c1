// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The PNG frames of a render, encoded on worker threads and handed back in the order they came.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "authoring/png_files.h"

namespace velm {

// The cores this process may run on (its CPU affinity), at least 1.
unsigned UsableCores();

class FrameEncoder {
 public:
  using Pixels = std::shared_ptr<const std::vector<uint32_t>>;
  // Takes each finished frame in order: its path and PNG bytes, or the encoder's error.
  using Writer = std::function<void(const std::string& path, const std::vector<uint8_t>& png,
                                    const std::string& error)>;

  // `threads` workers; with fewer than 2 every frame is encoded at once in the caller's thread.
  FrameEncoder(unsigned threads, int32_t width, int32_t height, Writer writer);
  // Drops the frames not yet handed back and waits for the workers.
  ~FrameEncoder();
  FrameEncoder(const FrameEncoder&) = delete;
  FrameEncoder& operator=(const FrameEncoder&) = delete;

  // Queues a frame (waiting while a few per worker are in flight) and hands back those that
  // are done, in order.
  void Add(std::string path, Pixels pixels);
  // Waits for every queued frame and hands them back.
  void Finish();

 private:
  struct Frame {
    std::string path;
    Pixels pixels;
    std::vector<uint8_t> png;
    std::string error;
    bool taken = false;  // a worker encodes it
    bool done = false;
  };

  void Work();
  void Encode(Frame& frame, FramePngEncoder& encoder) const;
  // Hands back the done frames at the front; with `all`, waits until none is left.
  void HandBack(bool all);

  const int32_t width_;
  const int32_t height_;
  const Writer writer_;
  const std::size_t inFlight_;
  std::mutex mutex_;
  std::condition_variable workReady_;
  std::condition_variable frameDone_;
  std::deque<std::unique_ptr<Frame>> frames_;  // in order; the front is the next to hand back
  bool stopping_ = false;
  FramePngEncoder ownEncoder_;  // without workers
  std::vector<std::thread> workers_;
};

}  // namespace velm
