// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/frame_encoder.h"

#include <sched.h>

#include <algorithm>
#include <span>

#include "authoring/media_files.h"

namespace velm {

// Encodes the frames of a render as PNG on a pool of threads, while the caller's thread passes
// them on in order. Add queues a frame and then calls HandBack, which gives the finished frames at
// the front of frames_ to the writer; Finish does the same until the queue is empty. Work marks a
// frame as taken, encodes it without the lock and marks it done. The queue and those flags are
// shared under mutex_.
unsigned UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
  }
  return std::max(std::thread::hardware_concurrency(), 1u);
}

FrameEncoder::FrameEncoder(unsigned threads, int32_t width, int32_t height, Writer writer)
    : width_(width),
      height_(height),
      writer_(std::move(writer)),
      inFlight_(std::size_t{threads} * 2) {
  // An empty workers_ is what Add and Finish test to choose the path without threads.
  if (threads < 2) return;
  for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
}

FrameEncoder::~FrameEncoder() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  workReady_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void FrameEncoder::Encode(Frame& frame, FramePngEncoder& encoder) const {
  frame.error = encoder.Encode(*frame.pixels, width_, height_, frame.png);
  frame.pixels.reset();  // the memory goes as soon as it can
}

void FrameEncoder::Add(std::string path, Pixels pixels) {
  auto frame = std::make_unique<Frame>();
  frame->path = std::move(path);
  frame->pixels = std::move(pixels);
  if (workers_.empty()) {
    Encode(*frame, ownEncoder_);
    writer_(frame->path, frame->png, frame->error);
    return;
  }
  {
    std::unique_lock lock(mutex_);
    // A done front also lets the caller in: the HandBack below frees that slot at once, so a
    // single caller exceeds inFlight_ by one at most.
    frameDone_.wait(lock, [this] { return frames_.size() < inFlight_ || frames_.front()->done; });
    frames_.push_back(std::move(frame));
  }
  workReady_.notify_one();
  HandBack(false);
}

void FrameEncoder::Finish() {
  if (!workers_.empty()) HandBack(true);
}

void FrameEncoder::HandBack(bool all) {
  for (;;) {
    std::unique_ptr<Frame> frame;
    {
      std::unique_lock lock(mutex_);
      if (all) frameDone_.wait(lock, [this] { return frames_.empty() || frames_.front()->done; });
      if (frames_.empty() || !frames_.front()->done) return;
      frame = std::move(frames_.front());
      frames_.pop_front();
    }
    frameDone_.notify_all();
    // The writer runs outside the lock, so slow output does not hold up the workers.
    writer_(frame->path, frame->png, frame->error);
  }
}

void FrameEncoder::Work() {
  FramePngEncoder encoder;
  for (;;) {
    Frame* frame = nullptr;
    {
      std::unique_lock lock(mutex_);
      workReady_.wait(lock, [&] {
        if (stopping_) return true;
        for (auto& f : frames_) {
          if (!f->taken) return true;
        }
        return false;
      });
      if (stopping_) return;
      for (auto& f : frames_) {
        if (!f->taken) {
          // The raw pointer stays valid without the lock, since HandBack removes done frames only.
          frame = f.get();
          break;
        }
      }
      frame->taken = true;
    }
    Encode(*frame, encoder);
    {
      std::lock_guard lock(mutex_);
      frame->done = true;
    }
    frameDone_.notify_all();
  }
}

}  // namespace velm
