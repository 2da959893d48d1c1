#include <cstdio>
#include <iostream>

#include "authoring/media_files.h"
#include "graphics/page.h"
#include "tools/command_support.h"
#include "tools/commands.h"
#include "tools/scenario_summary.h"

namespace velm {
namespace {

constexpr CommandText kExtractText{
    "extract", "FILE|-",
    "Writes the pictures, sounds and palettes of a scenario file into DIR (created when\n"
    "missing):\n"
    "  sound-NNN.wav     each clip's decoded samples, mono unsigned 8-bit at 15600 Hz\n"
    "  image-NNNN.png    each image drawn at offset 0 into a cleared page, rows 0 to 399,\n"
    "                    in the colours of palette N; pixels it did not draw are transparent\n"
    "  palette-NNN.gpl   each palette's 16 colours as a GIMP palette\n"
    "FILE '-' reads the scenario from standard input.\n"};

struct ExtractRequest {
  std::string file;
  std::string outDir;
  uint32_t palette = 0;
  bool paletteGiven = false;
  bool quiet = false;
};

std::vector<Option> ExtractOptions(ExtractRequest& r) {
  return {
      {"--out DIR", "where the files go (required)",
       [&r](std::string_view v) {
         if (v.empty()) throw UsageError("--out needs a directory");
         RefuseDash("--out", v);
         r.outDir = v;
       },
       false, true},
      {"--palette N", "the palette for the images (default 0)",
       [&r](std::string_view v) {
         r.palette = ParseUnsigned(v, "--palette", kMaxPalettes - 1);
         r.paletteGiven = true;
       }},
  };
}

void CheckRequest(ExtractRequest& request, const Invocation& call) {
  request.file = SingleOperand(call, "FILE");
  if (request.outDir.empty()) throw UsageError("--out DIR is required");
  request.quiet = call.quiet;
}

// The page value an image never writes (drawn pixels hold 10 + colour number).
constexpr uint8_t kUndrawn = 0;

// The image's picture rows as RGBA: drawn pixels in the colour set's colours, the rest clear.
std::vector<uint8_t> ImagePixels(const CImage& image, const CColorSet* colorSet) {
  Page page;
  std::fill(page.bits().begin(), page.bits().end(), kUndrawn);
  image.Draw(0, page.bits());
  std::vector<uint8_t> rgba;
  rgba.reserve(kPictureBytes * 4);
  for (uint8_t value : page.bits().first(kPictureBytes)) {
    PaletteEntry entry;
    if (colorSet) {
      entry = colorSet->logPalette.palPalEntry[value];
    } else {
      // Without any palette in the file: colour number c as grey c * 16.
      const auto grey = static_cast<uint8_t>((value - kColourBase) * 16);
      entry = {grey, grey, grey, 0};
    }
    rgba.insert(rgba.end(), {entry.peRed, entry.peGreen, entry.peBlue,
                             static_cast<uint8_t>(value == kUndrawn ? 0 : 255)});
  }
  return rgba;
}

std::string GimpPalette(const CColorSet& colorSet, const std::string& name) {
  std::string text = "GIMP Palette\nName: " + name + "\nColumns: 16\n#\n";
  int number = 0;
  for (const PaletteEntry& entry : ScenarioColours(colorSet)) {
    char line[48];
    std::snprintf(line, sizeof line, "%3u %3u %3u\tcolour %d\n", entry.peRed, entry.peGreen,
                  entry.peBlue, number++);
    text += line;
  }
  return text;
}

// Every file goes to `outputs`, which the caller puts in place when all were written.
std::string WriteAll(const ExtractRequest& request, const CScenarioEngine& engine,
                     PendingOutputs& outputs) {
  const std::string dir = request.outDir + "/";
  const auto write = [&](const std::string& path, std::span<const uint8_t> bytes) {
    if (std::string error = RefuseInputAsOutput(path, request.file); !error.empty()) return error;
    return outputs.Write(path, bytes);
  };
  for (int i = 0; i < engine.soundCount; ++i) {
    if (!engine.sounds[i]) continue;
    const std::string path = dir + NumberedName("sound-", i, 3, ".wav");
    if (std::string error = RefuseInputAsOutput(path, request.file); !error.empty()) return error;
    WavStream wav;
    std::string error = wav.Open(path, kFixedRate, engine.sounds[i]->Samples().size());
    if (error.empty()) error = wav.Append(engine.sounds[i]->Samples());
    if (error.empty()) error = wav.CloseInto(outputs);
    if (!error.empty()) return error;
  }
  const CColorSet* colorSet =
      request.palette < static_cast<uint32_t>(std::max<int16_t>(engine.paletteCount, 0))
          ? engine.palettes[request.palette].get()
          : nullptr;
  for (int i = 0; i < engine.imageCount; ++i) {
    if (!engine.images[i]) continue;
    const std::string path = dir + NumberedName("image-", i, 4, ".png");
    const std::vector<uint8_t> rgba = ImagePixels(*engine.images[i], colorSet);
    std::vector<uint8_t> png;
    if (std::string error = EncodeRgbaPng(rgba, kPageWidth, kPictureRows, png); !error.empty()) {
      return "cannot write " + path + ": " + error;
    }
    if (std::string error = write(path, png); !error.empty()) return error;
  }
  for (int i = 0; i < engine.paletteCount; ++i) {
    if (!engine.palettes[i]) continue;
    const std::string name = NumberedName("palette-", i, 3, "");
    const std::string text = GimpPalette(*engine.palettes[i], name);
    if (std::string error = write(dir + name + ".gpl",
                                  {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
        !error.empty()) {
      return error;
    }
  }
  return {};
}

int Extract(const ExtractRequest& request) {
  HeadlessSession session({});
  if (!LoadOrReport(session, request.file)) return kExitLoadFailure;
  const CScenarioEngine& engine = session.engine();
  const bool paletteMissing =
      request.palette >= static_cast<uint32_t>(std::max<int16_t>(engine.paletteCount, 0));
  if (paletteMissing && request.paletteGiven) {
    throw UsageError("--palette " + std::to_string(request.palette) + ": the file has " +
                     std::to_string(engine.paletteCount) + " palettes");
  }
  if (paletteMissing && engine.imageCount > 0 && !request.quiet) {
    std::cerr << "velm extract: the file has no palette; images are written in greys\n";
  }
  // A failure part-way leaves no file, and no folder that was made for them.
  MadeDirectories folders;
  PendingOutputs outputs;
  std::string error = folders.Ensure(request.outDir);
  if (error.empty()) error = WriteAll(request, engine, outputs);
  if (error.empty()) error = outputs.CommitAll();
  if (!error.empty()) {
    std::cerr << "velm extract: " << error << '\n';
    return kExitFailure;
  }
  folders.Keep();
  if (request.quiet) return kExitOk;
  std::cout << "velm extract: " << engine.soundCount << " sounds, " << engine.imageCount
            << " images, " << engine.paletteCount << " palettes written to " << request.outDir
            << '\n';
  return kExitOk;
}

}  // namespace

int RunExtractCommand(std::span<char* const> args) {
  ExtractRequest request;
  return RunCommand(kExtractText, ExtractOptions(request), args, [&](const Invocation& call) {
    CheckRequest(request, call);
    return Extract(request);
  });
}

}  // namespace velm
