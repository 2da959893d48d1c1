// SPDX-License-Identifier: GPL-3.0-or-later
// Replays saved fuzz inputs through a fuzz target's entry point, one file at a time: the
// inputs that once crashed or hung a target stay as regression tests. Each input runs in a
// child process with a limit on its processor time, so that a hang is reported with the
// input's name when the limit passes, whatever the load on the machine, and a crash names
// the input too.
//
// Usage: replay_TARGET DIR

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Far above what any input takes, even under the sanitizers (milliseconds): only a hang
// reaches it.
constexpr rlim_t kProcessorSeconds = 30;

// Runs one input in a child; an empty string when it returned, else what happened.
std::string Replay(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return std::string("cannot start a process: ") + std::strerror(errno);
  if (child == 0) {
    const rlimit limit{kProcessorSeconds, kProcessorSeconds + 5};
    ::setrlimit(RLIMIT_CPU, &limit);
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    std::fflush(nullptr);
    ::_exit(0);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return std::string("cannot wait for the process: ") + std::strerror(errno);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL)) {
    return "still running after " + std::to_string(kProcessorSeconds) +
           " s of processor time: it hangs";
  }
  if (WIFSIGNALED(status)) return std::string("ended by signal ") + strsignal(WTERMSIG(status));
  return "exited with status " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 64;
  }
  int replayed = 0;
  int failed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    if (const std::string fault = Replay(entry.path()); !fault.empty()) {
      std::printf("FAILED %s: %s\n", name.c_str(), fault.c_str());
      ++failed;
    } else {
      std::printf("replayed %s\n", name.c_str());
    }
    ++replayed;
  }
  if (replayed == 0) {
    std::fprintf(stderr, "no inputs in %s\n", argv[1]);
    return 1;
  }
  return failed == 0 ? 0 : 1;
}
