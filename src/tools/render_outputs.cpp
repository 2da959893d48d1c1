// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/render_outputs.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string_view>
#include <unordered_set>

#include "player/snapshot_rule.h"
#include "tools/command_support.h"

namespace velm {

namespace {

// For each snapshot, whether it is the last one to name its path: the file keeps that one.
std::vector<bool> LastForItsPath(const std::vector<SnapshotSpec>& snapshots) {
  std::vector<bool> last(snapshots.size(), false);
  std::unordered_set<std::string_view> named;
  for (std::size_t i = snapshots.size(); i-- > 0;) {
    last[i] = named.insert(snapshots[i].path).second;
  }
  return last;
}

}  // namespace

RenderOutputs::RenderOutputs(const RenderRequest& request, bool showProgress)
    : request_(request),
      showProgress_(showProgress),
      snapshotSurvives_(LastForItsPath(request.snapshots)) {}

bool RenderOutputs::Start(const Surface& surface) {
  deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(request_.timeoutSeconds);
  if (!request_.wavFile.empty() && !WavToStandardOutput()) {
    // The device plays at most the rate times the time limit; a second more for the last call.
    const uint64_t mostSamples = (uint64_t{request_.session.limitMs} + 1000) * kFixedRate / 1000;
    Keep(wav_.Open(request_.wavFile, kFixedRate, mostSamples));
  }
  if (error_.empty() && !request_.video.path.empty()) {
    if (std::string error = RefuseInputAsOutput(request_.video.path, request_.file);
        !error.empty()) {
      Keep(error);
    } else {
      Keep(video_.Open(request_.video, surface.width(), surface.height()));
    }
  }
  return error_.empty();
}

void RenderOutputs::AudioPlayed(std::span<const uint8_t> samples) {
  if (error_.empty()) Keep(video_.Sound(samples));
  if (request_.wavFile.empty()) return;
  if (WavToStandardOutput()) {
    // A pipe cannot take the header's sizes afterwards: the file is written whole at the end.
    heldSamples_.insert(heldSamples_.end(), samples.begin(), samples.end());
  } else if (error_.empty()) {
    Keep(wav_.Append(samples));
  }
}

void RenderOutputs::AfterReset(const Surface& surface) {
  lastFrame_ = std::make_shared<const std::vector<uint32_t>>(surface.pixels());
  Keep(video_.Picture(0, surface));
}

void RenderOutputs::BeforeCall(uint32_t ms, const Surface& surface) {
  // The surface still stands as after the last call before `ms`.
  TakeSnapshotsDueBefore(ms, surface);
}

void RenderOutputs::TakeSnapshotsDueBefore(std::optional<uint32_t> ms, const Surface& surface) {
  // The clock is read only while a snapshot is due: a render that ended in time has not timed
  // out while its last outputs were written.
  while (nextSnapshot_ < request_.snapshots.size() &&
         (!ms || SnapshotDueBefore(request_.snapshots[nextSnapshot_].ms, *ms)) && KeepGoing()) {
    TakeSnapshot(surface);
  }
}

void RenderOutputs::AfterCall(uint32_t ms, const Surface& surface, bool touched) {
  if (touched && error_.empty()) Keep(video_.Picture(ms, surface));
  // A call that neither presented nor painted left the surface as it was.
  if (!request_.framesDir.empty() && touched && surface.pixels() != *lastFrame_) {
    AddFrame(ms, surface);
  }
  if (showProgress_) ShowProgress(ms);
}

// The frame goes to the encoder, which hands it back (to WriteFrame) in the order of the
// frames, on one thread or several.
void RenderOutputs::AddFrame(uint32_t ms, const Surface& surface) {
  lastFrame_ = std::make_shared<const std::vector<uint32_t>>(surface.pixels());
  if (!frames_) {
    const unsigned threads =
        request_.frameThreads != 0 ? request_.frameThreads : std::min(UsableCores(), 16u);
    frames_ = std::make_unique<FrameEncoder>(
        threads, surface.width(), surface.height(),
        [this](const std::string& path, const std::vector<uint8_t>& png, const std::string& error) {
          WriteFrame(path, png, error);
        });
  }
  frames_->Add(request_.framesDir + "/" + NumberedName("", ms, 8, ".png"), lastFrame_);
}

void RenderOutputs::WriteFrame(const std::string& path, const std::vector<uint8_t>& png,
                               const std::string& error) {
  // After the first failure the frames still in the encoder are dropped.
  if (!error_.empty()) return;
  if (!error.empty()) {
    Keep("cannot write " + path + ": " + error);
    return;
  }
  Keep(WriteFile(path, png));
  ++framesWritten_;
}

void RenderOutputs::Finish(const Surface& surface, uint32_t lastMs) {
  if (frames_) frames_->Finish();
  TakeSnapshotsDueBefore(std::nullopt, surface);
  Keep(wav_.CloseInto(pending_));
  if (error_.empty()) Keep(video_.Finish(lastMs, pending_));
  if (WavToStandardOutput() && error_.empty()) {
    const std::vector<uint8_t> wav = U8MonoWavBytes(heldSamples_, kFixedRate);
    std::cout.write(reinterpret_cast<const char*>(wav.data()),
                    static_cast<std::streamsize>(wav.size()));
    std::cout.flush();
    if (!std::cout) Keep("cannot write the WAV to standard output");
  }
  if (showProgress_) {
    ShowProgress(lastMs, /*always=*/true);
    std::cerr << '\n';
  }
}

bool RenderOutputs::TimedOut() const {
  if (!timedOut_ && request_.timeoutSeconds > 0 && std::chrono::steady_clock::now() >= deadline_) {
    timedOut_ = true;
  }
  return timedOut_;
}

void RenderOutputs::Keep(std::string error) {
  if (error_.empty()) error_ = std::move(error);
}

void RenderOutputs::TakeSnapshot(const Surface& surface) {
  if (snapshotSurvives_[nextSnapshot_]) {
    Keep(WritePng(request_.snapshots[nextSnapshot_].path, surface, /*fast=*/false));
  }
  ++nextSnapshot_;
}

std::string RenderOutputs::WriteFile(const std::string& path, std::span<const uint8_t> bytes) {
  if (std::string error = RefuseInputAsOutput(path, request_.file); !error.empty()) return error;
  return pending_.Write(path, bytes);
}

std::string RenderOutputs::WritePng(const std::string& path, const Surface& surface, bool fast) {
  std::vector<uint8_t> png;
  if (std::string error = EncodeSurfacePng(surface, fast, png); !error.empty()) {
    return "cannot write " + path + ": " + error;
  }
  return WriteFile(path, png);
}

std::string RenderOutputs::Commit() {
  if (!error_.empty()) {
    pending_.AbandonAll();
    return error_;
  }
  Keep(pending_.CommitAll());
  return error_;
}

void RenderOutputs::ShowProgress(uint32_t ms, bool always) {
  const auto now = std::chrono::steady_clock::now();
  if (!always && progressShown_ && now - lastProgress_ < std::chrono::milliseconds(100)) return;
  lastProgress_ = now;
  progressShown_ = true;
  char line[160];
  const int length = std::snprintf(line, sizeof line, "\rvelm render: %u.%03u s of at most %u s",
                                   ms / 1000, ms % 1000, request_.session.limitMs / 1000);
  if (!request_.video.path.empty() && length > 0 &&
      static_cast<std::size_t>(length) < sizeof line) {
    const double seconds = std::chrono::duration<double>(now - started_).count();
    std::snprintf(line + length, sizeof line - static_cast<std::size_t>(length),
                  ", %llu video frames, %.1fx real time",
                  static_cast<unsigned long long>(video_.framesWritten()),
                  seconds > 0 ? ms / 1000.0 / seconds : 0.0);
  }
  std::cerr << line << std::flush;
}

}  // namespace velm
