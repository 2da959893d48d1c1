// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Running the built velm binary and reading back what it wrote.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velm::test {

struct VelmRun {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out;
  std::string err;
  std::vector<std::string> ErrLines() const;
};

// Runs velm with the arguments, with standard input empty and both outputs captured.
VelmRun RunVelm(const std::vector<std::string>& args);

struct Redirects {
  std::string input;   // the file for standard input ("" for empty input)
  std::string output;  // the file for standard output ("" to capture it in VelmRun::out)
};
VelmRun RunVelm(const std::vector<std::string>& args, const Redirects& redirects);

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;           // 4 bytes a pixel, rows from the top
  uint32_t RgbAt(int x, int y) const;  // 0xRRGGBB
  uint8_t AlphaAt(int x, int y) const;
};
// Reads a PNG through libpng; fails the test (and returns an empty picture) when it cannot.
Picture ReadPng(const std::filesystem::path& path);

struct Sound {
  int rate = 0;
  int channels = 0;
  int format = 0;  // libsndfile's format word
  std::vector<uint8_t> samples;
};
// Reads a WAV through libsndfile, the sample bytes as stored.
Sound ReadWav(const std::filesystem::path& path);

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path);

// A fresh directory under the system's temporary folder, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace velm::test
