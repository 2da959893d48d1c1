// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/video_recorder.h"

#include <algorithm>
#include <atomic>

#include "authoring/png_files.h"
#include "io/file_io.h"
#include "media/video_encoder.h"
#include "media/video_format.h"

namespace velm {
namespace {

// About five seconds of changing pictures may wait for the encoder; beyond that a picture
// is left out rather than the player kept waiting or memory filled.
constexpr std::size_t kMostQueuedPictures = 300;
// Sound that arrives this far behind the clock (a paused or silent output) is preceded by
// silence, so that sound and pictures stay together.
constexpr uint32_t kSoundSlackMs = 100;

}  // namespace

// One entry of the worker's queue. `ms` counts from Start; `pixels` is filled only for a picture,
// `samples` only for sound, and kFinish carries just the end time.
struct VideoRecorder::Job {
  enum class Kind { kPicture, kSound, kFinish } kind = Kind::kPicture;
  uint32_t ms = 0;
  std::vector<uint32_t> pixels;
  std::vector<uint8_t> samples;
};

// Everything one recording needs on its thread. `mutex` guards `jobs` and `queuedPictures`; the
// file, encoder, `soundWritten` and `error` are touched by the worker thread alone once it runs.
struct VideoRecorder::Worker {
  OutputFile file;
  std::unique_ptr<VideoEncoder> encoder;
  uint32_t soundRate = 0;
  uint64_t soundWritten = 0;
  std::string error;
  Done done;

  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Job> jobs;
  std::size_t queuedPictures = 0;
  // Atomic because droppedPictures() reads it without taking the mutex.
  std::atomic<uint64_t> dropped{0};
  std::thread thread;

  void Run() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [this] { return !jobs.empty(); });
        job = std::move(jobs.front());
        jobs.pop_front();
        // The count falls when a picture is taken, so the one being encoded leaves its place in
        // the queue free.
        if (job.kind == Job::Kind::kPicture) --queuedPictures;
      }
      if (job.kind == Job::Kind::kFinish) {
        Complete(job.ms);
        return;
      }
      // After a failure the jobs are still taken and thrown away, so the queue stays short until
      // kFinish arrives and reports the error.
      if (!error.empty()) continue;
      if (job.kind == Job::Kind::kPicture) {
        Keep(encoder->ShowFrom(job.ms, job.pixels));
      } else {
        SilenceUpTo(job.ms, job.samples.size());
        Keep(encoder->AddSound(job.samples));
        soundWritten += job.samples.size();
      }
    }
  }

  // Silence for a gap in the sound, so that `coming` more samples end at `ms`.
  void SilenceUpTo(uint32_t ms, std::size_t coming) {
    // At 22050 samples per second, a block of 1000 arriving at 2000 ms with 20000 written has
    // 44100 due; 20000 + 1000 + 2205 is less, so 23100 samples of silence go first and the block
    // ends at exactly 44100.
    const uint64_t due = uint64_t{ms} * soundRate / 1000;
    const uint64_t slack = uint64_t{kSoundSlackMs} * soundRate / 1000;
    if (soundWritten + coming + slack >= due) return;
    // The check above keeps this subtraction from wrapping below zero; 128 is the middle level of
    // unsigned 8-bit sound.
    const std::vector<uint8_t> silence(due - coming - soundWritten, 128);
    Keep(encoder->AddSound(silence));
    soundWritten += silence.size();
  }

  // Runs on the worker thread, and so does `done`: it must not call Start or destroy the recorder,
  // since both join this thread.
  void Complete(uint32_t endMs) {
    if (error.empty()) SilenceUpTo(endMs, 0);
    if (error.empty()) Keep(encoder->Finish(endMs));
    encoder.reset();
    if (error.empty()) {
      Keep(file.Commit());
    } else {
      file.Abandon();
    }
    if (done) done(error.empty() ? error : "cannot write " + file.path() + ": " + error);
  }

  // The first error stays; later ones are usually its consequences.
  void Keep(std::string e) {
    if (error.empty()) error = std::move(e);
  }
};

VideoRecorder::VideoRecorder() = default;

VideoRecorder::~VideoRecorder() {
  Stop();
  // The thread uses the Worker through a plain pointer, so it has to end before `worker_` is
  // destroyed.
  if (worker_ && worker_->thread.joinable()) worker_->thread.join();
}

std::string VideoRecorder::Start(const std::string& path, int32_t width, int32_t height,
                                 uint32_t soundRate, Done done, Shape shape) {
  if (recording_) return "a recording is already running";
  // Replacing `worker_` below destroys the old Worker, and destroying a thread that is still
  // joinable ends the program. This can wait while the last file is completed.
  if (worker_ && worker_->thread.joinable()) worker_->thread.join();  // the last one's end
  const VideoFormatChoice choice = ChooseVideoFormat(path);
  if (!choice.format) return choice.error;

  auto worker = std::make_unique<Worker>();
  if (std::string error = worker->file.Open(path); !error.empty()) return error;
  VideoSettings settings;
  settings.format = *choice.format;
  settings.width = width;
  settings.height = height;
  settings.scale = std::clamp(shape.scale, 1, kMaxVideoScale);
  settings.aspect = shape.aspect;
  settings.fps = settings.format == VideoFormat::kGif ? kGifMaxFps : 60;
  settings.soundRate = soundRate;
  // As velm render writes them: the kind's codec, changed frames only; the scale is the one
  // asked for ("as shown" or native), not the kind's default.
  settings.framePng = MakeFramePngWriter;
  std::string error;
  worker->encoder = VideoEncoder::Open(worker->file.fd(), settings, error);
  if (!worker->encoder) return "cannot write " + path + ": " + error;
  worker->soundRate = soundRate;
  worker->done = std::move(done);

  width_ = width;
  height_ = height;
  // An empty picture differs from any real one, so the first is queued even if it equals the last
  // of the previous recording.
  lastPicture_.clear();
  start_ = std::chrono::steady_clock::now();
  worker_ = std::move(worker);
  worker_->thread = std::thread([w = worker_.get()] { w->Run(); });
  // Set last: the sound thread tests this flag before it uses `worker_` and `start_`.
  recording_ = true;
  return {};
}

uint32_t VideoRecorder::elapsedMs() const {
  if (!recording_) return 0;
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - start_)
                                   .count());
}

void VideoRecorder::Push(Job job) {
  {
    std::lock_guard lock(worker_->mutex);
    // Only pictures are limited; sound and the finish job are always queued.
    if (job.kind == Job::Kind::kPicture) {
      if (worker_->queuedPictures >= kMostQueuedPictures) {
        ++worker_->dropped;
        return;
      }
      ++worker_->queuedPictures;
    }
    worker_->jobs.push_back(std::move(job));
  }
  worker_->wake.notify_one();
}

void VideoRecorder::Picture(const Surface& surface) {
  if (!recording_ || !SizeMatches(surface)) return;
  if (surface.pixels() == lastPicture_) return;
  lastPicture_ = surface.pixels();
  lastPictureMs_ = elapsedMs();
  ++picturesTaken_;
  // The queue gets its own copy, as `lastPicture_` stays for the next comparison.
  Push({Job::Kind::kPicture, lastPictureMs_, lastPicture_, {}});
}

void VideoRecorder::Sound(std::span<const uint8_t> samples) {
  if (!recording_ || samples.empty()) return;
  // The arrival time is taken as the end of the block, as SilenceUpTo expects.
  Push({Job::Kind::kSound, elapsedMs(), {}, {samples.begin(), samples.end()}});
}

void VideoRecorder::Stop() {
  if (!recording_) return;
  // Read before the flag is cleared, because elapsedMs() gives 0 when nothing is recording.
  const uint32_t end = elapsedMs();
  recording_ = false;
  Push({Job::Kind::kFinish, end, {}, {}});
}

// The worker outlives Stop, so the count stays readable until the next successful Start.
uint64_t VideoRecorder::droppedPictures() const { return worker_ ? worker_->dropped.load() : 0; }

}  // namespace velm
