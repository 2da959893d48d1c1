// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/byte_source.h"

#include <stdio.h>

#include <algorithm>

#include "io/file_io.h"

namespace velm {

// Copies whichever is smaller, the room in out or what is left: with 3 bytes left, a request for
// 10 returns 3 and leaves the other 7 places of out as they were. At the end it returns 0.
std::size_t MemorySource::Read(std::span<uint8_t> out) {
  const auto got = static_cast<std::size_t>(std::min<uint64_t>(out.size(), Remaining()));
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), got, out.begin());
  position_ += got;
  return got;
}

uint64_t MemorySource::Skip(uint64_t n) {
  const uint64_t step = std::min(n, Remaining());
  position_ += static_cast<std::size_t>(step);
  return step;
}

namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

class FileSource : public ByteSource {
 public:
  FileSource(FilePtr file, uint64_t size) : file_(std::move(file)), size_(size) {
    // setvbuf must come before any other operation on the stream, which holds here because the
    // constructor receives it fresh from fdopen.
    std::setvbuf(file_.get(), nullptr, _IOFBF, kBufferBytes);
  }

  std::size_t Read(std::span<uint8_t> out) override {
    if (out.empty()) return 0;
    const std::size_t got = std::fread(out.data(), 1, out.size(), file_.get());
    position_ += got;
    // A file that shrank while open: its end is where reading stopped.
    if (got < out.size()) size_ = position_;
    return got;
  }

  uint64_t Skip(uint64_t n) override {
    // fseeko can move past the end of a regular file without failing, so the step is cut to
    // Remaining() first. A failed seek reports 0 and leaves position_ unchanged.
    const uint64_t step = std::min(n, Remaining());
    if (step == 0) return 0;
    if (::fseeko(file_.get(), static_cast<off_t>(step), SEEK_CUR) != 0) return 0;
    position_ += step;
    return step;
  }

  uint64_t Remaining() const override { return size_ - position_; }

 private:
  FilePtr file_;
  uint64_t size_;
  uint64_t position_ = 0;
};

}  // namespace

std::unique_ptr<ByteSource> OpenFileSource(const std::string& path) {
  InputFile input = OpenInput(path);
  if (!input.ok()) return nullptr;
  FilePtr file(::fdopen(input.fd.get(), "rb"));
  if (!file) return nullptr;
  // The stream now owns the descriptor and fclose will close it, so input must give it up. Were
  // fdopen to fail, input would still hold it.
  input.fd.Release();
  return std::make_unique<FileSource>(std::move(file), input.size);
}

}  // namespace velm
