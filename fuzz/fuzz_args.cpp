// SPDX-License-Identifier: GPL-3.0-or-later
// Bytes -> the arguments of a velm command -> the command, through its option table. The
// process works in a private empty folder with standard input empty, and no argument names
// a path outside it, so no file loads and nothing outside the folder is touched. Every
// command line ends with one of velm's exit statuses; a usage error (64) says
// "velm NAME: ..." and gives the usage; success comes only with the help.
//
// Input layout: byte 0 picks the command; the rest are its arguments, one a line.

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_files.h"
#include "tools/commands.h"
#include "tools/pack_command.h"

namespace {

struct Command {
  std::string_view name;
  int (*run)(std::span<char* const>);
};
constexpr std::array kCommands = {
    Command{"info", velm::RunInfoCommand},       Command{"render", velm::RunRenderCommand},
    Command{"extract", velm::RunExtractCommand}, Command{"pack", velm::RunPackCommand},
    Command{"check", velm::RunCheckCommand},
};

velm::fuzz::ScratchDir& Folder() {
  static velm::fuzz::ScratchDir folder;
  return folder;
}

// Standard output and error into strings while a command runs.
class Captured {
 public:
  Captured() : out_(std::cout.rdbuf(outText_.rdbuf())), err_(std::cerr.rdbuf(errText_.rdbuf())) {}
  ~Captured() {
    std::cout.rdbuf(out_);
    std::cerr.rdbuf(err_);
    std::cout.clear();
  }
  std::string out() const { return outText_.str(); }
  std::string err() const { return errText_.str(); }

 private:
  std::ostringstream outText_;
  std::ostringstream errText_;
  std::streambuf* out_;
  std::streambuf* err_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const int empty = ::open("/dev/null", O_RDONLY);
  if (empty < 0 || ::dup2(empty, STDIN_FILENO) < 0) std::abort();
  ::close(empty);
  return 0;
}

// Runs in the folder, and back in the fuzzer's own folder afterwards (its corpus paths may be
// relative).
class InFolder {
 public:
  InFolder() : home_(std::filesystem::current_path()) {
    std::filesystem::current_path(Folder().path());
  }
  ~InFolder() {
    Folder().Empty();
    std::filesystem::current_path(home_);
  }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::filesystem::path home_;
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 4096) return 0;
  const Command& command = kCommands[data[0] % kCommands.size()];
  std::vector<std::string> words;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    words.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  // A few dozen arguments reach every option; thousands of operands only repeat the same
  // work for each (a session apiece), which is linear and not what is looked at here.
  if (words.size() > 64) return 0;
  for (const std::string& word : words) {
    // Only names inside the folder; a NUL would cut a word short as argv does.
    if (word.find('/') != std::string::npos || word.find('\0') != std::string::npos) return 0;
  }
  std::vector<char*> args;
  for (std::string& word : words) args.push_back(word.data());

  int status = -1;
  std::string out;
  std::string err;
  {
    const InFolder folder;
    const Captured captured;
    status = command.run(args);
    out = captured.out();
    err = captured.err();
  }

  const std::string who = "velm " + std::string(command.name);
  VELM_FUZZ_EXPECT(status == 0 || status == 1 || status == 2 || status == 3 || status == 64,
                   "one of velm's exit statuses");
  if (status == 64) {
    VELM_FUZZ_EXPECT(err.starts_with(who + ": "), "a usage error names the command");
    VELM_FUZZ_EXPECT(err.find("\nusage: " + who) != std::string::npos,
                     "a usage error gives the usage");
  }
  if (status == 0) VELM_FUZZ_EXPECT(out.starts_with("usage: " + who), "success is the help");
  return 0;
}
