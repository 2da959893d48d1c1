// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/web_render.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "player/headless_session.h"
#include "player/json_text.h"
#include "player/render_values.h"
#include "player/snapshot_rule.h"
#include "player/state_record.h"
#include "web/png_data_url.h"

namespace velm {
namespace {

// Turns one set of query parameters and a scenario's bytes into one JSON result. ParseParams
// checks the whole request before a HeadlessSession is built from it; the session then takes its
// key holds, loads and runs, while a SnapshotTaker turns the surface into PNG data URLs at the
// requested times. Bad parameters, a failed load and a thrown fault share the shape made by
// Failure and differ in exit code and messages.
constexpr const char* kMissingPath = "/no-render.qrx";

struct RenderParams {
  SessionOptions session;
  std::vector<KeyHoldSpec> keys;
  std::vector<uint32_t> snapshots;  // in order of time
};

bool ParseSwitch(const std::string& name, const std::string& value) {
  if (value == "1") return true;
  if (value == "0") return false;
  throw UsageError(name + " is 1 or 0, not '" + value + "'");
}

// For single settings a later value replaces an earlier one, while key and snapshot add up. The
// checks on the request as a whole wait until the loop is over, so screen may stand before
// fullscreen=1 in the query.
RenderParams ParseParams(const QueryParams& params) {
  RenderParams out;
  bool screenGiven = false;
  bool fileGiven = false;
  for (const auto& [name, value] : params) {
    if (name == "file") {
      fileGiven = true;  // fetched by the page
    } else if (name == "virtual") {
      continue;  // the page's own
    } else if (name == "seconds") {
      out.session.limitMs = ParseSecondsAsMs(value);
    } else if (name == "seed") {
      out.session.seed = ParseUnsigned(value, "seed", UINT32_MAX);
    } else if (name == "key") {
      out.keys.push_back(ParseKeyHold(value));
    } else if (name == "snapshot") {
      out.snapshots.push_back(ParseUnsigned(value, "snapshot", UINT32_MAX));
    } else if (name == "fullscreen") {
      out.session.fullscreen = ParseSwitch(name, value);
    } else if (name == "reduce") {
      out.session.reduce = ParseSwitch(name, value);
    } else if (name == "screen") {
      out.session.screen = ParseSize(value);
      screenGiven = true;
    } else {
      throw UsageError("unknown parameter " + name);
    }
  }
  if (!fileGiven) throw UsageError("no file given");
  if (screenGiven && !out.session.fullscreen) {
    throw UsageError("screen sets the full-screen client area; it needs fullscreen=1");
  }
  // SnapshotTaker walks the times with one index that moves forward, so an unsorted 900, 300 would
  // hold 300 back until 900 was due.
  std::stable_sort(out.snapshots.begin(), out.snapshots.end());
  return out;
}

// Takes the snapshots as `velm render --snapshot` does, as data: URLs.
class SnapshotTaker : public RenderObserver {
 public:
  explicit SnapshotTaker(const std::vector<uint32_t>& times) : times_(times) {}

  // Several requested times can fall due before one call, hence the loop; they then show the same
  // surface.
  void BeforeCall(uint32_t ms, const Surface& surface) override {
    while (next_ < times_.size() && SnapshotDueBefore(times_[next_], ms)) Take(surface);
  }
  // Times that the run ended before reaching get the final surface, so each requested time has an
  // entry.
  void Finish(const Surface& surface) {
    while (next_ < times_.size()) Take(surface);
  }
  nlohmann::ordered_json& taken() { return taken_; }

 private:
  // The index moves on even for a repeated time: with 500, 500 the second finds the key "500"
  // present and encodes nothing.
  void Take(const Surface& surface) {
    const std::string key = std::to_string(times_[next_++]);
    if (!taken_.contains(key)) taken_[key] = SurfacePngDataUrl(surface);
  }

  // Held by reference, so the caller's vector must outlive the taker; in Render it belongs to
  // request.
  const std::vector<uint32_t>& times_;
  std::size_t next_ = 0;
  nlohmann::ordered_json taken_ = nlohmann::ordered_json::object();
};

nlohmann::ordered_json Failure(int exit, nlohmann::ordered_json messages) {
  return {{"state", nullptr},
          {"exit", exit},
          {"messages", std::move(messages)},
          {"snapshots", nlohmann::ordered_json::object()}};
}

WebRenderResult Render(const QueryParams& params, std::span<const uint8_t> file, bool fileFound) {
  WebRenderResult out;
  RenderParams request;
  try {
    request = ParseParams(params);
  } catch (const UsageError& error) {
    out.json = DumpJson(Failure(kExitUsage, {error.what()}));
    return out;
  }

  HeadlessSession session(request.session);
  for (const KeyHoldSpec& key : request.keys) session.host().Hold(key.key, key.from, key.to);
  // Without a fetched file the session is given a path to load instead, so the failure takes the
  // same route through the host's messages.
  const int loaded =
      fileFound ? session.LoadBytes({file.begin(), file.end()}) : session.Load(kMissingPath);
  if (loaded != 1) {
    nlohmann::ordered_json messages = nlohmann::ordered_json::array();
    for (const VirtualHost::Message& message : session.host().messages) {
      messages.push_back(message.caption + ": " + message.text);
    }
    out.json = DumpJson(Failure(kExitLoadFailure, std::move(messages)));
    return out;
  }

  SnapshotTaker snapshots(request.snapshots);
  const RenderResult result = session.Run(&snapshots);
  // Must follow Run and come before taken() is moved from below.
  snapshots.Finish(session.window().surface());
  nlohmann::ordered_json json = {
      {"state", EngineState(session, result)},
      {"exit", result.ended ? kExitOk : kExitTimeLimit},
      {"snapshots", std::move(snapshots.taken())},
  };
  out.json = DumpJson(json);
  out.surface = session.window().surface();
  return out;
}

}  // namespace

WebRenderResult RunWebRender(const QueryParams& params, std::span<const uint8_t> file,
                             bool fileFound) {
  try {
    return Render(params, file, fileFound);
  } catch (const std::exception& error) {
    // A fault of the render, not of its input: still one result, never an abort.
    WebRenderResult out;
    out.json = DumpJson(Failure(kExitFailure, {std::string("render: ") + error.what()}));
    return out;
  }
}

}  // namespace velm
