#include "authoring/media_files.h"

#include <png.h>
#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace velm {
namespace {

std::string WritePng(const std::string& path, const void* pixels, int32_t width, int32_t height,
                     uint32_t format, bool fast) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = format;
  if (fast) image.flags |= PNG_IMAGE_FLAG_FAST;
  const int ok = png_image_write_to_file(&image, path.c_str(), 0, pixels, 0, nullptr);
  std::string error;
  if (!ok) error = "cannot write " + path + ": " + image.message;
  png_image_free(&image);
  return error;
}

struct SndfileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};

}  // namespace

std::string WriteSurfacePng(const std::string& path, const Surface& surface, bool fast) {
  if (surface.width() <= 0 || surface.height() <= 0)
    return "cannot write " + path + ": empty picture";
  std::vector<uint8_t> rgb(surface.pixels().size() * 3);
  uint8_t* out = rgb.data();
  for (uint32_t pixel : surface.pixels()) {
    out[0] = static_cast<uint8_t>(pixel >> 16);
    out[1] = static_cast<uint8_t>(pixel >> 8);
    out[2] = static_cast<uint8_t>(pixel);
    out += 3;
  }
  return WritePng(path, rgb.data(), surface.width(), surface.height(), PNG_FORMAT_RGB, fast);
}

std::string WriteRgbaPng(const std::string& path, std::span<const uint8_t> rgba, int32_t width,
                         int32_t height) {
  if (width <= 0 || height <= 0 ||
      rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
    return "cannot write " + path + ": picture size does not match its pixels";
  }
  return WritePng(path, rgba.data(), width, height, PNG_FORMAT_RGBA, false);
}

struct WavStream::File {
  std::unique_ptr<SNDFILE, SndfileCloser> handle;
};

WavStream::WavStream() = default;
WavStream::~WavStream() { Close(); }

std::string WavStream::Open(const std::string& path, uint32_t rate) {
  Close();
  SF_INFO info{};
  info.samplerate = static_cast<int>(rate);
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
  SNDFILE* handle = sf_open(path.c_str(), SFM_WRITE, &info);
  if (handle == nullptr) return "cannot write " + path + ": " + sf_strerror(nullptr);
  file_ = std::make_unique<File>();
  file_->handle.reset(handle);
  path_ = path;
  return {};
}

std::string WavStream::Append(std::span<const uint8_t> samples) {
  if (!file_) return "cannot write " + path_ + ": the file is not open";
  // Raw writes keep the bytes exactly: unsigned 8-bit is the WAV's own sample coding.
  const auto size = static_cast<sf_count_t>(samples.size());
  if (size > 0 && sf_write_raw(file_->handle.get(), samples.data(), size) != size) {
    return "cannot write " + path_ + ": " + sf_strerror(file_->handle.get());
  }
  return {};
}

std::string WavStream::Close() {
  if (!file_) return {};
  const int result = sf_close(file_->handle.release());
  file_.reset();
  if (result != 0) return "cannot write " + path_ + ": " + sf_error_number(result);
  return {};
}

std::string WriteU8MonoWav(const std::string& path, std::span<const uint8_t> samples,
                           uint32_t rate) {
  WavStream stream;
  std::string error = stream.Open(path, rate);
  if (error.empty()) error = stream.Append(samples);
  if (std::string closing = stream.Close(); error.empty()) error = closing;
  return error;
}

namespace {

// libsndfile's virtual file over a growing byte vector.
struct MemoryFile {
  std::vector<uint8_t> bytes;
  sf_count_t position = 0;
};

SF_VIRTUAL_IO MemoryFileIo() {
  SF_VIRTUAL_IO io{};
  io.get_filelen = [](void* user) {
    return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size());
  };
  io.seek = [](sf_count_t offset, int whence, void* user) {
    auto& f = *static_cast<MemoryFile*>(user);
    const sf_count_t base = whence == SEEK_SET   ? 0
                            : whence == SEEK_CUR ? f.position
                                                 : static_cast<sf_count_t>(f.bytes.size());
    f.position = std::max<sf_count_t>(0, base + offset);
    return f.position;
  };
  io.read = [](void* out, sf_count_t count, void* user) {
    auto& f = *static_cast<MemoryFile*>(user);
    const auto size = static_cast<sf_count_t>(f.bytes.size());
    const sf_count_t n = std::clamp<sf_count_t>(size - f.position, 0, count);
    std::memcpy(out, f.bytes.data() + f.position, static_cast<std::size_t>(n));
    f.position += n;
    return n;
  };
  io.write = [](const void* in, sf_count_t count, void* user) {
    auto& f = *static_cast<MemoryFile*>(user);
    const auto end = static_cast<std::size_t>(f.position + count);
    if (f.bytes.size() < end) f.bytes.resize(end);
    std::memcpy(f.bytes.data() + f.position, in, static_cast<std::size_t>(count));
    f.position += count;
    return count;
  };
  io.tell = [](void* user) { return static_cast<MemoryFile*>(user)->position; };
  return io;
}

}  // namespace

std::vector<uint8_t> U8MonoWavBytes(std::span<const uint8_t> samples, uint32_t rate) {
  MemoryFile memory;
  SF_VIRTUAL_IO io = MemoryFileIo();
  SF_INFO info{};
  info.samplerate = static_cast<int>(rate);
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
  SNDFILE* handle = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
  if (handle == nullptr) return {};
  sf_write_raw(handle, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(handle);
  return std::move(memory.bytes);
}

}  // namespace velm
