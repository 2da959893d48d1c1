// SPDX-License-Identifier: GPL-3.0-or-later
#include "authoring/pack_assets.h"

#include <png.h>
#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "io/file_io.h"

namespace velm {
namespace {

// Turns the PNG and sound files of a manifest into colour numbers and 8-bit samples. ReadPng
// decodes a picture into a PngPicture, from which PaletteFromPng takes 16 colours and
// ToIndexedPicture makes colour numbers. ReadSound checks the declared length, mixes the channels,
// passes them through Resample and rounds the result to bytes. Input that breaks a rule ends in an
// AssetError. libpng reports errors by a long jump, so its calls for reading the picture sit in
// ReadPngInto, and ReadPng turns a failure there into the exception once libpng's structures are
// freed.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Lives in ReadPng's frame, so that the message and the row table outlast a jump out of libpng.
// `rows` is here for that reason: as a local of ReadPngInto its destructor could be skipped.
struct PngReadState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  char error[200] = "";
  std::vector<png_bytep> rows;
};

// libpng requires that an error handler does not return, so the message is copied, cut to 199
// characters if need be, before the jump.
void OnPngError(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngReadState*>(png_get_error_ptr(png));
  std::snprintf(state->error, sizeof state->error, "%s", message);
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// Reads into `out` and `state`, which live outside the function: a libpng error jumps back
// to the setjmp here, and no object with a destructor may be skipped on the way.
bool ReadPngInto(std::FILE* file, PngReadState& state, PngPicture& out) {
  // Returns 0 on the direct call and 1 when OnPngError jumps back, by which time `state.error`
  // holds the message.
  if (setjmp(png_jmpbuf(state.png))) return false;
  png_init_io(state.png, file);
  png_read_info(state.png, state.info);
  const png_uint_32 width = png_get_image_width(state.png, state.info);
  const png_uint_32 height = png_get_image_height(state.png, state.info);
  const int colourType = png_get_color_type(state.png, state.info);
  out.width = static_cast<int32_t>(width);
  out.height = static_cast<int32_t>(height);
  // Larger pictures are refused later; refusing them here keeps huge files from being read.
  if (width > 4096 || height > 4096) {
    std::snprintf(state.error, sizeof state.error,
                  "%ux%u pixels is far larger than a picture can be", static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
    return false;
  }
  out.indexed = colourType == PNG_COLOR_TYPE_PALETTE;
  if (out.indexed) {
    // Indices of 1, 2 or 4 bits are spread to one byte each, with their values unchanged.
    png_set_packing(state.png);
    png_colorp entries = nullptr;
    int count = 0;
    png_get_PLTE(state.png, state.info, &entries, &count);
    png_bytep alpha = nullptr;
    int alphaCount = 0;
    png_get_tRNS(state.png, state.info, &alpha, &alphaCount, nullptr);
    out.palette.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      // The transparency chunk may be shorter than the palette or absent. With 16 entries and 3
      // alpha values, entries 3 to 15 become opaque.
      out.palette[i] = {entries[i].red, entries[i].green, entries[i].blue,
                        static_cast<uint8_t>(i < alphaCount ? alpha[i] : 255)};
    }
  } else {
    // These four calls bring every other colour type to 8-bit RGBA: small grey samples and the
    // transparency chunk are expanded, 16-bit components reduced, grey turned into RGB, and alpha
    // 255 added where there is none.
    png_set_expand(state.png);
    png_set_strip_16(state.png);
    png_set_gray_to_rgb(state.png);
    png_set_add_alpha(state.png, 0xFF, PNG_FILLER_AFTER);
  }
  png_set_interlace_handling(state.png);
  // Applies the conversions asked for above, so they must all come before it, and the row size is
  // right only after it.
  png_read_update_info(state.png, state.info);
  const std::size_t pixelBytes = out.indexed ? 1 : 4;
  const std::size_t rowBytes = png_get_rowbytes(state.png, state.info);
  if (rowBytes != width * pixelBytes) {
    std::snprintf(state.error, sizeof state.error, "unexpected row layout");
    return false;
  }
  // `indices` serves as the raw buffer for RGBA rows too; ReadPng moves those into `pixels`. At
  // the 4096 x 4096 limit that is 64 MiB.
  std::vector<uint8_t>& bytes = out.indices;
  bytes.resize(rowBytes * height);
  state.rows.resize(height);
  // The row pointers point into `bytes`, which must not be resized from here until the image is
  // read.
  for (png_uint_32 y = 0; y < height; ++y) state.rows[y] = bytes.data() + y * rowBytes;
  png_read_image(state.png, state.rows.data());
  // Reads the chunks after the image as well, so an error in them also refuses the picture.
  png_read_end(state.png, nullptr);
  return true;
}

// Pixels are numbered row by row: at width 640, number 1283 is "pixel 3,2".
std::string PixelName(int32_t width, std::size_t i) {
  return "pixel " + std::to_string(i % static_cast<std::size_t>(width)) + "," +
         std::to_string(i / static_cast<std::size_t>(width));
}

// Ignores alpha, and one inexact component is enough for no result: 0x80 and 0x88 both give 8,
// while 0x12 gives nothing.
std::optional<Colour4> Quantised(const Rgba& c) {
  const auto r = Component4(c.r), g = Component4(c.g), b = Component4(c.b);
  if (!r || !g || !b) return std::nullopt;
  return Colour4{*r, *g, *b};
}

// Silence lies at 128: -1.0 gives 0, 0.5 gives 192, and 1.0 would give 256 and is held at 255. The
// clamp also catches resampled peaks beyond full scale.
uint8_t ToUnsigned8(float x) {
  return static_cast<uint8_t>(std::clamp<long>(std::lround(x * 128.0f) + 128, 0, 255));
}

}  // namespace

// `i` must be below width * height. An index past the end of the palette reads as opaque black.
Rgba PngPicture::ColourAt(std::size_t i) const {
  if (!indexed) return pixels[i];
  const uint8_t index = indices[i];
  return index < palette.size() ? palette[index] : Rgba{0, 0, 0, 255};
}

namespace {

// A picture of at most 640 x 409 pixels takes a few MB even stored without compression;
// the cap leaves room for large metadata chunks.
constexpr uint64_t kMaxPngBytes = uint64_t{64} << 20;

std::unique_ptr<std::FILE, FileCloser> OpenPngFile(const std::filesystem::path& path) {
  InputFile input = OpenInput(path.string());
  if (!input.ok()) throw AssetError("cannot open the file: " + input.reason);
  if (input.size > kMaxPngBytes) {
    throw AssetError("the file is larger than " + std::to_string(kMaxPngBytes >> 20) +
                     " MiB, too large for a picture of at most 640 x 409 pixels");
  }
  std::unique_ptr<std::FILE, FileCloser> file(::fdopen(input.fd.get(), "rb"));
  if (!file) throw AssetError("cannot open the file: " + std::string(std::strerror(errno)));
  // The stream owns the descriptor only once fdopen has succeeded, so ownership is given up here
  // and not earlier.
  input.fd.Release();
  return file;
}

}  // namespace

PngPicture ReadPng(const std::filesystem::path& path) {
  std::unique_ptr<std::FILE, FileCloser> file = OpenPngFile(path);
  unsigned char signature[8] = {};
  if (std::fread(signature, 1, 8, file.get()) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    throw AssetError("not a PNG file");
  }
  // libpng checks the signature itself, so it has to start at the first byte again.
  std::rewind(file.get());
  PngReadState state;
  state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, OnPngError, OnPngWarning);
  if (state.png) state.info = png_create_info_struct(state.png);
  if (!state.png || !state.info) {
    png_destroy_read_struct(&state.png, &state.info, nullptr);
    throw AssetError("out of memory reading the PNG");
  }
  PngPicture out;
  const bool ok = ReadPngInto(file.get(), state, out);
  // Freed before the result is looked at, so that the throw below leaks nothing.
  png_destroy_read_struct(&state.png, &state.info, nullptr);
  if (!ok) throw AssetError(std::string("unreadable PNG: ") + state.error);
  if (!out.indexed) {
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
    for (std::size_t i = 0; i < out.pixels.size(); ++i) {
      const uint8_t* p = &out.indices[4 * i];
      out.pixels[i] = {p[0], p[1], p[2], p[3]};
    }
    out.indices.clear();
  }
  return out;
}

std::array<Colour4, 16> PaletteFromPng(const PngPicture& png) {
  if (!png.indexed) {
    throw AssetError("not an indexed PNG; 'palette NAME from' takes the palette of an indexed PNG");
  }
  if (png.palette.size() > 16) {
    throw AssetError("its palette has " + std::to_string(png.palette.size()) +
                     " entries; a palette has at most 16");
  }
  std::array<Colour4, 16> colours{};
  // Every entry must have an exact 4-bit form, including those that no pixel uses. With 5 entries,
  // colours 5 to 15 stay black.
  for (std::size_t i = 0; i < png.palette.size(); ++i) {
    const Rgba& c = png.palette[i];
    const auto colour = Quantised(c);
    if (!colour) {
      throw AssetError("palette entry " + std::to_string(i) + " is " + ColourText(c.r, c.g, c.b) +
                       ", which has no exact 4-bit form (each component 0xN0 or 0xNN)");
    }
    colours[i] = *colour;
  }
  return colours;
}

IndexedPicture ToIndexedPicture(const PngPicture& png, const std::array<Colour4, 16>* palette,
                                const std::optional<Colour4>& transparent,
                                const std::string& paletteName) {
  // Past this check a null `palette` means an indexed picture, which the use of `indices` below
  // relies on.
  if (!png.indexed && palette == nullptr) {
    throw AssetError("an RGB picture needs 'palette NAME' to map its colours onto");
  }
  IndexedPicture picture(png.width, png.height);
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
    const Rgba c = png.ColourAt(i);
    // Tested before the colour, so an undrawn pixel may have a colour outside the palette or
    // without a 4-bit form.
    if (c.a == 0) {
      picture.pixels[i] = kTransparentPixel;
      continue;
    }
    if (c.a != 255) {
      throw AssetError(PixelName(png.width, i) + " has alpha " + std::to_string(c.a) +
                       "; only 0 (not drawn) and 255 are allowed");
    }
    const std::optional<Colour4> colour = Quantised(c);
    // `colour` is empty when it has no exact form, and an empty value never equals a set one, so
    // such a pixel is not taken for transparent.
    if (transparent && colour == transparent) {
      picture.pixels[i] = kTransparentPixel;
      continue;
    }
    // Here the index alone counts: the pixel's colour need not have an exact 4-bit form.
    if (palette == nullptr) {
      const uint8_t index = png.indices[i];
      if (index > 15) {
        throw AssetError(PixelName(png.width, i) + " has palette index " + std::to_string(index) +
                         "; without 'palette NAME' the indices are colour numbers 0 to 15");
      }
      picture.pixels[i] = static_cast<int8_t>(index);
      continue;
    }
    // With a palette, indexed pictures are matched by colour too and their own indices are
    // dropped. If colours 0 and 5 are both #000, black pixels get 0.
    const auto found =
        colour ? std::find(palette->begin(), palette->end(), *colour) : palette->end();
    if (found == palette->end()) {
      throw AssetError(PixelName(png.width, i) + " has colour " + ColourText(c.r, c.g, c.b) +
                       ", which is not in palette '" + paletteName + "'" +
                       (colour ? "" : " (it has no exact 4-bit form)"));
    }
    picture.pixels[i] = static_cast<int8_t>(found - palette->begin());
  }
  return picture;
}

std::vector<float> Resample(const std::vector<float>& in, uint32_t fromRate, uint32_t toRate) {
  if (in.empty() || fromRate == toRate) return in;
  const double ratio = static_cast<double>(toRate) / fromRate;
  // Room for the rounded-up length and a margin: 1001 samples from 48000 to 15600 Hz give 325.325,
  // so 326 + 16 = 342.
  std::vector<float> out(
      static_cast<std::size_t>(std::ceil(static_cast<double>(in.size()) * ratio)) + 16);
  SRC_DATA data{};
  data.data_in = in.data();
  data.input_frames = static_cast<long>(in.size());
  data.data_out = out.data();
  data.output_frames = static_cast<long>(out.size());
  data.src_ratio = ratio;
  // The library's medium sinc converter: what lies above the new Nyquist rate comes out
  // more than 120 dB down, far below the 8-bit samples' own noise, at a third of the best
  // converter's time.
  if (const int error = src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 1); error != 0) {
    throw AssetError(std::string("the sound cannot be resampled: ") + src_strerror(error));
  }
  // Cuts the margin down to what the converter produced. If that is nothing, the first input
  // sample stands in, so input with samples never gives an empty result.
  out.resize(static_cast<std::size_t>(data.output_frames_gen));
  if (out.empty()) out.push_back(in.front());
  return out;
}

namespace {

// Refuses, before anything is read, a sound whose rate is not one that sound files use or
// whose samples at the pack rate would not fit the 32-bit size of a sound section.
void CheckSoundFits(const SF_INFO& info) {
  if (info.channels < 1) throw AssetError("the sound has no channels");
  if (info.samplerate < kMinSoundRate || info.samplerate > kMaxSoundRate) {
    throw AssetError("the sound's sample rate " + std::to_string(info.samplerate) +
                     " Hz is outside " + std::to_string(kMinSoundRate) + " to " +
                     std::to_string(kMaxSoundRate) + " Hz");
  }
  // The rate was checked above, so the division is by at least 1000. An hour at 44100 Hz,
  // 158,760,000 frames, comes to 56,160,000 samples; the limit lies near 76 hours.
  const double packed = static_cast<double>(info.frames) * kPackSampleRate / info.samplerate;
  if (info.frames < 0 || packed > kMaxPackedSamples) {
    throw AssetError("the sound is too long: " + std::to_string(info.frames) + " frames at " +
                     std::to_string(info.samplerate) + " Hz are more than a scenario holds");
  }
}

}  // namespace

std::vector<uint8_t> ReadSound(const std::filesystem::path& path) {
  InputFile input = OpenInput(path.string());
  if (!input.ok()) throw AssetError("cannot open the file: " + input.reason);
  // libsndfile expects the format field to be 0 when it opens a file for reading.
  SF_INFO info{};
  std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> file(
      sf_open_fd(input.fd.get(), SFM_READ, &info, SF_TRUE), &sf_close);
  if (!file) throw AssetError(std::string("cannot read the sound: ") + sf_strerror(nullptr));
  input.fd.Release();  // the sound file closes it now
  CheckSoundFits(info);
  std::vector<float> mono;
  // Holds 4096 frames with their channels interleaved, so 8192 values for stereo.
  std::vector<float> frames(4096 * static_cast<std::size_t>(info.channels));
  // No more than the frames the header declared, which were checked above.
  for (sf_count_t left = info.frames; left > 0;) {
    const sf_count_t got =
        sf_readf_float(file.get(), frames.data(), std::min<sf_count_t>(4096, left));
    // A file that ends before its declared length is used as far as it goes.
    if (got <= 0) break;
    left -= got;
    for (sf_count_t f = 0; f < got; ++f) {
      float sum = 0;
      for (int c = 0; c < info.channels; ++c) sum += frames[f * info.channels + c];
      // The mean, not the sum, keeps the mix within the range of its channels: 1.0 and 0.5 give
      // 0.75.
      mono.push_back(sum / static_cast<float>(info.channels));
    }
  }
  if (mono.empty()) throw AssetError("the sound holds no samples");
  const std::vector<float> resampled =
      Resample(mono, static_cast<uint32_t>(info.samplerate), kPackSampleRate);
  std::vector<uint8_t> samples(resampled.size());
  std::transform(resampled.begin(), resampled.end(), samples.begin(), ToUnsigned8);
  return samples;
}

}  // namespace velm
