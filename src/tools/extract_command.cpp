// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <iostream>

#include "authoring/media_files.h"
#include "authoring/scenario_writer.h"
#include "authoring/stored_file.h"
#include "graphics/page.h"
#include "tools/command_support.h"
#include "tools/commands.h"
#include "tools/scenario_summary.h"

namespace velm {
namespace {

// Loads a scenario in a headless session and writes its sounds, images and palettes as ordinary
// files, with --manifest also the stored bytes and a text that ties them together. The option
// callbacks fill an ExtractRequest, CheckRequest completes it, and Extract loads the file and
// calls WriteAll and, for a manifest, RoundTripFiles. Both work from the engine's decoded state
// and hand their files to one PendingOutputs, which Extract commits only when everything
// succeeded. The two share file names: with a manifest WriteAll leaves out the images, and
// RoundTripFiles relies on it for the sounds.
constexpr CommandText kExtractText{
    "extract", "FILE|-",
    "Writes the pictures, sounds and palettes of a scenario file into DIR (created when\n"
    "missing):\n"
    "  sound-NNN.wav     each clip's decoded samples, mono unsigned 8-bit at 15600 Hz\n"
    "  image-NNNN.png    each image drawn at offset 0 into a cleared page, rows 0 to 399,\n"
    "                    in the colours of palette N; pixels it did not draw are transparent\n"
    "  palette-NNN.gpl   each palette's 16 colours as a GIMP palette\n"
    "FILE '-' reads the scenario from standard input.\n"
    "With --manifest also, for a lossless round trip through 'velm pack':\n"
    "  scenario.manifest a manifest of all of it that 'velm pack' reads\n"
    "  script.txt        the script text exactly as stored, header included\n"
    "  image-NNNN.png    then an indexed PNG of the image's drawn bounding box (all rows up\n"
    "                    to 409, the last one included), its offset and the palette it was\n"
    "                    drawn in recorded in the manifest; colour n is index n, index 16\n"
    "                    transparent\n"
    "  *.entry           each entry's bytes as stored: pack keeps them while the asset is\n"
    "                    unedited, so that the rebuilt file is byte-identical\n"};

// What the command line asked for. The option callbacks set the fields during parsing; `file` and
// `quiet` follow in CheckRequest. `paletteGiven` tells an explicit "--palette 0" from the default
// 0: in a file without palettes the first is an error, the second falls back to greys.
struct ExtractRequest {
  std::string file;
  std::string outDir;
  uint32_t palette = 0;
  bool paletteGiven = false;
  bool manifest = false;
  bool quiet = false;
};

// The callbacks keep a reference to `r`, which must therefore outlive the returned options.
std::vector<Option> ExtractOptions(ExtractRequest& r) {
  return {
      {"--out DIR", "where the files go (required)",
       [&r](std::string_view v) {
         // Catches an empty value such as "--out="; CheckRequest catches the option being left
         // out.
         if (v.empty()) throw UsageError("--out needs a directory");
         RefuseDash("--out", v);
         r.outDir = v;
       },
       false, true},
      {"--palette N", "the palette for the images (default 0)",
       [&r](std::string_view v) {
         // Bounded only by the most palettes a scenario can have; how many this file has is known
         // after loading, and Extract checks it then.
         r.palette = ParseUnsigned(v, "--palette", kMaxPalettes - 1);
         r.paletteGiven = true;
       }},
      {"--manifest", "also a manifest, the script and the stored entries for 'velm pack'",
       [&r](std::string_view) { r.manifest = true; }},
  };
}

// Runs inside the command's body, after parsing, so that --help works without an operand or --out,
// and a UsageError thrown here still prints the usage.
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
  // The image draws into the whole page, but only the picture rows at its start go into the
  // result.
  for (uint8_t value : page.bits().first(kPictureBytes)) {
    PaletteEntry entry;
    if (colorSet) {
      // Page values index the logical palette directly, without subtracting kColourBase: colour 5
      // is page value 15 and entry 15.
      entry = colorSet->logPalette.palPalEntry[value];
    } else {
      // Without any palette in the file: colour number c as grey c * 16.
      const auto grey = static_cast<uint8_t>((value - kColourBase) * 16);
      // Colour 5 becomes (15 - 10) * 16 = 80. For an undrawn pixel the subtraction goes negative
      // and the cast wraps it, which does not show because its alpha is 0.
      entry = {grey, grey, grey, 0};
    }
    rgba.insert(rgba.end(), {entry.peRed, entry.peGreen, entry.peBlue,
                             static_cast<uint8_t>(value == kUndrawn ? 0 : 255)});
  }
  return rgba;
}

// `name` becomes the title inside the palette file. Each colour is a line of three right-aligned
// decimal numbers, a tab and a label counted from 0.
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
// --- the manifest of a lossless round trip ---

std::string Hex(std::span<const uint8_t> bytes) {
  // The manifest separates its fields by blanks, so an empty run of bytes needs a visible mark or
  // its field would vanish.
  if (bytes.empty()) return "-";
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const uint8_t b : bytes) {
    // High half first: the byte 0x4f gives "4f".
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

// The part of the page that an image covers: x and width are multiples of 8, and `indices` holds
// width * height values row by row. The defaults describe an image that draws nothing, 8 by 1
// pixels at 0,0, so that its PNG still has a size.
struct DrawnBox {
  int32_t x = 0, y = 0, width = 8, height = 1;
  std::vector<uint8_t> indices;  // colour number, or 16 where nothing is drawn
};

// Follows the colour numbers 0 to 15 and must match the position of the transparent entry that
// Colormap adds last.
constexpr uint8_t kTransparentIndex = 16;

// The image drawn at offset 0 into a cleared page: the groups of 8 pixels and the rows it
// drew in, the page's last row included (the ring's partial row 409 and the margin after it,
// which a wide repeat reaches), so that pack finds the stored stream drawing what the PNG holds.
DrawnBox DrawnBoundingBox(const CImage& image) {
  Page page;
  std::fill(page.bits().begin(), page.bits().end(), kUndrawn);
  image.Draw(0, page.bits());
  const auto bits = page.bits();
  // Starts inside out, so that the first drawn pixel sets all four limits; `right` still at -1
  // afterwards means that nothing was drawn.
  int32_t left = kPageWidth, right = -1, top = kPageRows, bottom = -1;
  for (int32_t y = 0; y < kPageRows; ++y) {
    for (int32_t x = 0; x < kPageWidth; ++x) {
      if (bits[static_cast<std::size_t>(y) * kPageWidth + x] == kUndrawn) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  DrawnBox box;
  if (right >= 0) {
    // Columns widen to whole groups of 8, rows stay exact. Pixels drawn from column 13 to 30 give
    // x = 13 / 8 * 8 = 8 and width = (30 / 8 + 1) * 8 - 8 = 24, that is columns 8 to 31.
    box.x = left / 8 * 8;
    box.width = (right / 8 + 1) * 8 - box.x;
    box.y = top;
    box.height = bottom - top + 1;
  }
  box.indices.assign(static_cast<std::size_t>(box.width) * box.height, kTransparentIndex);
  // An empty image stays one row of 8 transparent pixels.
  if (right < 0) return box;
  for (int32_t y = 0; y < box.height; ++y) {
    for (int32_t x = 0; x < box.width; ++x) {
      // x and y count within the box; adding the box's corner gives the place in the page.
      const uint8_t value = bits[static_cast<std::size_t>(box.y + y) * kPageWidth + box.x + x];
      if (value != kUndrawn) {
        // Takes the page's offset off again: page value 15 is stored as index 5. Undrawn pixels
        // keep the transparent index from the fill above.
        box.indices[static_cast<std::size_t>(y) * box.width + x] =
            static_cast<uint8_t>(value - kColourBase);
      }
    }
  }
  return box;
}

// The 16 colours of the colour set (greys without one) and the transparent entry.
std::vector<std::array<uint8_t, 4>> Colormap(const CColorSet* colorSet) {
  std::vector<std::array<uint8_t, 4>> colours;
  for (int c = 0; c < 16; ++c) {
    if (colorSet) {
      const PaletteEntry& e = colorSet->logPalette.palPalEntry[kColourBase + c];
      colours.push_back({e.peRed, e.peGreen, e.peBlue, 255});
    } else {
      // The same greys as in ImagePixels, 0 to 240 in steps of 16, so an image looks alike with
      // and without a manifest.
      const auto grey = static_cast<uint8_t>(c * 16);
      colours.push_back({grey, grey, grey, 255});
    }
  }
  // Has to come after the 16 colours, as this entry's position is kTransparentIndex.
  colours.push_back({0, 0, 0, 0});
  return colours;
}

// Returns the first entry of that kind and number over all sections, or null when there is none.
// The pointer leads into `stored` and is good only while that lives unchanged.
const StoredEntry* FindEntry(const StoredFile& stored, char kind, std::size_t number) {
  for (const StoredSection& section : stored.sections) {
    for (const StoredEntry& entry : section.entries) {
      if (entry.kind == kind && entry.number == number) return &entry;
    }
  }
  return nullptr;
}

// Parses the raw bytes a second time, beside the engine's decoded state, because the decoded
// assets do not carry the stored layout. The manifest text grows in memory while the files it
// names are handed to `outputs`. The first failure ends the function with its message; an empty
// result means success.
std::string RoundTripFiles(const ExtractRequest& request, const EngineFields& engine,
                           std::span<const uint8_t> fileBytes, PendingOutputs& outputs) {
  const StoredFile stored =
      ReadStoredFile(fileBytes, engine.paletteCount, engine.imageCount, engine.soundCount);
  const std::string dir = request.outDir + "/";
  // Every file of this function goes through here, so that none of them can replace the scenario
  // being read.
  const auto write = [&](const std::string& name, std::span<const uint8_t> bytes) {
    const std::string path = dir + name;
    if (std::string error = RefuseInputAsOutput(path, request.file); !error.empty()) return error;
    return outputs.Write(path, bytes);
  };
  std::string manifest =
      "# Written by velm extract --manifest; velm pack rebuilds the file from it.\n"
      "script script.txt raw\n";
  if (std::string error = write("script.txt", stored.script); !error.empty()) return error;
  manifest += "layout signature " + Hex(stored.signature) + "\n";
  // Written only when the length field in the file disagrees with the script's real size; without
  // the line the two are equal.
  if (stored.scriptLengthField != stored.script.size()) {
    manifest += "layout script-length " + std::to_string(stored.scriptLengthField) + "\n";
  }
  for (const StoredSection& section : stored.sections) {
    manifest += "layout section " + section.letters + " " + std::to_string(section.sizeField) +
                " " + Hex(section.head) + "\n";
    // Records the entries in the order in which the file holds them. The asset lines further down
    // go by number and would lose that order.
    for (const StoredEntry& entry : section.entries) {
      manifest +=
          "layout entry " + std::string(1, entry.kind) + " " + std::to_string(entry.number) + "\n";
    }
  }
  manifest += "layout trailing " + Hex(stored.trailing) + "\n";
  // A header with lines that end in a lone LF or CR reads otherwise than the same text with
  // CR LF would; pack refuses such a header unless told that the file had it so.
  const std::string_view script(reinterpret_cast<const char*>(stored.script.data()),
                                stored.script.size());
  if (FirstLoneLineEnd(script, LineEndsBefore(script, engine.body) + 1).line > 0) {
    manifest += "layout header-as-written\n";
  }

  for (int i = 0; i < engine.paletteCount; ++i) {
    const std::string name = NumberedName("palette-", i, 3, "");
    manifest += "palette " + name;
    const StoredEntry* entry = FindEntry(stored, 'p', static_cast<std::size_t>(i));
    for (const PaletteEntry& c : ScenarioColours(*engine.palettes[i])) {
      char colour[8];
      // Each channel is cut to its upper four bits and written as one hex digit: 0xF0, 0x80, 0x10
      // gives " #F81". That is five characters and the terminator, within the buffer of 8.
      std::snprintf(colour, sizeof colour, " #%X%X%X", c.peRed >> 4, c.peGreen >> 4, c.peBlue >> 4);
      manifest += colour;
    }
    // An asset without a stored entry still gets its manifest line, only without the "entry" part
    // and the file.
    if (entry) {
      manifest += " entry " + name + ".entry";
      if (std::string error = write(name + ".entry", entry->bytes); !error.empty()) return error;
    }
    manifest += "\n";
  }
  // The count is signed; raising a negative one to 0 before the cast keeps it from turning into a
  // huge number that would let any index through.
  const CColorSet* colorSet =
      request.palette < static_cast<uint32_t>(std::max<int16_t>(engine.paletteCount, 0))
          ? engine.palettes[request.palette].get()
          : nullptr;
  const auto colormap = Colormap(colorSet);
  for (int i = 0; i < engine.imageCount; ++i) {
    const std::string name = NumberedName("image-", i, 4, "");
    // Only the drawn box is written, so its corner must go into the manifest to put the picture
    // back: a box at 8,20 gives "at 8,20".
    const DrawnBox box = DrawnBoundingBox(*engine.images[i]);
    std::vector<uint8_t> png;
    if (std::string error = EncodeIndexedPng(box.indices, box.width, box.height, colormap, png);
        !error.empty()) {
      // The encoder works in memory and knows no path, so the file's name is added to its message
      // here.
      return "cannot write " + dir + name + ".png: " + error;
    }
    if (std::string error = write(name + ".png", png); !error.empty()) return error;
    manifest += "image " + name + ".png at " + std::to_string(box.x) + "," + std::to_string(box.y);
    if (const StoredEntry* entry = FindEntry(stored, 'i', static_cast<std::size_t>(i))) {
      manifest += " entry " + name + ".entry";
      if (std::string error = write(name + ".entry", entry->bytes); !error.empty()) return error;
    }
    manifest += colorSet ? "  # in the colours of palette " + std::to_string(request.palette) + "\n"
                         : "  # in greys\n";
  }
  for (int i = 0; i < engine.soundCount; ++i) {
    const std::string name = NumberedName("sound-", i, 3, "");
    const StoredEntry* entry = FindEntry(stored, 's', static_cast<std::size_t>(i));
    // The first byte of a stored sound is its type; a sound without stored bytes counts as
    // kAdpcmSoundType.
    const uint8_t type = entry && !entry->bytes.empty() ? entry->bytes[0] : kAdpcmSoundType;
    const bool adpcm = type == 1 || type == 3;
    // Names the .wav file without writing it: WriteAll has already handed it to `outputs` under
    // the same name.
    manifest += "sound " + name + ".wav " + (adpcm ? "adpcm" : "pcm");
    // The words "adpcm" and "pcm" each stand for one usual type. The number is added only when the
    // file has another one, which the word alone would not bring back.
    if (type != (adpcm ? kAdpcmSoundType : kPcmSoundType)) {
      manifest += " type " + std::to_string(type);
    }
    if (entry) {
      manifest += " entry " + name + ".entry";
      if (std::string error = write(name + ".entry", entry->bytes); !error.empty()) return error;
    }
    manifest += "\n";
  }
  // Comes last because its text is complete only after all the loops.
  return write("scenario.manifest",
               {reinterpret_cast<const uint8_t*>(manifest.data()), manifest.size()});
}

// Writes the files that need no manifest. An empty slot is skipped but keeps its number: with
// sounds 0 and 2 present the files are sound-000.wav and sound-002.wav.
std::string WriteAll(const ExtractRequest& request, const EngineFields& engine,
                     PendingOutputs& outputs) {
  const std::string dir = request.outDir + "/";
  const auto write = [&](const std::string& path, std::span<const uint8_t> bytes) {
    if (std::string error = RefuseInputAsOutput(path, request.file); !error.empty()) return error;
    return outputs.Write(path, bytes);
  };
  for (int i = 0; i < engine.soundCount; ++i) {
    if (!engine.sounds[i]) continue;
    const std::string path = dir + NumberedName("sound-", i, 3, ".wav");
    // WavStream takes the path itself instead of going through `write`, so the check against the
    // input is made here, before it is opened.
    if (std::string error = RefuseInputAsOutput(path, request.file); !error.empty()) return error;
    WavStream wav;
    // Each step runs only if the one before it left no error. CloseInto passes the finished file
    // to `outputs`, so the sounds are put in place together with everything else.
    std::string error = wav.Open(path, kFixedRate, engine.sounds[i]->Samples().size());
    if (error.empty()) error = wav.Append(engine.sounds[i]->Samples());
    if (error.empty()) error = wav.CloseInto(outputs);
    if (!error.empty()) return error;
  }
  const CColorSet* colorSet =
      request.palette < static_cast<uint32_t>(std::max<int16_t>(engine.paletteCount, 0))
          ? engine.palettes[request.palette].get()
          : nullptr;
  // With a manifest no image is written here, since RoundTripFiles writes indexed ones under the
  // same names.
  for (int i = 0; i < engine.imageCount && !request.manifest; ++i) {
    if (!engine.images[i]) continue;
    const std::string path = dir + NumberedName("image-", i, 4, ".png");
    const std::vector<uint8_t> rgba = ImagePixels(*engine.images[i], colorSet);
    std::vector<uint8_t> png;
    // The size has to agree with the kPictureBytes pixels that ImagePixels returns: full page
    // width, picture rows only.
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
  std::vector<uint8_t> fileBytes;
  // The raw bytes are kept only for the manifest; otherwise they are not needed after loading.
  // LoadOrReport has printed its own messages when it fails.
  if (!LoadOrReport(session, request.file, request.manifest ? &fileBytes : nullptr)) {
    return kExitLoadFailure;
  }
  const EngineFields& engine = session.engine().state();
  // Also true for the default palette 0 when the file has no palettes at all.
  const bool paletteMissing =
      request.palette >= static_cast<uint32_t>(std::max<int16_t>(engine.paletteCount, 0));
  // Thrown before any folder or file is made; RunCommand turns it into the message, the usage and
  // the usage status.
  if (paletteMissing && request.paletteGiven) {
    throw UsageError("--palette " + std::to_string(request.palette) + ": the file has " +
                     Counted(engine.paletteCount, "palette"));
  }
  if (paletteMissing && engine.imageCount > 0 && !request.quiet) {
    std::cerr << "velm extract: the file has no palette; images are written in greys\n";
  }
  // A failure part-way leaves no file, and no folder that was made for them.
  MadeDirectories folders;
  // Declared after `folders` and therefore destroyed before it: uncommitted files are dropped
  // first, and only then can the folders made for them go.
  PendingOutputs outputs;
  std::string error = folders.Ensure(request.outDir);
  if (error.empty()) error = WriteAll(request, engine, outputs);
  if (error.empty() && request.manifest) {
    error = RoundTripFiles(request, engine, fileBytes, outputs);
  }
  // Nothing is committed unless every file was produced, so an error in the last image also holds
  // back the first sound.
  if (error.empty()) error = outputs.CommitAll();
  if (!error.empty()) {
    std::cerr << "velm extract: " << error << '\n';
    return kExitFailure;
  }
  // Must follow the commit; without it the folders would still count as made for a failed run.
  folders.Keep();
  if (request.quiet) return kExitOk;
  std::cout << "velm extract: " << Counted(engine.soundCount, "sound") << ", "
            << Counted(engine.imageCount, "image") << ", "
            << Counted(engine.paletteCount, "palette") << " written to " << request.outDir << '\n';
  return kExitOk;
}

}  // namespace

int RunExtractCommand(std::span<char* const> args) {
  ExtractRequest request;
  // `request` lives in this function for the whole of RunCommand, which the references held by the
  // options and by the body need. The options fill it during parsing, before the body reads it.
  return RunCommand(kExtractText, ExtractOptions(request), args, [&](const Invocation& call) {
    CheckRequest(request, call);
    return Extract(request);
  });
}

}  // namespace velm
