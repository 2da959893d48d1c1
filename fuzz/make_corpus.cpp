// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the seed corpus of the fuzz targets: small valid scenario files, script bodies
// and image streams that between them reach every command and stream code.
//
// Usage: make_corpus DIR   (writes DIR/load, DIR/script, DIR/image)

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/qrx_builder.h"

namespace fs = std::filesystem;
using velm::test::Bytes;

namespace {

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

const std::vector<Bytes> kStreams = {
    {0x0F},
    {0x13, 0xF0, 0x23, 0x00, 0x05, 0x0F},
    {0xF3, 0x80, 0x40, 0x20, 0x10, 0xFD, 0x0F},
    {0x17, 0x00, 0xAA, 0x55, 0x1B, 0x0F, 0xF0, 0x0F},
    {0x1F, 0x2F, 0x0A, 0x1F, 0x2F, 0x09, 0x0F},
    {0xFE, 0xFF, 0x33, 0xAA, 0x02, 0x10, 0x07, 0xFE, 0x0F},
    {0x3F, 0x13, 0x01},
};

Bytes SoundBytes(std::size_t n, uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 37);
  return b;
}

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
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_corpus DIR\n");
    return 64;
  }
  const fs::path dir = argv[1];
  for (const char* sub : {"load", "script", "image"}) fs::create_directories(dir / sub);

  for (std::size_t i = 0; i < kBodies.size(); ++i) {
    const std::string name = "seed-" + std::to_string(i);
    WriteFile(dir / "load" / name, Scenario(kBodies[i]).Build());
    Bytes script{3, 0x01, 0x25, 0x60};  // three control bytes: clock steps and keys
    script.insert(script.end(), kBodies[i].begin(), kBodies[i].end());
    WriteFile(dir / "script" / name, script);
  }
  for (std::size_t i = 0; i < kStreams.size(); ++i) {
    Bytes image{static_cast<uint8_t>(i * 40), 0, 0, 0};  // the draw offset, little-endian
    image.insert(image.end(), kStreams[i].begin(), kStreams[i].end());
    WriteFile(dir / "image" / ("seed-" + std::to_string(i)), image);
  }
  return 0;
}
