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
#include "graphics/image_encoder.h"
#include "sound/adpcm_encoder.h"
#include "tools/command_support.h"

namespace velm {
namespace {

namespace fs = std::filesystem;

// Turns a manifest and the files it names into one scenario file. RunPackCommand gathers the
// arguments in a PackRequest; Pack then reads the manifest, lets Packer collect script, palettes,
// images and sounds in a ScenarioContent, serialises that in memory and only then writes it out.
// Asset errors pass through Guard, which adds the manifest line and path and rethrows them as
// PackError; Pack prints that or a ManifestError and returns the failure status. Images use the
// colours of the palettes, so the palettes are added first.
const std::string kPackAbout =
    "Builds a scenario file from a manifest: the script with a header for the manifest's\n"
    "clock and sections, an AK5 section of the palettes and images, a PKN section of the\n"
    "sounds. Prints one line for each part. Nothing is written when anything fails.\n"
    "MANIFEST '-' reads the manifest from standard input (its paths are then relative to\n"
    "the current folder); '-o -' writes the scenario to standard output, and the lines for\n"
    "the parts go to standard error.\n";

// Reads kPackAbout, so it has to stay below it: objects at namespace scope in one file are
// initialised in the order of their definitions.
const CommandText kPackText{"pack", "MANIFEST|-", kPackAbout, ManifestHelp()};

struct PackRequest {
  std::string manifest;
  std::string output;
  bool quiet = false;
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
           false, true}};
}

void CheckRequest(PackRequest& request, const Invocation& call) {
  request.manifest = SingleOperand(call, "MANIFEST");
  // Empty can only mean that -o was not given, as its handler refuses an empty value.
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

// Packs 16 colours into 48 bytes in the order red, green, blue: colour 2 fills bytes 6, 7 and 8.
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
    // Just these two error types gain the line and path; other exceptions pass through unchanged.
    try {
      return work();
    } catch (const AssetError& e) {
      throw PackError(Where(manifest_, line, asset) + e.what());
    } catch (const ImageEncodeError& e) {
      throw PackError(Where(manifest_, line, asset) + e.what());
    }
  }

 public:
  // Call it once per Packer: it moves content_ out at the end, and a second call would append to
  // whatever the move left.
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
    // The manifest is const, so the specs are copied; the copy must be complete before AddImage
    // takes pointers into it.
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
    // Pushed before the stored entry is looked at, since the check below compares the entry with
    // content_.palettes.back().
    content_.palettes.push_back(Payload(spec.colours));
    // Adds one element for each palette, nullopt where no entry file is named or PaletteEntryHolds
    // turns it down, so both lists share an index. The return type is spelled out because the
    // lambda returns nullopt in some branches and bytes in another.
    content_.paletteEntries.push_back(Guard(spec.line, spec.entry, [&]() -> StoredBytes {
      if (spec.entry.empty()) return std::nullopt;
      StoredEntry entry = ReadEntryFile(spec.entry.string(), 'p');
      if (!PaletteEntryHolds(entry, content_.palettes.back())) return std::nullopt;
      return std::move(entry.bytes);
    }));
    Report("palette " + std::to_string(content_.palettes.size() - 1) + " '" + spec.name + "'" +
           (spec.fromPng.empty() ? "" : " from " + spec.fromPng.string()));
  }

  // An entry file lets an image keep its existing stream: if ImageEntryDraws accepts it for the
  // placed picture, its payload is used as it is. Otherwise the picture is encoded anew and kept
  // stays nullopt.
  void AddImage(const ImageSpec& spec) {
    StoredBytes kept;
    std::vector<uint8_t> stored = Guard(spec.line, spec.path, [&] {
      const PngPicture png = ReadPng(spec.path);
      // Null when the image names no palette. The pointer goes into palettes_, which no longer
      // changes while images are added.
      const std::array<Colour4, 16>* palette =
          spec.palette ? &palettes_[*spec.palette].colours : nullptr;
      const std::string paletteName = spec.palette ? palettes_[*spec.palette].name : "";
      const IndexedPicture placed = PlacePicture(
          ToIndexedPicture(png, palette, spec.transparent, paletteName), spec.x, spec.y);
      if (!spec.entry.empty()) {
        StoredEntry entry = ReadEntryFile(spec.entry.string(), 'i');
        if (ImageEntryDraws(entry, placed)) {
          // Must come before the next line, which moves the bytes out of the entry.
          const std::span<const uint8_t> stream = EntryPayload(entry);
          kept = std::move(entry.bytes);
          return std::vector<uint8_t>(stream.begin(), stream.end());
        }
      }
      return EncodeImage(placed);
    });
    // Covers streams from entry files as well as new ones: 65535 bytes pass, 65536 do not. It
    // stands outside Guard, so it adds the line and path itself.
    if (stored.size() > 65535) {
      throw PackError(Where(manifest_, spec.line, spec.path) + "the picture takes " +
                      std::to_string(stored.size()) +
                      " bytes as a stream, more than the 65535 an image holds; split it into "
                      "smaller pictures or use fewer colour changes");
    }
    // Taken before the push below, so it is the new image's own number, counted from 0.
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
    // A type given in the manifest wins over the one the coding implies. It has to be settled
    // before the entry check below, which is made against it.
    sound.type = spec.type.value_or(adpcm ? kAdpcmSoundType : kPcmSoundType);
    StoredBytes kept = Guard(spec.line, spec.entry, [&]() -> StoredBytes {
      if (spec.entry.empty()) return std::nullopt;
      StoredEntry entry = ReadEntryFile(spec.entry.string(), 's');
      if (!SoundEntryHolds(entry, sound.type, samples)) return std::nullopt;
      const std::span<const uint8_t> data = EntryPayload(entry);
      // Filled here only when the entry is accepted; otherwise kept is nullopt and the samples are
      // encoded after the lambda.
      sound.data.assign(data.begin(), data.end());
      return std::move(entry.bytes);
    });
    if (!kept) sound.data = adpcm ? EncodeAdpcm(samples) : EncodeSignedPcm(samples);
    content_.soundEntries.push_back(std::move(kept));
    char seconds[32];
    // The cast keeps the fraction: samples numbering half of kPackSampleRate print as "0.50 s",
    // where whole-number division would give 0.
    std::snprintf(seconds, sizeof seconds, "%.2f s",
                  static_cast<double>(samples.size()) / kPackSampleRate);
    Report("sound " + std::to_string(content_.sounds.size()) + " " + spec.path.string() + ": " +
           seconds + ", " + (adpcm ? "adpcm, " : "pcm, ") + std::to_string(sound.data.size()) +
           " bytes");
    content_.sounds.push_back(std::move(sound));
  }

  // Held by reference, so the manifest must outlive the Packer.
  const Manifest& manifest_;
  std::ostream* report_;
  std::vector<PaletteSpec> palettes_;
  ScenarioContent content_;
};

// A regular file at `path` gets the whole new file or keeps what it held; a device or FIFO
// is written through (see OutputFile).
void WriteOutput(const std::string& path, std::span<const uint8_t> bytes) {
  if (const std::string problem = CheckOutput(path); !problem.empty()) throw PackError(problem);
  if (std::string error = WriteOutputFile(path, bytes); !error.empty()) throw PackError(error);
}

// Writing the output over one of the files it is made from would destroy that file.
void RefuseOutputOverAnInput(const PackRequest& request, const Manifest& manifest) {
  std::vector<std::string> inputs = {request.manifest, manifest.script.string()};
  for (const PaletteSpec& spec : manifest.palettes) inputs.push_back(spec.fromPng.string());
  for (const ImageSpec& spec : manifest.images) inputs.push_back(spec.path.string());
  for (const SoundSpec& spec : manifest.sounds) inputs.push_back(spec.path.string());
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
  // The stream may buffer the bytes, so a failed write can show up only at the flush. A failure of
  // the write above stays in the stream's state and is caught by this test too.
  if (!std::cout.flush()) throw PackError("cannot write the scenario to standard output");
}

int Pack(const PackRequest& request) {
  const bool toStandardOutput = request.output == "-";
  // With the scenario itself on standard output, the report moves to standard error so that its
  // lines do not end up inside the file.
  std::ostream* report = request.quiet ? nullptr : toStandardOutput ? &std::cerr : &std::cout;
  try {
    const Manifest manifest = ReadManifestOperand(request.manifest);
    if (!toStandardOutput) RefuseOutputOverAnInput(request, manifest);
    ScenarioContent content = Packer(manifest, report).Build();
    std::vector<uint8_t> file;
    try {
      // The whole file is built in memory first, so an error up to this point leaves the output
      // untouched.
      file = WriteScenario(content);
    } catch (const ScenarioWriteError& e) {
      // The writer sees the collected content and not the manifest, so the message names the
      // manifest without a line.
      throw PackError(manifest.name + ": " + e.what());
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

// The option handler and the lambda both refer to request, so it lives here until RunCommand
// returns. CheckRequest goes first because Pack relies on the manifest and output being filled in.
int RunPackCommand(std::span<char* const> args) {
  PackRequest request;
  return RunCommand(kPackText, PackOptions(request), args, [&](const Invocation& call) {
    CheckRequest(request, call);
    return Pack(request);
  });
}

}  // namespace velm
