// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/pack_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "authoring/manifest.h"
#include "authoring/pack_assets.h"
#include "authoring/scenario_writer.h"
#include "authoring/stored_file.h"
#include "engine/qrx_layout.h"
#include "graphics/image_encoder.h"
#include "io/byte_source.h"
#include "player/headless_session.h"
#include "sound/adpcm_encoder.h"
#include "tools/check_findings.h"
#include "tools/command_support.h"

namespace velm {
namespace {

namespace fs = std::filesystem;

const std::string kPackAbout =
    "Builds a scenario file from a manifest: the script with a header for the manifest's\n"
    "clock and sections, an AK5 section of the palettes and images, a PKN section of the\n"
    "sounds. Prints one line for each part. Before writing, it loads the file it made: one\n"
    "that would not load with the manifest's parts, or whose body would not start after\n"
    "the header, is refused. Nothing is written when anything fails.\n"
    "MANIFEST '-' reads the manifest from standard input (its paths are then relative to\n"
    "the current folder); '-o -' writes the scenario to standard output, and the lines for\n"
    "the parts go to standard error.\n";

const CommandText kPackText{"pack", "MANIFEST|-", kPackAbout, ManifestHelp()};

struct PackRequest {
  std::string manifest;
  std::string output;
  bool quiet = false;
  bool failOnCheckErrors = false;  // --check=error
};

// A failure while packing; the message names the manifest line or the asset.
class PackError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::vector<Option> PackOptions(PackRequest& r) {
  return {{"-o, --output FILE|-", "the scenario file to write (required)",
           [&r](std::string_view v) {
             if (v.empty()) throw UsageError("--output needs a path");
             r.output = v;
           },
           false, true},
          {"--check LEVEL",
           "print the check's errors and warnings of the script (always); 'error':\n"
           "its errors fail the pack",
           [&r](std::string_view v) {
             if (v != "error") throw UsageError("--check takes 'error'");
             r.failOnCheckErrors = true;
           }}};
}

void CheckRequest(PackRequest& request, const Invocation& call) {
  request.manifest = SingleOperand(call, "MANIFEST");
  if (request.output.empty()) throw UsageError("no output file given (-o FILE.QRX)");
  request.quiet = call.quiet;
}

std::string Where(const Manifest& manifest, int line, const fs::path& asset) {
  return manifest.name + ":" + std::to_string(line) + ": " + asset.string() + ": ";
}

// A scenario's script is at most 65535 bytes; its line ends only grow when written as CR LF.
std::string ReadScript(const fs::path& path) {
  constexpr uint64_t kMaxScriptBytes = 65535;
  const InputBytes file = ReadInputFile(path.string(), kMaxScriptBytes);
  if (file.status == InputStatus::kTooLarge) {
    throw AssetError("the script is too long: a scenario holds at most " +
                     std::to_string(kMaxScriptBytes) + " bytes of script");
  }
  if (!file.ok()) throw AssetError("cannot read the file: " + file.reason);
  return std::string(file.text());
}

std::array<uint8_t, 48> Payload(const std::array<Colour4, 16>& colours) {
  std::array<uint8_t, 48> payload{};
  for (std::size_t i = 0; i < 16; ++i) {
    payload[3 * i] = colours[i].red;
    payload[3 * i + 1] = colours[i].green;
    payload[3 * i + 2] = colours[i].blue;
  }
  return payload;
}

class Packer {
 public:
  // `report` gets a line for each part, or nothing when null.
  Packer(const Manifest& manifest, std::ostream* report) : manifest_(manifest), report_(report) {}

 private:
  // Runs `work`, turning the asset's errors into a message with the manifest line and path.
  template <typename Work>
  auto Guard(int line, const fs::path& asset, Work work) {
    try {
      return work();
    } catch (const AssetError& e) {
      throw PackError(Where(manifest_, line, asset) + e.what());
    } catch (const ImageEncodeError& e) {
      throw PackError(Where(manifest_, line, asset) + e.what());
    }
  }

 public:
  ScenarioContent Build() {
    content_.tickRate = manifest_.tickRate;
    std::string script =
        Guard(manifest_.scriptLine, manifest_.script, [&] { return ReadScript(manifest_.script); });
    if (manifest_.rawScript) {
      content_.rawScript = std::move(script);
    } else {
      content_.body = std::move(script);
    }
    content_.layout = manifest_.layout;
    palettes_ = manifest_.palettes;  // colours taken from PNGs are filled in here
    for (PaletteSpec& spec : palettes_) AddPalette(spec);
    for (const ImageSpec& spec : manifest_.images) AddImage(spec);
    for (const SoundSpec& spec : manifest_.sounds) AddSound(spec);
    return std::move(content_);
  }

 private:
  void Report(const std::string& line) const {
    if (report_) *report_ << line << '\n';
  }

  void AddPalette(PaletteSpec& spec) {
    if (!spec.fromPng.empty()) {
      spec.colours =
          Guard(spec.line, spec.fromPng, [&] { return PaletteFromPng(ReadPng(spec.fromPng)); });
    }
    content_.palettes.push_back(Payload(spec.colours));
    content_.paletteEntries.push_back(Guard(spec.line, spec.entry, [&]() -> StoredBytes {
      if (spec.entry.empty()) return std::nullopt;
      StoredEntry entry = ReadEntryFile(spec.entry.string(), 'p');
      if (!PaletteEntryHolds(entry, content_.palettes.back())) return std::nullopt;
      return std::move(entry.bytes);
    }));
    Report("palette " + std::to_string(content_.palettes.size() - 1) + " '" + spec.name + "'" +
           (spec.fromPng.empty() ? "" : " from " + spec.fromPng.string()));
  }

  void AddImage(const ImageSpec& spec) {
    StoredBytes kept;
    std::vector<uint8_t> stored = Guard(spec.line, spec.path, [&] {
      const PngPicture png = ReadPng(spec.path);
      const std::array<Colour4, 16>* palette =
          spec.palette ? &palettes_[*spec.palette].colours : nullptr;
      const std::string paletteName = spec.palette ? palettes_[*spec.palette].name : "";
      const IndexedPicture placed = PlacePicture(
          ToIndexedPicture(png, palette, spec.transparent, paletteName), spec.x, spec.y);
      if (!spec.entry.empty()) {
        StoredEntry entry = ReadEntryFile(spec.entry.string(), 'i');
        if (ImageEntryDraws(entry, placed)) {
          const std::span<const uint8_t> stream = EntryPayload(entry);
          kept = std::move(entry.bytes);
          return std::vector<uint8_t>(stream.begin(), stream.end());
        }
      }
      return EncodeImage(placed);
    });
    if (stored.size() > 65535) {
      throw PackError(Where(manifest_, spec.line, spec.path) + "the picture takes " +
                      std::to_string(stored.size()) +
                      " bytes as a stream, more than the 65535 an image holds; split it into "
                      "smaller pictures or use fewer colour changes");
    }
    const std::size_t index = content_.images.size();
    Report("image " + std::to_string(index) + " " + spec.path.string() + ": " +
           std::to_string(stored.size()) + " bytes");
    content_.images.push_back(std::move(stored));
    content_.imageEntries.push_back(std::move(kept));
  }

  void AddSound(const SoundSpec& spec) {
    const std::vector<uint8_t> samples =
        Guard(spec.line, spec.path, [&] { return ReadSound(spec.path); });
    ScenarioSound sound;
    const bool adpcm = spec.coding == SoundCoding::Adpcm;
    sound.type = spec.type.value_or(adpcm ? kAdpcmSoundType : kPcmSoundType);
    StoredBytes kept = Guard(spec.line, spec.entry, [&]() -> StoredBytes {
      if (spec.entry.empty()) return std::nullopt;
      StoredEntry entry = ReadEntryFile(spec.entry.string(), 's');
      if (!SoundEntryHolds(entry, sound.type, samples)) return std::nullopt;
      return std::move(entry.bytes);
    });
    // A kept entry is written as it is: its data is not copied into the sound.
    if (!kept) sound.data = adpcm ? EncodeAdpcm(samples) : EncodeSignedPcm(samples);
    const std::size_t dataBytes =
        kept ? qrx::EntryPayload(qrx::Section::kSound, *kept).size() : sound.data.size();
    content_.soundEntries.push_back(std::move(kept));
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f s",
                  static_cast<double>(samples.size()) / kPackSampleRate);
    Report("sound " + std::to_string(content_.sounds.size()) + " " + spec.path.string() + ": " +
           seconds + ", " + (adpcm ? "adpcm, " : "pcm, ") + std::to_string(dataBytes) + " bytes");
    content_.sounds.push_back(std::move(sound));
  }

  const Manifest& manifest_;
  std::ostream* report_;
  std::vector<PaletteSpec> palettes_;
  ScenarioContent content_;
};

// What the loader makes of a scenario file's bytes.
struct LoadedShape {
  bool loaded = false;
  std::array<std::size_t, 3> counts{};  // palettes, images, sounds
  std::size_t body = 0;                 // offset of the script body
  std::string failure;                  // the loader's message when it did not load
};

// The loader's view of bytes held elsewhere, so that a large file is not copied to be read.
class SpanSource : public ByteSource {
 public:
  explicit SpanSource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  std::size_t Read(std::span<uint8_t> out) override {
    const std::size_t n = std::min(out.size(), bytes_.size());
    std::copy_n(bytes_.begin(), n, out.begin());
    bytes_ = bytes_.subspan(n);
    return n;
  }
  uint64_t Skip(uint64_t n) override {
    const std::size_t skipped = static_cast<std::size_t>(std::min<uint64_t>(n, bytes_.size()));
    bytes_ = bytes_.subspan(skipped);
    return skipped;
  }
  uint64_t Remaining() const override { return bytes_.size(); }

 private:
  std::span<const uint8_t> bytes_;
};

LoadedShape LoadShape(std::span<const uint8_t> bytes) {
  HeadlessSession session({});
  LoadedShape shape;
  shape.loaded = session.engine().LoadFrom(std::make_unique<SpanSource>(bytes)) == 1;
  const EngineFields& state = session.engine().state();
  shape.counts = {static_cast<std::size_t>(std::max<int16_t>(state.paletteCount, 0)),
                  static_cast<std::size_t>(std::max<int16_t>(state.imageCount, 0)),
                  static_cast<std::size_t>(std::max<int16_t>(state.soundCount, 0))};
  shape.body = state.body;
  if (!session.host().messages.empty()) shape.failure = session.host().messages.front().text;
  return shape;
}

std::string CountsText(const std::array<std::size_t, 3>& counts) {
  return Counted(static_cast<long long>(counts[0]), "palette") + ", " +
         Counted(static_cast<long long>(counts[1]), "image") + ", " +
         Counted(static_cast<long long>(counts[2]), "sound");
}

// The whole script text as it is written into the file.
std::string ScriptText(const ScenarioContent& content) {
  return content.rawScript ? *content.rawScript : ComposeScriptText(content);
}

// A raw script whose header has a line that ends in LF (or CR) alone: the loader reads a
// header's lines only up to CR LF, so the same text with CR LF would read otherwise.
// Returns the first such header line when it changes what loads, else line 0.
LoneLineEnd HeaderLineReadOtherwise(const ScenarioContent& content, const LoadedShape& loaded) {
  if (!content.rawScript || (content.layout && content.layout->headerAsWritten)) return {};
  const std::string& raw = *content.rawScript;
  ScenarioContent normal = content;
  normal.rawScript = WithCrLf(raw);
  if (*normal.rawScript == raw || normal.rawScript->size() > 65535) return {};
  const LoadedShape meant = LoadShape(WriteScenario(normal));
  const std::size_t headerLines = LineEndsBefore(*normal.rawScript, meant.body);
  if (meant.loaded == loaded.loaded && meant.counts == loaded.counts &&
      headerLines == LineEndsBefore(raw, loaded.body)) {
    return {};
  }
  return FirstLoneLineEnd(raw, std::max<std::size_t>(headerLines, 1));
}

// The file as written must load with the parts the manifest names and its body where the
// header ends; a file that plays nothing or other parts is never written.
void CheckLoadsAsMeant(const Manifest& manifest, const ScenarioContent& content,
                       const std::vector<uint8_t>& file) {
  const LoadedShape loaded = LoadShape(file);
  if (const LoneLineEnd lone = HeaderLineReadOtherwise(content, loaded); lone.line > 0) {
    throw PackError(manifest.script.string() + ":" + std::to_string(lone.line) +
                    ": the header's line ends in " + (lone.end == '\n' ? "LF" : "CR") +
                    " alone, where a header's lines end in CR LF; the file would load with " +
                    CountsText(loaded.counts) +
                    (loaded.body >= content.rawScript->size() ? " and no body" : "") +
                    " (end the header's lines in CR LF, or give the body alone with "
                    "'script FILE' and 'clock RATE': its line ends are converted)");
  }
  const std::string where = manifest.name + ":" + std::to_string(manifest.scriptLine) + ": ";
  if (!loaded.loaded) {
    throw PackError(where + "the packed file would not load: " + loaded.failure);
  }
  const std::array<std::size_t, 3> meant = {content.palettes.size(), content.images.size(),
                                            content.sounds.size()};
  if (loaded.counts != meant) {
    throw PackError(where + "the packed file would load with " + CountsText(loaded.counts) +
                    ", not the " + CountsText(meant) + " the manifest names");
  }
  if (!content.rawScript) {
    const std::size_t headerEnd = ScriptText(content).size() - WithCrLf(content.body).size();
    if (loaded.body != headerEnd) {
      throw PackError(where + "the packed script's body would start at byte " +
                      std::to_string(loaded.body) + " instead of " + std::to_string(headerEnd) +
                      ", after the header");
    }
  }
}

// A regular file at `path` gets the whole new file or keeps what it held; a device or FIFO
// is written through (see OutputFile).
void WriteOutput(const std::string& path, std::span<const uint8_t> bytes) {
  if (const std::string problem = CheckOutput(path); !problem.empty()) throw PackError(problem);
  if (std::string error = WriteOutputFile(path, bytes); !error.empty()) throw PackError(error);
}

// Writing the output over one of the files it is made from would destroy that file.
void RefuseOutputOverAnInput(const PackRequest& request, const Manifest& manifest) {
  std::vector<std::string> inputs = ManifestInputs(manifest);
  inputs.push_back(request.manifest);
  for (const std::string& input : inputs) {
    if (std::string error = RefuseInputAsOutput(request.output, input); !error.empty()) {
      throw PackError(error);
    }
  }
}

Manifest ReadManifestOperand(const std::string& operand) {
  if (operand != "-") return ReadManifest(operand);
  std::vector<uint8_t> bytes;
  std::string reason;
  if (!ReadStandardInput(bytes, reason, kMaxManifestBytes)) {
    throw ManifestError("standard input: cannot read the manifest: " + reason);
  }
  return ParseManifest(std::string(bytes.begin(), bytes.end()), "standard input", ".");
}

void WriteToStandardOutput(std::span<const uint8_t> bytes) {
  std::cout.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
  if (!std::cout.flush()) throw PackError("cannot write the scenario to standard output");
}

int Pack(const PackRequest& request) {
  const bool toStandardOutput = request.output == "-";
  std::ostream* report = request.quiet ? nullptr : toStandardOutput ? &std::cerr : &std::cout;
  try {
    const Manifest manifest = ReadManifestOperand(request.manifest);
    if (!toStandardOutput) RefuseOutputOverAnInput(request, manifest);
    ScenarioContent content = Packer(manifest, report).Build();
    std::vector<uint8_t> file;
    try {
      file = WriteScenario(content);
    } catch (const ScenarioWriteError& e) {
      throw PackError(manifest.name + ": " + e.what());
    }
    // The file holds the sounds now; a long one is not kept twice while it is loaded.
    for (ScenarioSound& sound : content.sounds) std::vector<uint8_t>().swap(sound.data);
    for (StoredBytes& entry : content.soundEntries) entry.reset();
    CheckLoadsAsMeant(manifest, content, file);
    if (PrintPackFindings(manifest, file, request.quiet, std::cerr) > 0 &&
        request.failOnCheckErrors) {
      throw PackError(manifest.name + ": the script has errors (--check=error)");
    }
    if (toStandardOutput) {
      WriteToStandardOutput(file);
    } else {
      WriteOutput(request.output, file);
    }
    if (report)
      *report << "wrote " << (toStandardOutput ? "standard output" : request.output) << " ("
              << file.size() << " bytes)\n";
    return kExitOk;
  } catch (const ManifestError& e) {
    std::cerr << "velm pack: " << e.what() << '\n';
  } catch (const PackError& e) {
    std::cerr << "velm pack: " << e.what() << '\n';
  }
  return kExitFailure;
}

}  // namespace

std::vector<std::string> ManifestInputs(const Manifest& manifest) {
  std::vector<std::string> inputs = {manifest.script.string()};
  for (const PaletteSpec& spec : manifest.palettes) inputs.push_back(spec.fromPng.string());
  for (const ImageSpec& spec : manifest.images) inputs.push_back(spec.path.string());
  for (const SoundSpec& spec : manifest.sounds) inputs.push_back(spec.path.string());
  return inputs;
}

std::vector<uint8_t> PackInMemory(const Manifest& manifest) {
  ScenarioContent content = Packer(manifest, nullptr).Build();
  try {
    return WriteScenario(content);
  } catch (const ScenarioWriteError& e) {
    throw PackError(manifest.name + ": " + e.what());
  }
}

int RunPackCommand(std::span<char* const> args) {
  PackRequest request;
  return RunCommand(kPackText, PackOptions(request), args, [&](const Invocation& call) {
    CheckRequest(request, call);
    return Pack(request);
  });
}

}  // namespace velm
