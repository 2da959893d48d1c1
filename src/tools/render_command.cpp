// SPDX-License-Identifier: GPL-3.0-or-later
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>

#include "media/frame_layout.h"
#include "media/video_format.h"
#include "player/json_text.h"
#include "player/state_record.h"
#include "tools/command_support.h"
#include "tools/commands.h"
#include "tools/render_outputs.h"
#include "tools/script_tracer.h"

namespace velm {
namespace {

// Carries out `velm render`: turns the command line into a RenderRequest, plays the scenario on a
// virtual clock and puts the results in place. The option handlers mostly store values;
// CheckRequest judges their combinations afterwards, because options may come in any order. Render
// then checks the output paths, loads the scenario, opens the outputs and runs the session with
// RenderOutputs as its observer. RenderOutputs keeps the first error and holds files back until
// Commit, so the steps after the run have to come before it.
constexpr CommandText kRenderText{
    "render", "FILE|-",
    "Plays the scenario from its start to its end on a virtual clock, without a screen.\n"
    "Reset happens at virtual millisecond 0; Step call k at 10*k (one call per 10 ms tick),\n"
    "or with --fullscreen the first at 10 and each call that returned 1 followed 1 ms later.\n"
    "Exit status 0 when the script ended, 3 when the time limit came first. FILE '-' reads\n"
    "the scenario from standard input.\n",
    "Video files, by the extension of --video's FILE (H.264 and VP9 sizes are padded to even\n"
    "numbers with black at the right and bottom):\n"
    "  .mp4   H.264 (yuv420p, QP 18, preset ultrafast) + AAC 48 kHz, at --scale 2 by default,\n"
    "         its index first (for playing while it downloads), within H.264 level 5.1\n"
    "  .webm  VP9 + Opus 48 kHz, at --scale 2 by default\n"
    "  .mkv   lossless: PNG frames (--codec ffv1: FFV1 RGB) + FLAC at 15600 Hz, every pixel\n"
    "         and sample exact\n"
    "  .gif   animated GIF, exact colours, no sound, at most 50 frames per second\n"
    "A frame is written when its picture changes and lasts until the next (--cfr: every\n"
    "frame of the time grid).\n"
    "A progress line goes to standard error when it is a terminal (not with --quiet).\n"};

// An empty path would otherwise quietly mean "no output".
std::string PathValue(std::string_view option, std::string_view value) {
  if (value.empty()) throw UsageError(std::string(option) + " needs a path");
  return std::string(value);
}

// What the command line said of the video before its kind is known.
struct VideoWords {
  // Optional, because the default depends on the kind of video, which is known only once --video's
  // path has been read.
  std::optional<uint32_t> fps;
  std::optional<int> scale;
  bool shaped = false;  // --scale or --aspect given
  bool tuned = false;   // --cfr, --codec or --threads given
};

// Zero has to be refused: frame i stands at i*1000/N ms, which has no meaning for N = 0. The lower
// limit of a GIF waits for ChooseVideo, since --fps may come before --video.
uint32_t ParseFps(std::string_view text) {
  const uint32_t fps = ParseUnsigned(text, "--fps", kMaxVideoFps);
  if (fps == 0) throw UsageError("--fps must be 1 to " + std::to_string(kMaxVideoFps));
  return fps;
}

int ParseScale(std::string_view text) {
  const uint32_t scale = ParseUnsigned(text, "--scale", kMaxVideoScale);
  if (scale == 0) throw UsageError("--scale must be 1 to " + std::to_string(kMaxVideoScale));
  return static_cast<int>(scale);
}

// Zero is an error here, not a way to ask for the default; leaving the option out does that.
int ParseThreads(std::string_view text) {
  constexpr uint32_t kMaxThreads = 64;
  const uint32_t threads = ParseUnsigned(text, "--threads", kMaxThreads);
  if (threads == 0) throw UsageError("--threads must be 1 to " + std::to_string(kMaxThreads));
  return static_cast<int>(threads);
}

// The video's kind by its name, and its frame rate: the one given or the kind's default.
void ChooseVideo(VideoRequest& video, const VideoWords& words) {
  // Without a video these options would have no effect, so they are refused instead of being
  // ignored.
  if (video.path.empty()) {
    if (words.fps || words.shaped) {
      throw UsageError("--fps, --scale and --aspect shape the video; they need --video");
    }
    if (words.tuned) {
      throw UsageError("--cfr, --codec and --threads are for the video; they need --video");
    }
    return;
  }
  const VideoFormatChoice choice = ChooseVideoFormat(video.path);
  if (!choice.format) throw UsageError(choice.error);
  video.format = *choice.format;
  const bool gif = video.format == VideoFormat::kGif;
  // Only a rate that was given can be too high, as the default below is the GIF limit itself.
  if (gif && words.fps && *words.fps > kGifMaxFps) {
    throw UsageError("a GIF shows at most " + std::to_string(kGifMaxFps) + " frames per second");
  }
  // Without --fps, out.gif gets kGifMaxFps and out.mp4 gets 60; with --fps 25 both get 25.
  video.fps = words.fps.value_or(gif ? kGifMaxFps : 60);
  video.scale = words.scale.value_or(InfoOf(video.format).defaultScale);
  // Checked here and not in the option's handler, because the codecs to choose from depend on the
  // format just found.
  if (!HasCodec(video.format, video.codec)) {
    throw UsageError("--codec " + video.codec + ": a " +
                     std::string(InfoOf(video.format).extension) + " video is written with " +
                     CodecList(video.format));
  }
}

// A picture that decoders of the format's codec may refuse is refused here, naming the largest
// --scale that they all take.
void CheckPictureSize(const RenderRequest& request) {
  // Needs the format, scale and frame rate that ChooseVideo fills in, so it must run after it.
  const VideoRequest& video = request.video;
  if (video.path.empty()) return;
  const ClientSize area = ClientAreaFor(request.session);
  const FrameLayout layout = LayoutFor(area.width, area.height, video.scale, video.aspect, true);
  // An empty text means that the picture fits; otherwise the text says what was exceeded and goes
  // into the message.
  const std::string beyond =
      CheckPictureLimit(video.format, layout.width, layout.height, video.fps);
  if (beyond.empty()) return;
  // Worked out only for the message, with the same aspect and frame rate as asked for. Zero means
  // that not even the smallest scale fits.
  const int largest =
      LargestScaleWithin(video.format, area.width, area.height, video.aspect, video.fps);
  const std::string kind(InfoOf(video.format).extension);
  throw UsageError(
      "a " + kind + " picture of " + beyond +
      (largest > 0 ? "; the largest --scale for this " + kind + " is " + std::to_string(largest)
                   : "; no --scale makes this client area fit"));
}

// Zero is refused because a timeoutSeconds of 0 means "no limit" in the request: --timeout 0 would
// otherwise silently switch the limit off.
uint32_t ParseTimeout(std::string_view text) {
  const uint32_t seconds = ParseUnsigned(text, "--timeout", 4'000'000);
  if (seconds == 0) throw UsageError("--timeout must be at least 1 second");
  return seconds;
}

// With --timeout, which of the two limits ended a render that did not end by itself.
void ReportLimit(const RenderRequest& request, const RenderOutputs& outputs, uint32_t lastMs) {
  // Without --timeout only the virtual limit can have cut the render, so there is nothing to tell
  // apart.
  if (request.timeoutSeconds == 0) return;
  char line[160];
  // Reads the flag set during the render and not the clock, so time that passes after the run does
  // not change the answer.
  if (outputs.timedOut()) {
    // A lastMs of 12045 is shown as 12.045: 12045 / 1000 is 12, and %03u keeps the leading zero of
    // the remainder 45.
    std::snprintf(line, sizeof line,
                  "velm render: stopped by --timeout after %u s of real time, at virtual "
                  "second %u.%03u\n",
                  request.timeoutSeconds, lastMs / 1000, lastMs % 1000);
  } else {
    std::snprintf(line, sizeof line,
                  "velm render: stopped at the virtual time limit of %u.%03u s (--seconds)\n",
                  request.session.limitMs / 1000, request.session.limitMs % 1000);
  }
  std::cerr << line;
}

// The render's options, each filling its part of `r`.
std::vector<Option> RenderOptions(RenderRequest& r, VideoWords& w) {
  // The handlers hold references to `r` and `w`, so both must outlive the returned list. The
  // `true` after a handler marks the repeatable options, --key and --snapshot, whose handlers
  // append where the others overwrite.
  return {
      {"--seconds S", "time limit in virtual seconds (default 600)",
       [&r](auto v) { r.session.limitMs = ParseSecondsAsMs(v); }},
      {"--timeout SECONDS",
       "a limit in seconds of real (wall-clock) time as well; exit 3 when it\n"
       "comes first, with a message that says which limit ended the render",
       [&r](auto v) { r.timeoutSeconds = ParseTimeout(v); }},
      {"--fullscreen", "Multitask off: Step calls back to back, 1 ms apart",
       [&r](auto) { r.session.fullscreen = true; }},
      {"--screen WxH", "the client area in full-screen mode (default 640x400)",
       [&r](auto v) {
         r.session.screen = ParseSize(v);
         // The size alone does not show whether it was given or is the default; CheckRequest needs
         // to know, to refuse --screen without --fullscreen.
         r.screenGiven = true;
       }},
      {"--reduce", "the Reduce option: a 320x200 client area, picture at half size",
       [&r](auto) { r.session.reduce = true; }},
      {"--key NAME:FROM-TO",
       "hold key NAME (space, enter, escape) from virtual ms FROM up to,\n"
       "not including, TO; repeatable",
       [&r](auto v) { r.keys.push_back(ParseKeyHold(v)); }, true},
      {"--seed N", "seed of the random generator (default 1)",
       [&r](auto v) { r.session.seed = ParseUnsigned(v, "--seed", UINT32_MAX); }},
      {"--frames DIR",
       "a PNG of the client area after every call that changed it,\n"
       "named by the call's virtual millisecond (00000010.png)",
       [&r](auto v) { r.framesDir = PathValue("--frames", v); }},
      {"--snapshot MS:FILE",
       "a PNG of the client area after the last call at or before MS;\nrepeatable",
       [&r](auto v) { r.snapshots.push_back(ParseSnapshot(v)); }, true},
      {"--wav FILE|-", "what the wave device played, mono unsigned 8-bit at 15600 Hz",
       [&r](auto v) { r.wavFile = PathValue("--wav", v); }},
      {"--state FILE|-", "the engine's state at the end as JSON (- for standard output)",
       [&r](auto v) { r.stateFile = PathValue("--state", v); }},
      {"--dump-pages DIR", "the bytes of both pages at the end: page0.bin, page1.bin",
       [&r](auto v) { r.pagesDir = PathValue("--dump-pages", v); }},
      {"--trace FILE|-",
       "a line for every command carried out: virtual ms, offset, LINE:COLUMN,\n"
       "its text and what it changed; a line for every wait (repeats folded)",
       [&r](auto v) { r.traceFile = PathValue("--trace", v); }},
      {"--video FILE",
       "a video of the client area with the sound, of the kind that FILE's\n"
       "extension names (below); frame i shows the client area after the\n"
       "last call at or before virtual ms i*1000/N",
       [&r](auto v) { r.video.path = PathValue("--video", v); }},
      {"--fps N", "the video's frames per second N, 1 to 1000 (default 60; GIF 50)",
       [&w](auto v) { w.fps = ParseFps(v); }},
      {"--scale S",
       "the video's picture magnified S times, 1 to 8 (default 2 for .mp4\n"
       "and .webm, whose colour is kept for each 2 x 2 pixels; otherwise 1)",
       [&w](auto v) {
         w.scale = ParseScale(v);
         // Lets ChooseVideo refuse the option when there is no --video, even if the value given
         // equals the default.
         w.shaped = true;
       }},
      {"--aspect",
       "the video's pixels 1.2 times taller than wide, as on a 4:3 screen\n"
       "(rows repeated: 400 become 480)",
       [&r, &w](auto) {
         r.video.aspect = true;
         w.shaped = true;
       }},
      {"--cfr",
       "a constant frame rate: every frame of the video's time grid is written,\n"
       "also those that repeat the last (by default a picture is written when\n"
       "it changes and lasts until the next; a GIF holds its frames either way)",
       [&r, &w](auto) {
         r.video.constantRate = true;
         w.tuned = true;
       }},
      {"--threads N",
       "the video encoder's threads, 1 to 64 (default: one for each core that\n"
       "velm may run on; VP9 takes at most one for each 256 columns, a GIF one)",
       [&r, &w](auto v) {
         r.video.threads = ParseThreads(v);
         w.tuned = true;
       }},
      {"--codec NAME",
       "the video's codec where its kind has a choice: .mkv png (the default,\n"
       "PNG frames) or ffv1",
       [&r, &w](auto v) {
         // Stored as given; ChooseVideo compares it with the codecs of the video's kind.
         r.video.codec = std::string(v);
         w.tuned = true;
       }},
  };
}

// Runs after all options are read and throws UsageError before any output is touched. The order
// matters: ChooseVideo completes the video's settings, and CheckPictureSize reads them.
void CheckRequest(RenderRequest& request, const VideoWords& words, const Invocation& call) {
  request.file = SingleOperand(call, "FILE");
  if (request.screenGiven && !request.session.fullscreen) {
    throw UsageError("--screen sets the full-screen client area; it needs --fullscreen");
  }
  // "-" means standard output for --wav, --state and --trace only; here it would become a file or
  // folder of that name.
  RefuseDash("--frames", request.framesDir);
  RefuseDash("--dump-pages", request.pagesDir);
  RefuseDash("--video", request.video.path);
  ChooseVideo(request.video, words);
  CheckPictureSize(request);
  for (const SnapshotSpec& snapshot : request.snapshots) RefuseDash("--snapshot", snapshot.path);
  // Each comparison counts as 0 or 1, so `--wav - --trace -` gives 2 and is refused: the two
  // outputs would be mixed in one stream.
  const int toStandardOutput =
      (request.wavFile == "-") + (request.stateFile == "-") + (request.traceFile == "-");
  if (toStandardOutput > 1) {
    throw UsageError("only one of --wav, --state and --trace can go to standard output");
  }
  request.quiet = call.quiet;
  // A video carries the sound too, so the audio is recorded for it even without --wav.
  request.session.recordAudio = !request.wavFile.empty() || !request.video.path.empty();
  request.session.drawPicture = request.HasPictureOutput();
  // RenderOutputs walks the snapshots with a single index and needs them in order of time. The
  // sort is stable so that equal times keep the command line's order, which decides the one that a
  // repeated path ends up holding: 500:a.png 100:b.png 500:c.png becomes b, a, c.
  std::stable_sort(request.snapshots.begin(), request.snapshots.end(),
                   [](const SnapshotSpec& a, const SnapshotSpec& b) { return a.ms < b.ms; });
}

// The files named on the command line (not those in the folders).
std::vector<std::string> NamedOutputFiles(const RenderRequest& request) {
  // Leaves out "-", which names no file. Snapshot and video paths need no such test, since
  // CheckRequest has refused "-" for them.
  std::vector<std::string> files;
  for (const SnapshotSpec& snapshot : request.snapshots) files.push_back(snapshot.path);
  if (!request.wavFile.empty() && request.wavFile != "-") files.push_back(request.wavFile);
  if (!request.stateFile.empty() && request.stateFile != "-") files.push_back(request.stateFile);
  if (!request.traceFile.empty() && request.traceFile != "-") files.push_back(request.traceFile);
  if (!request.video.path.empty()) files.push_back(request.video.path);
  return files;
}

// Used both for the check before the render and for the writing after it, so the names checked are
// the names written.
std::string PagePath(const std::string& dir, std::size_t page) {
  return dir + "/page" + std::to_string(page) + ".bin";
}

// Checked before the render so that a long render does not end with its results lost, and so
// that no output replaces the scenario itself.
std::string PrepareOutputs(const RenderRequest& request, MadeDirectories& folders) {
  std::vector<std::string> files = NamedOutputFiles(request);
  for (const std::string& file : files) {
    if (std::string error = CheckOutput(file); !error.empty()) return error;
  }
  if (!request.pagesDir.empty()) {
    // Added after the CheckOutput loop, because their folder may not exist until Ensure makes it
    // below; they are only compared with the scenario file.
    for (std::size_t page = 0; page < 2; ++page) files.push_back(PagePath(request.pagesDir, page));
  }
  for (const std::string& file : files) {
    if (std::string error = RefuseInputAsOutput(file, request.file); !error.empty()) return error;
  }
  // The names of single frames are not known yet; RenderOutputs::WriteFile compares each with the
  // scenario when it is written.
  for (const std::string& dir : {request.framesDir, request.pagesDir}) {
    if (dir.empty()) continue;
    if (std::string error = folders.Ensure(dir); !error.empty()) return error;
  }
  return {};
}

std::string WritePages(const std::string& dir, const EngineFields& engine, RenderOutputs& outputs) {
  for (std::size_t i = 0; i < engine.pageBitmap.size(); ++i) {
    const std::string path = PagePath(dir, i);
    // A page without a bitmap is an error, not a file left out, so a successful render has written
    // every page.
    if (!engine.pageBitmap[i]) return "cannot write " + path + ": the page does not exist";
    if (std::string error = outputs.WriteFile(path, engine.pageBitmap[i]->bits()); !error.empty()) {
      return error;
    }
  }
  return {};
}

// Returns the error text, empty on success. A file waits for Commit like the other outputs, while
// standard output gets the text at once.
std::string WriteState(const std::string& target, HeadlessSession& session,
                       const RenderResult& result, RenderOutputs& outputs) {
  const std::string text = DumpJson(EngineState(session, result), 2) + "\n";
  if (target != "-") {
    return outputs.WriteFile(target, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  }
  // Flushed before the stream is tested, so that a failure to write the buffered text shows up in
  // the test.
  std::cout << text << std::flush;
  return std::cout ? std::string() : std::string("cannot write the state to standard output");
}

// The trace, written as the render goes: to standard output or through an output file.
class TraceOutput {
 public:
  std::string Open(const std::string& target) {
    toStandardOutput_ = target == "-";
    return toStandardOutput_ ? std::string() : file_.Open(target);
  }
  // Gathers lines into chunks of at least 64 KiB to avoid a write for each command. A failed write
  // is not reported here but by Finish.
  void Append(std::string_view line) {
    held_ += line;
    if (held_.size() >= kChunk) Write();
  }
  // Writes the rest; the file is put in place by Commit.
  std::string Finish() {
    // The last lines are usually less than a chunk, so they would be lost without this.
    Write();
    return error_;
  }
  // An earlier error is returned again and the file is not put in place; standard output has
  // nothing to put in place.
  std::string Commit() { return toStandardOutput_ || !error_.empty() ? error_ : file_.Commit(); }

 private:
  static constexpr std::size_t kChunk = 64 * 1024;
  void Write() {
    // Nothing is written after the first error, so error_ keeps its cause.
    if (held_.empty() || !error_.empty()) return;
    if (toStandardOutput_) {
      std::cout << held_;
      if (!std::cout) error_ = "cannot write the trace to standard output";
    } else {
      error_ = file_.Write(held_);
    }
    held_.clear();
  }

  OutputFile file_;
  bool toStandardOutput_ = false;
  std::string held_;
  std::string error_;
};

int Render(const RenderRequest& request) {
  // Folders made for the outputs go again when the render fails and leaves them empty.
  MadeDirectories folders;
  if (std::string error = PrepareOutputs(request, folders); !error.empty()) {
    std::cerr << "velm render: " << error << '\n';
    return kExitFailure;
  }

  HeadlessSession session(request.session);
  // The key holds are set before the run, in virtual milliseconds, so the same command line gives
  // the same input each time.
  for (const KeyHoldSpec& key : request.keys) session.host().Hold(key.key, key.from, key.to);
  if (!LoadOrReport(session, request.file)) return kExitLoadFailure;

  // The progress line rewrites itself with a carriage return, which suits only a terminal.
  // `outputs` keeps a reference to `request`, which must outlive it.
  RenderOutputs outputs(request, !request.quiet && ::isatty(STDERR_FILENO) == 1);
  // Comes after loading, because the video is opened with the size of the window's surface. The
  // --timeout clock starts here too, so loading the scenario does not count.
  if (!outputs.Start(session.window().surface())) {
    std::cerr << "velm render: " << outputs.error() << '\n';
    return kExitFailure;
  }
  // Declared before the tracer, whose callback refers to it, so that the tracer is destroyed
  // first.
  TraceOutput trace;
  std::optional<ScriptTracer> tracer;
  if (!request.traceFile.empty()) {
    if (std::string error = trace.Open(request.traceFile); !error.empty()) {
      std::cerr << "velm render: " << error << '\n';
      return kExitFailure;
    }
    tracer.emplace(session.host(), [&trace](std::string_view line) { trace.Append(line); });
    // The engine is given a pointer into the optional, so the tracer must stay in place until the
    // observer is removed after the run.
    session.engine().SetCommandObserver(&*tracer);
  }
  const RenderResult result = session.Run(&outputs);
  if (tracer) {
    // Flush comes before trace.Finish, so that lines the tracer still hands over reach the output.
    // Keeping the trace's error makes Commit abandon the other files as well.
    tracer->Flush();
    session.engine().SetCommandObserver(nullptr);
    outputs.Keep(trace.Finish());
  }
  // Takes the snapshots still due and completes the WAV and the video; it comes first so that
  // their errors stop the pages and the state from being written.
  outputs.Finish(session.window().surface(), result.ms);
  if (!request.pagesDir.empty() && outputs.error().empty()) {
    outputs.Keep(WritePages(request.pagesDir, session.engine().state(), outputs));
  }
  if (!request.stateFile.empty() && outputs.error().empty()) {
    outputs.Keep(WriteState(request.stateFile, session, result, outputs));
  }

  // The trace has its own file outside the pending outputs, so it is put in place separately, and
  // only once the others are.
  std::string error = outputs.Commit();
  if (error.empty() && tracer) error = trace.Commit();
  if (!error.empty()) {
    std::cerr << "velm render: " << error << '\n';
    return kExitFailure;
  }
  // Only after both commits: until here, every return lets the destructor remove the folders made
  // that are still empty. From now on even a --frames folder that got no frame stays.
  folders.Keep();
  // Snapshots left untaken at the wall-clock limit make even an ended script a cut render.
  if (result.ended && !outputs.timedOut()) return kExitOk;
  // A render cut by a limit has still put its outputs in place; only the exit status and, with
  // --timeout, the message tell it from a full one.
  ReportLimit(request, outputs, result.ms);
  return kExitTimeLimit;
}

}  // namespace

int RunRenderCommand(std::span<char* const> args) {
  // Both live here because the option handlers fill them through references before the callback
  // reads them.
  RenderRequest request;
  VideoWords video;
  return RunCommand(kRenderText, RenderOptions(request, video), args, [&](const Invocation& call) {
    CheckRequest(request, video, call);
    return Render(request);
  });
}

}  // namespace velm
