// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the seed corpus of the fuzz targets: small valid scenario files, script bodies
// and image streams that between them reach every command and stream code.
//
// Usage: make_corpus DIR   (writes a folder of seeds for each target: DIR/load, DIR/script,
//                          DIR/image, DIR/check, DIR/stored, DIR/manifest, DIR/settings,
//                          DIR/args, DIR/import, DIR/web_params)

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/media_files.h"
#include "support/qrx_builder.h"

namespace fs = std::filesystem;
using namespace std::string_view_literals;
using velm::test::Bytes;

namespace {

// Builds starting inputs for the fuzz targets from fixed tables and writes them as numbered files,
// one folder for each target. A script body or picture stream is used in two ways: on its own
// behind a few leading bytes, and packed by Scenario into a whole scenario file. main writes the
// load, script and image folders itself, then WriteNewTargetSeeds writes the other seven through
// WriteSeeds. The position of a body or stream in its table matters, because it numbers the seed
// file and some code picks entries by index.
const std::vector<std::string> kBodies = {
    "pal0 d0 d1,10,100 pcm0 tc30 pwt0 \\",
    "[3 +@1,1 ] [<@1,10 +@1,1 ] {=@1,10 d2 } else { d0 } [ +@2,1 ]<@2,3 \\",
    "#1 call5 j=@2,0 9 #5 ret #9 roll40 roll-40,1 roll20000,2 \\",
    "pal1 mask0,0,320,200move0,0,10,10,20,20 line200 line4 line3 goff gon \\",
    "pw1 d0 pd1 o2u u2o cls pal_ pd0 \\",
    "rate7800 pcm1. pst0 pcm0 p rate15600 pwt0 \\",
    "=@300,5 =@-1,2 %@1,0 /@1,0 =@3,r0 =@4,@@3 =@5,o2z =@6,kA =@7,kS t-5 \\",
    "tc5 t10c3 =@1,32767+@1,1 *@1,-3 ^@1,255 -@1,7 \\",
    "; a comment\r\n\tpal0 {>@1,0 d0 } else {<@1,0 d1 } else { d2 } \\",
    "[<@1,100 {kS ret } +@1,1 t@1 ] \\",
};

// All seven go to the image folder, but Scenario also takes entries 1, 2 and 3 by index for the
// pictures in its files. A stream put in front of those changes every scenario seed, so add new
// ones at the end.
const std::vector<Bytes> kStreams = {
    {0x0F},
    {0x13, 0xF0, 0x23, 0x00, 0x05, 0x0F},
    {0xF3, 0x80, 0x40, 0x20, 0x10, 0xFD, 0x0F},
    {0x17, 0x00, 0xAA, 0x55, 0x1B, 0x0F, 0xF0, 0x0F},
    {0x1F, 0x2F, 0x0A, 0x1F, 0x2F, 0x09, 0x0F},
    {0xFE, 0xFF, 0x33, 0xAA, 0x02, 0x10, 0x07, 0xFE, 0x0F},
    {0x3F, 0x13, 0x01},
};

// Makes a repeatable byte pattern in place of real sound data. The sum wraps at 256: with seed 3
// the bytes start 3, 40, 77, and byte 7 is 262 - 256 = 6.
Bytes SoundBytes(std::size_t n, uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 37);
  return b;
}

// Wraps a body in a scenario with two equal palettes, three pictures and two sounds, so that its
// commands have resources to work on. Callers call Build() on the result to get the bytes.
velm::test::QrxBuilder Scenario(const std::string& body) {
  velm::test::QrxBuilder qrx(velm::test::ComposeScript(" 0 0 60 0", {"gfx.AK5", "snd.PKN"}, body));
  auto& ak5 = qrx.AddAK5();
  std::array<velm::test::Rgb, 16> colours{};
  for (int i = 0; i < 16; ++i)
    colours[static_cast<std::size_t>(i)] = {uint8_t(i), uint8_t(15 - i), uint8_t(i / 2)};
  ak5.Palette(colours).Palette(colours);
  for (std::size_t i = 0; i < 3; ++i) ak5.Image(i == 1 ? 2 : 1, kStreams[i + 1]);
  qrx.AddPKN().Sound(1, SoundBytes(64, 3)).Sound(0, SoundBytes(40, 9));
  return qrx;
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
  // Binary mode keeps a 0x0A byte in a seed from becoming CR LF on Windows.
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Copies by length, not up to a NUL, so the zero bytes that end the fields in kSettings reach the
// seed.
Bytes Text(std::string_view text) { return {text.begin(), text.end()}; }

void WriteSeeds(const fs::path& dir, const std::vector<Bytes>& seeds) {
  fs::create_directories(dir);
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    WriteFile(dir / ("seed-" + std::to_string(i)), seeds[i]);
  }
}

// The byte-order mark in the last entry is a literal of its own because a hex escape takes in
// every hex digit that follows: joined to the next literal, it would swallow the c of clock.
const std::vector<std::string> kManifests = {
    "clock 60\nscript demo.vlm\n",
    "# comment\r\nclock 600.99\r\nscript \"a b.txt\" raw\r\n",
    "clock 10\nscript s.txt\npalette p #000 #111 #222 #333 #444 #555 #666 #777 #888 #999 #AAA "
    "#BBB #CCC #DDD #EEE #FFF\npalette q from q.png entry q.entry\nimage a.png palette p "
    "transparent #F00 at 8,2 entry a.entry\nimage b.png\nsound s.wav adpcm\nsound t.wav pcm "
    "type 3 entry t.entry\n",
    "clock 60\nscript script.txt raw\nlayout signature 5345524f31000000\nlayout "
    "script-length 120\nlayout section AK5 4000 \nlayout trailing 00\n",
    "\xEF\xBB\xBF"
    "clock 60.5\nscript s\npalette x #FF8800 #F08000 #F80 #000 #000 #000 #000 "
    "#000 #000 #000 #000 #000 #000 #000 #000 #000\n",
};

// Section, key and value, each ended by a 0, then the file's text.
const std::vector<std::string> kSettings = {
    std::string("Options\0Reduce\0"
                "1\0"sv) +
        "[Options]\r\nReduce=0\r\nMultitask=1\r\n",
    std::string("Recent\0File1\0/tmp/a.QRX\0"sv) +
        "; settings\n[View]\nScale=3\n\n[Recent]\nFile1=/x.QRX\nFile2=/y.QRX",
    std::string("New\0Key\0value with blanks\0"sv) + "[A]\nk = v \n[a]\nk=second\n",
    std::string("A\0k\0\0"sv) + "[A]\rk=1\r\n#x=2\n[B\n=3\n",
};

// The command (0 info, 1 render, 2 extract, 3 pack, 4 check), then its arguments, one a line.
const std::vector<std::string> kArguments = {
    std::string("\0a.QRX\n--json"sv),
    "\1a.QRX\n--seconds\n2.5\n--timeout\n3\n--snapshot\n100:s.png\n--key\nspace:10-20",
    "\1a.QRX\n--fullscreen\n--screen\n800x600\n--reduce\n--seed\n7\n--state\n-",
    "\1a.QRX\n--video\nv.gif\n--fps\n25\n--scale\n2\n--aspect\n--frames\nf\n--wav\nw.wav",
    "\2a.QRX\n--out\nd\n--manifest\n-q",
    "\3m.manifest\n-o\nx.QRX\n--quiet",
    "\4-\n--json\n--\n--help",
    "\1--seconds=4\n--dump-pages\np\n--trace\nt\nb.QRX",
};

const std::vector<std::string> kWebParams = {
    "file=demo.QRX&virtual=1&seconds=10",
    "file=a&seconds=2.5&seed=9&key=space:100-200&key=enter:0-5&snapshot=500&snapshot=20",
    "file=a&fullscreen=1&screen=800x600&reduce=0",
    "file=a&screen=800x600",
    "seconds=1e3&unknown=1",
};

// Returns one indexed and one RGBA picture as PNG bytes; a failed encoding ends the program with
// exit code 1.
std::vector<Bytes> Pictures() {
  std::vector<uint8_t> indices(16 * 8);
  for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>(i % 17);
  std::vector<std::array<uint8_t, 4>> colormap(17);
  for (std::size_t i = 0; i < 16; ++i) {
    // Multiplying by 17 repeats a hex digit: i = 5 gives 0x55, and 255 - 0x55 is 0xAA. Such
    // components can be narrowed to 4 bits without loss.
    const auto c = static_cast<uint8_t>(i * 17);
    colormap[i] = {c, static_cast<uint8_t>(255 - c), c, 255};
  }
  colormap[16] = {0, 0, 0, 0};
  std::vector<uint8_t> rgba(8 * 4 * 4);
  // Every pixel becomes 0x88, 0xFF, 0x88 with alpha 255, as its bytes 0 and 2 have even indices
  // and byte 1 an odd one.
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = (i % 4 == 3) ? 255 : i % 2 ? 0xFF : 0x88;
  std::vector<Bytes> pictures(2);
  if (!velm::EncodeIndexedPng(indices, 16, 8, colormap, pictures[0]).empty() ||
      !velm::EncodeRgbaPng(rgba, 8, 4, pictures[1]).empty()) {
    std::fprintf(stderr, "make_corpus: cannot encode the PNG seeds\n");
    std::exit(1);
  }
  return pictures;
}

// Appends the low bytes of value, lowest first, as RIFF files store numbers: 44100 is 0xAC44, so
// four bytes give 44 AC 00 00. Pass at most 4 for bytes, since a 32-bit value cannot be shifted by
// 32 or more.
void Put(Bytes& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A 16-bit stereo WAV at 44.1 kHz, a format the reader mixes and resamples.
Bytes StereoWav() {
  const uint32_t frames = 64;
  Bytes wav = Text("RIFF");
  // The RIFF size leaves out the first 8 bytes of the file: 4 for WAVE, 24 for the fmt chunk and 8
  // for the data header make 36, and 64 frames of 4 bytes add 256, so 292 is written.
  Put(wav, 36 + frames * 4, 4);
  for (char c : std::string_view("WAVEfmt ")) wav.push_back(static_cast<uint8_t>(c));
  Put(wav, 16, 4);
  Put(wav, 1, 2);
  Put(wav, 2, 2);
  Put(wav, 44100, 4);
  Put(wav, 44100 * 4, 4);
  Put(wav, 4, 2);
  Put(wav, 16, 2);
  for (char c : std::string_view("data")) wav.push_back(static_cast<uint8_t>(c));
  Put(wav, frames * 4, 4);
  // One 4-byte number is a whole frame with the left sample in its low half. The largest is 63 *
  // 900 = 56700, below 65536, so the right sample stays 0; from f = 37 on the left one reads as
  // negative.
  for (uint32_t f = 0; f < frames; ++f) Put(wav, f * 900, 4);
  return wav;
}

void WriteNewTargetSeeds(const fs::path& dir) {
  std::vector<Bytes> check;
  std::vector<Bytes> stored;
  for (const std::string& body : kBodies) {
    check.push_back({0});  // a body in the target's own scenario
    check.back().insert(check.back().end(), body.begin(), body.end());
    check.push_back({1});  // a whole file
    const Bytes file = Scenario(body).Build();
    check.back().insert(check.back().end(), file.begin(), file.end());
  }
  for (std::size_t i = 0; i < 4; ++i) {
    Bytes seed{2, 3, 2};
    const Bytes file = Scenario(kBodies[i]).Build();
    seed.insert(seed.end(), file.begin(), file.end());
    stored.push_back(seed);
  }
  stored.push_back(Bytes{0, 1, 0});
  WriteSeeds(dir / "check", check);
  WriteSeeds(dir / "stored", stored);

  std::vector<Bytes> texts;
  for (const std::string& text : kManifests) texts.push_back(Text(text));
  WriteSeeds(dir / "manifest", texts);
  texts.clear();
  for (const std::string& text : kSettings) texts.push_back(Text(text));
  WriteSeeds(dir / "settings", texts);
  texts.clear();
  for (const std::string& text : kArguments) texts.push_back(Text(text));
  WriteSeeds(dir / "args", texts);
  texts.clear();
  for (const std::string& text : kWebParams) texts.push_back(Text(text));
  WriteSeeds(dir / "web_params", texts);

  std::vector<Bytes> imports;
  for (const Bytes& png : Pictures()) {
    // The first byte tells the two kinds apart: 0 before a picture, 1 before a sound.
    imports.push_back({0});
    imports.back().insert(imports.back().end(), png.begin(), png.end());
  }
  std::vector<uint8_t> samples(200);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(128 + i % 40);
  for (const Bytes& wav : {velm::U8MonoWavBytes(samples, 15600), StereoWav()}) {
    imports.push_back({1});
    imports.back().insert(imports.back().end(), wav.begin(), wav.end());
  }
  WriteSeeds(dir / "import", imports);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_corpus DIR\n");
    return 64;
  }
  const fs::path dir = argv[1];
  // These folders are made here because their seeds go straight through WriteFile, which creates
  // no folders, unlike WriteSeeds.
  for (const char* sub : {"load", "script", "image"}) fs::create_directories(dir / sub);

  for (std::size_t i = 0; i < kBodies.size(); ++i) {
    const std::string name = "seed-" + std::to_string(i);
    WriteFile(dir / "load" / name, Scenario(kBodies[i]).Build());
    Bytes script{3, 0x01, 0x25, 0x60};  // three control bytes: clock steps and keys
    script.insert(script.end(), kBodies[i].begin(), kBodies[i].end());
    WriteFile(dir / "script" / name, script);
  }
  for (std::size_t i = 0; i < kStreams.size(); ++i) {
    // Seven streams reach 6 * 40 = 240; an eighth would wrap to 24 in this one byte.
    Bytes image{static_cast<uint8_t>(i * 40), 0, 0, 0};  // the draw offset, little-endian
    image.insert(image.end(), kStreams[i].begin(), kStreams[i].end());
    WriteFile(dir / "image" / ("seed-" + std::to_string(i)), image);
  }
  WriteNewTargetSeeds(dir);
  return 0;
}
