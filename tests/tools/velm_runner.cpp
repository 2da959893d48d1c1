// SPDX-License-Identifier: GPL-3.0-or-later
#include "velm_runner.h"

#include <fcntl.h>
#include <png.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

// Starts the velm binary as a child process, waits for it and hands back its exit status and
// output, and loads the PNG, WAV and other files it leaves into plain memory. RunVelm uses files
// rather than pipes: a TempDir of its own receives the child's output, ReadText loads it once the
// child has ended, and the directory goes when the call returns. A child that does not start, or a
// picture or sound that cannot be opened, is a non-fatal gtest failure, so the caller carries on
// with a default result.
extern char** environ;

namespace velm::test {

// Blank lines stay as empty entries, but the final newline adds none: "a\n\nb\n" gives "a", "" and
// "b".
std::vector<std::string> VelmRun::ErrLines() const {
  std::vector<std::string> lines;
  std::istringstream stream(err);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

namespace {

// A path that cannot be opened reads as empty text, without a test failure.
std::string ReadText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

VelmRun RunVelm(const std::vector<std::string>& args) { return RunVelm(args, {}); }

VelmRun RunVelm(const std::vector<std::string>& args, const Redirects& redirects) {
  TempDir capture;
  const std::string outPath = redirects.output.empty() ? capture / "stdout" : redirects.output;
  const std::string errPath = capture / "stderr";
  std::vector<std::string> argvStrings = {VELM_BINARY};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into argvStrings, which must be complete by now: growing it later could
  // move the strings.
  for (std::string& arg : argvStrings) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string inPath = redirects.input.empty() ? "/dev/null" : redirects.input;
  posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = 0;
  // posix_spawn returns its error number instead of setting errno, and takes argv[0] as a path
  // without searching PATH.
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  VelmRun run;
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
    return run;
  }
  int status = 0;
  // A signal handled by the test process can interrupt the wait; without the retry, status would
  // be read before the child had ended.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (redirects.output.empty()) run.out = ReadText(outPath);
  run.err = ReadText(errPath);
  return run;
}

// The caller keeps x and y inside the picture. At width 640, pixel (2, 1) starts at byte (640 + 2)
// * 4 = 2568.
uint32_t Picture::RgbAt(int x, int y) const {
  const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
  return (uint32_t{rgba[i]} << 16) | (uint32_t{rgba[i + 1]} << 8) | rgba[i + 2];
}

uint8_t Picture::AlphaAt(int x, int y) const {
  return rgba[(static_cast<std::size_t>(y) * width + x) * 4 + 3];
}

Picture ReadPng(const std::filesystem::path& path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  Picture picture;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    ADD_FAILURE() << "cannot read " << path << ": " << image.message;
    return picture;
  }
  // Set before PNG_IMAGE_SIZE, which works out the buffer from the format; libpng then converts
  // whatever the file holds to RGBA.
  image.format = PNG_FORMAT_RGBA;
  picture.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
    ADD_FAILURE() << "cannot decode " << path << ": " << image.message;
    png_image_free(&image);
    return {};
  }
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  return picture;
}

Sound ReadWav(const std::filesystem::path& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  Sound sound;
  if (file == nullptr) {
    ADD_FAILURE() << "cannot read " << path << ": " << sf_strerror(nullptr);
    return sound;
  }
  sound.rate = info.samplerate;
  sound.channels = info.channels;
  sound.format = info.format;
  // Reserves one byte a sample, which fits 8-bit sound.
  sound.samples.resize(static_cast<std::size_t>(info.frames) * info.channels);
  const sf_count_t got =
      sf_read_raw(file, sound.samples.data(), static_cast<sf_count_t>(sound.samples.size()));
  // Drops the tail that a short read left unfilled; a negative count becomes 0.
  sound.samples.resize(static_cast<std::size_t>(std::max<sf_count_t>(got, 0)));
  sf_close(file);
  return sound;
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  const std::string text = ReadText(path);
  return {text.begin(), text.end()};
}

TempDir::TempDir() {
  // The process id separates test programs running at once, the serial the directories within one.
  static std::atomic<unsigned> serial{0};
  path_ = std::filesystem::temp_directory_path() /
          ("velm-test-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
  // An earlier process with the same id may have left this directory behind.
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace velm::test
