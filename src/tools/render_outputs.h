// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What `velm render` writes while it runs: frames, snapshots, and the progress line.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "authoring/media_files.h"
#include "player/headless_session.h"
#include "tools/cli_args.h"
#include "tools/frame_encoder.h"
#include "tools/video_output.h"

namespace velm {

struct RenderRequest {
  std::string file;
  SessionOptions session;
  std::vector<KeyHoldSpec> keys;
  std::vector<SnapshotSpec> snapshots;  // in order of time
  std::string framesDir;
  std::string wavFile;
  std::string stateFile;
  std::string pagesDir;
  std::string traceFile;
  VideoRequest video;
  bool screenGiven = false;
  bool quiet = false;
  uint32_t timeoutSeconds = 0;  // a wall-clock limit (--timeout); 0 for none
  // Threads that encode the frames; 0: one for each core the process may run on.
  unsigned frameThreads = 0;

  // Whether an output reads the window's picture (frames, snapshots, video); without one
  // the render does not draw it.
  bool HasPictureOutput() const {
    return !framesDir.empty() || !snapshots.empty() || !video.path.empty();
  }
};

// Writes frames, snapshots and the WAV file while the render runs, and shows progress. The
// first output that fails stops the render; error() says what failed. Every file goes to a
// temporary beside its path; Commit() puts them all in place, or none when an output failed
// (the destructor removes the temporaries of a render that does not commit).
// A snapshot path named several times holds the last of them, so only that one is encoded;
// past the wall-clock limit no further snapshot is taken.
class RenderOutputs : public RenderObserver {
 public:
  RenderOutputs(const RenderRequest& request, bool showProgress);

  // Opens the WAV file and the video, when asked for; false (with error()) when one cannot
  // be opened. `surface`: the window's client area.
  bool Start(const Surface& surface);

  void AfterReset(const Surface& surface) override;
  void BeforeCall(uint32_t ms, const Surface& surface) override;
  void AfterCall(uint32_t ms, const Surface& surface, bool touched) override;
  void AudioPlayed(std::span<const uint8_t> samples) override;
  // False after an output failed, or once the wall-clock limit has passed.
  bool KeepGoing() const override { return error_.empty() && !TimedOut(); }
  // Whether the render stopped because the wall-clock limit (--timeout) passed.
  bool timedOut() const { return timedOut_; }

  // After the render: the snapshots of times at or after its last call; completes the WAV.
  // `lastMs`: the virtual millisecond of the last call, for the progress line's last word.
  void Finish(const Surface& surface, uint32_t lastMs);

  // Writes a file of the render's outputs (refusing the scenario's own file).
  std::string WriteFile(const std::string& path, std::span<const uint8_t> bytes);
  // Puts every output in place; returns error() (also when an earlier output failed).
  std::string Commit();

  const std::string& error() const { return error_; }
  // Keeps the first error of those reported.
  void Keep(std::string error);
  int framesWritten() const { return framesWritten_; }
  // The files written so far that Commit() will put in place.
  std::size_t filesPending() const { return pending_.size(); }

 private:
  bool TimedOut() const;
  // Takes the next snapshot while one is due before `ms` (all with none) and the render may
  // go on.
  void TakeSnapshotsDueBefore(std::optional<uint32_t> ms, const Surface& surface);
  void TakeSnapshot(const Surface& surface);
  void AddFrame(uint32_t ms, const Surface& surface);
  void WriteFrame(const std::string& path, const std::vector<uint8_t>& png,
                  const std::string& error);
  bool WavToStandardOutput() const { return request_.wavFile == "-"; }
  std::string WritePng(const std::string& path, const Surface& surface, bool fast);
  void ShowProgress(uint32_t ms, bool always = false);

  const RenderRequest& request_;
  const bool showProgress_;
  FrameEncoder::Pixels lastFrame_;
  std::unique_ptr<FrameEncoder> frames_;
  std::size_t nextSnapshot_ = 0;
  std::vector<bool> snapshotSurvives_;  // by index: no later snapshot names the same path
  int framesWritten_ = 0;
  PendingOutputs pending_;
  WavStream wav_;  // after pending_: a WAV given up without Close is removed first
  std::vector<uint8_t> heldSamples_;  // for a WAV on standard output
  VideoOutput video_;                 // after pending_, for the same reason
  std::string error_;
  bool progressShown_ = false;
  std::chrono::steady_clock::time_point deadline_;
  mutable bool timedOut_ = false;
  std::chrono::steady_clock::time_point lastProgress_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace velm
