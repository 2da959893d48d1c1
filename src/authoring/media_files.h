// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writing WAV files (through libsndfile); the PNG files are in png_files.h.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "authoring/png_files.h"
#include "io/file_io.h"

namespace velm {

// Each returns an empty string on success, otherwise a message that says what failed. Files
// are written through OutputFile (io/file_io.h): a failure leaves the path as it was.

// Unsigned 8-bit mono samples, written as they are.
std::string WriteU8MonoWav(const std::string& path, std::span<const uint8_t> samples,
                           uint32_t rate);

// The same as the bytes of a WAV file in memory (for standard output, which cannot seek).
std::vector<uint8_t> U8MonoWavBytes(std::span<const uint8_t> samples, uint32_t rate);

// The same, written piece by piece while the samples come.
class WavStream {
 public:
  // The most samples a WAV file's 32-bit sizes can count, with room for its header.
  static constexpr uint64_t kMostWavSamples = 0xFFFF'FFFFu - 1024;
  WavStream();
  ~WavStream();
  WavStream(const WavStream&) = delete;
  WavStream& operator=(const WavStream&) = delete;

  // `mostSamples`: how many may come at most. Up to kMostWavSamples the file is a plain WAV
  // file; beyond, it is RF64 while it is written and a WAV file again if it ends smaller.
  std::string Open(const std::string& path, uint32_t rate, uint64_t mostSamples);
  std::string Append(std::span<const uint8_t> samples);
  // Completes the file's header and puts the file in place.
  std::string Close();
  // Completes the header and hands the file to `outputs`, which puts it in place.
  std::string CloseInto(PendingOutputs& outputs);
  // Gives up: nothing is put in place (also done by the destructor without Close).
  void Abandon();

 private:
  std::string CompleteHeader();

  struct File;
  std::unique_ptr<File> file_;
  std::string path_;
};

}  // namespace velm
