// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/check_findings.h"

#include <algorithm>

namespace velm {
namespace {

// A play can run without waiting at all; this many command positions end it even before its
// virtual time is up (at most one step's budget more run).
constexpr uint64_t kPlayCommandLimit = 4'000'000;

// Answers every wait for a key at once: Space and Enter are down on every other call, so a
// script that waits for a press sees one at its next call and one that waits for the release
// sees that at the call after.
class TappingDriver : public RenderObserver {
 public:
  TappingDriver(VirtualHost& host, const PlayFaults& faults) : host_(host), faults_(faults) {}
  void BeforeCall(uint32_t /*ms*/, const Surface& /*surface*/) override {
    down_ = !down_;
    for (Key key : {Key::Space, Key::Enter}) {
      if (down_) {
        host_.Press(key);
      } else {
        host_.Release(key);
      }
    }
  }
  bool KeepGoing() const override { return faults_.commands() < kPlayCommandLimit; }

 private:
  VirtualHost& host_;
  const PlayFaults& faults_;
  bool down_ = false;
};

// The manifest line of the part a finding is about.
std::optional<int> PartLine(const Manifest& manifest, const std::optional<Part>& part) {
  if (!part || part->index < 0) return std::nullopt;
  const auto i = static_cast<std::size_t>(part->index);
  switch (part->kind) {
    case PartKind::Image:
      if (i < manifest.images.size()) return manifest.images[i].line;
      break;
    case PartKind::Palette:
      if (i < manifest.palettes.size()) return manifest.palettes[i].line;
      break;
    case PartKind::Sound:
      if (i < manifest.sounds.size()) return manifest.sounds[i].line;
      break;
  }
  return std::nullopt;
}

}  // namespace

SessionOptions CheckSessionOptions(const CheckOptions& options) {
  SessionOptions session;
  session.limitMs = options.playSeconds * 1000;
  session.drawPicture = false;
  return session;
}

std::vector<Finding> CheckSession(HeadlessSession& session, const CheckOptions& options) {
  std::vector<Finding> found = CheckScript(session.engine());
  if (!options.play) return found;
  PlayFaults faults;
  TappingDriver driver(session.host(), faults);
  session.engine().SetCommandObserver(&faults);
  session.Run(&driver);
  session.engine().SetCommandObserver(nullptr);
  return MergeFindings(std::move(found), faults.findings());
}

std::vector<PlacedFinding> PlaceInScenario(std::vector<Finding> findings, const std::string& name) {
  std::vector<PlacedFinding> placed;
  for (Finding& finding : findings) {
    if (finding.part) continue;
    const int line = finding.line;
    const int column = finding.column;
    placed.push_back({std::move(finding), name, line, column});
  }
  return placed;
}

std::vector<PlacedFinding> PlaceInManifestFiles(std::vector<Finding> findings,
                                                const Manifest& manifest,
                                                std::span<const uint8_t> packedScript,
                                                uint32_t body) {
  // A raw script is the whole text as the author wrote it; otherwise pack wrote the header
  // and the body follows it line for line (its line ends as CR LF, the columns unchanged).
  const int bodyLine = manifest.rawScript ? 1 : LineAndColumn(packedScript, body).first;
  std::vector<PlacedFinding> placed;
  for (Finding& finding : findings) {
    PlacedFinding where{finding, manifest.script.string(), 1, {}};
    if (const auto line = PartLine(manifest, finding.part)) {
      where.file = manifest.name;
      where.line = *line;
    } else if (finding.part) {
      continue;
    } else if (manifest.rawScript || finding.offset >= body) {
      where.line = finding.line - bodyLine + 1;
      where.column = finding.column;
      ShiftMentions(where.finding, 1 - bodyLine);
    } else {
      where.file = manifest.name;
      where.line = manifest.scriptLine;
    }
    placed.push_back(std::move(where));
  }
  return placed;
}

std::string FindingLine(const PlacedFinding& placed) {
  std::string line = placed.file + ":" + std::to_string(placed.line);
  if (placed.column) line += ":" + std::to_string(*placed.column);
  return line + ": " + std::string(SeverityName(placed.finding.severity)) + ": " +
         placed.finding.message;
}

std::optional<std::vector<PlacedFinding>> CheckScenarioBytes(HeadlessSession& session,
                                                             std::vector<uint8_t> packed,
                                                             const Manifest* manifest,
                                                             const std::string& name,
                                                             const CheckOptions& options) {
  if (session.LoadBytes(std::move(packed)) == 0) return std::nullopt;
  const EngineFields& s = session.engine().state();
  const std::vector<uint8_t> script(s.script.begin(), s.script.begin() + s.scriptLength);
  const uint32_t body = s.body;
  std::vector<Finding> findings = CheckSession(session, options);
  if (manifest == nullptr) return PlaceInScenario(std::move(findings), name);
  return PlaceInManifestFiles(std::move(findings), *manifest, script, body);
}

std::size_t PrintPackFindings(const Manifest& manifest, std::vector<uint8_t> packed, bool quiet,
                              std::ostream& out) {
  const CheckOptions options;
  HeadlessSession session(CheckSessionOptions(options));
  const auto placed = CheckScenarioBytes(session, std::move(packed), &manifest, {}, options);
  if (!placed) return 0;  // pack reports what it wrote
  std::size_t errors = 0;
  for (const PlacedFinding& finding : *placed) {
    const Severity severity = finding.finding.severity;
    errors += severity == Severity::Error ? 1 : 0;
    if (severity == Severity::Error || (severity == Severity::Warning && !quiet)) {
      out << FindingLine(finding) << '\n';
    }
  }
  return errors;
}

}  // namespace velm
