// SPDX-License-Identifier: GPL-3.0-or-later
#include "authoring/media_files.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "io/file_io.h"

namespace velm {
namespace {

// Writes unsigned 8-bit mono samples as WAV data through libsndfile, either to a file piece by
// piece or into memory in one go. For a file, libsndfile writes through the descriptor of an
// OutputFile: Open sets up both, Append adds samples, and Close or CloseInto first lets libsndfile
// finish the header and then passes the file on to its place. An error while appending or
// finishing gives the whole stream up, after which it counts as not open. The memory variant gives
// libsndfile callbacks over a byte vector instead of a descriptor.
struct SndfileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};

}  // namespace

// Members are destroyed in reverse order, so `handle` closes while the descriptor that `output`
// owns is still there. Keep `output` declared first.
struct WavStream::File {
  OutputFile output;
  std::unique_ptr<SNDFILE, SndfileCloser> handle;
  uint64_t room = 0;  // samples that may still come
};

WavStream::WavStream() = default;
WavStream::~WavStream() { Abandon(); }

std::string WavStream::Open(const std::string& path, uint32_t rate, uint64_t mostSamples) {
  // A stream that is still open is given up, not completed, when it is opened again.
  Abandon();
  path_ = path;
  auto file = std::make_unique<File>();
  if (std::string error = file->output.Open(path); !error.empty()) return error;
  SF_INFO info{};
  info.samplerate = static_cast<int>(rate);
  info.channels = 1;
  // A WAV header counts its sizes in 32 bits. When more may come, the file is RF64, which
  // becomes a WAV file (with an extensible format chunk) again if it ends below 4 GiB.
  const bool mayOutgrowWav = mostSamples > kMostWavSamples;
  info.format = (mayOutgrowWav ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | SF_FORMAT_PCM_U8;
  // SF_FALSE leaves the descriptor open when libsndfile closes its handle, because `output` still
  // needs it to put the file in place.
  SNDFILE* handle = sf_open_fd(file->output.fd(), SFM_WRITE, &info, SF_FALSE);
  if (handle == nullptr) return "cannot write " + path + ": " + sf_strerror(nullptr);
  file->handle.reset(handle);
  // libsndfile takes this command only before the first samples are written.
  if (mayOutgrowWav) sf_command(handle, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
  // `mostSamples` picks the format and is not itself the limit: a stream opened for 1,000 samples
  // still accepts up to 4,294,966,271.
  file->room = mayOutgrowWav ? UINT64_MAX : kMostWavSamples;
  // The member is set last, so a failed Open leaves the stream closed.
  file_ = std::move(file);
  return {};
}

std::string WavStream::Append(std::span<const uint8_t> samples) {
  if (!file_) return "cannot write " + path_ + ": the file is not open";
  // Raw writes keep the bytes exactly: unsigned 8-bit is the WAV's own sample coding.
  if (samples.size() > file_->room) {
    Abandon();
    return "cannot write " + path_ + ": more samples than a WAV file holds";
  }
  file_->room -= samples.size();
  const auto size = static_cast<sf_count_t>(samples.size());
  // One sample is one byte, so the byte count that sf_write_raw returns compares directly with the
  // sample count; a short write is an error.
  if (size > 0 && sf_write_raw(file_->handle.get(), samples.data(), size) != size) {
    // The message is fetched before Abandon, which closes the handle it is read from.
    std::string error = "cannot write " + path_ + ": " + sf_strerror(file_->handle.get());
    Abandon();
    return error;
  }
  return {};
}

// Needs an open stream. libsndfile settles the sizes in the header when it closes, so an error can
// still show up here; the stream is then given up and `file_` is null.
std::string WavStream::CompleteHeader() {
  // release() comes first so that the unique_ptr does not close the handle a second time.
  const int result = sf_close(file_->handle.release());
  if (result != 0) {
    Abandon();
    return "cannot write " + path_ + ": " + sf_error_number(result);
  }
  return {};
}

// A stream that is not open gives no error, even when a failed Append closed it, so the caller has
// to keep Append's message.
std::string WavStream::Close() {
  if (!file_) return {};
  std::string error = CompleteHeader();
  // The check also guards the pointer: after a failed CompleteHeader there is no `file_` to
  // commit.
  if (error.empty()) error = file_->output.Commit();
  file_.reset();
  return error;
}

std::string WavStream::CloseInto(PendingOutputs& outputs) {
  if (!file_) return {};
  std::string error = CompleteHeader();
  if (error.empty()) error = outputs.Add(std::move(file_->output));
  file_.reset();
  return error;
}

void WavStream::Abandon() {
  if (!file_) return;
  // The handle goes first, since closing it may still write through the descriptor of `output`.
  file_->handle.reset();
  file_->output.Abandon();
  file_.reset();
}

std::string WriteU8MonoWav(const std::string& path, std::span<const uint8_t> samples,
                           uint32_t rate) {
  WavStream stream;
  std::string error = stream.Open(path, rate, samples.size());
  if (error.empty()) error = stream.Append(samples);
  // Close runs in every case, but its message counts only when nothing failed earlier.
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
    // The position stops at 0 but may lie past the end; a write there grows the vector and fills
    // the gap with zeros.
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
    // Grows only when the write passes the end, so going back to fix the header keeps the samples:
    // 44 bytes at position 0 of 1,044 leave the size at 1,044.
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
  // The header is complete only after the close, so the bytes are taken after it.
  sf_close(handle);
  // A member of a local variable is not moved implicitly; without std::move the whole vector would
  // be copied.
  return std::move(memory.bytes);
}

}  // namespace velm
