// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/command_support.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <new>
#include <system_error>

namespace velm {

namespace {

// Carries a velm command from its arguments to its exit status, and gives the commands shared help
// with loading and naming files. RunCommand looks for a help request, adds the common options,
// parses, runs the command's body, turns exceptions into messages and statuses, and checks
// standard output last. LoadOrReport fills a session from a file or standard input; after a
// failure the loader's messages stay in the session's host, where LoadFailureText reads them. The
// path helpers report by string, an empty one meaning success.
bool AsksForHelp(std::span<char* const> args) {
  for (std::string_view arg : args) {
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") return true;
  }
  return false;
}

}  // namespace

std::string HelpText(const CommandText& text, std::span<const Option> options) {
  std::string help = UsageText(text.name, text.operands, options) + "\n";
  // Appended piece by piece: GCC 12 takes "literal" + std::string&& for an overlapping copy.
  if (!text.about.empty()) help.append("\n").append(text.about);
  // Each part after the usage starts with '\n' for a blank line in between, which works only if
  // the part before it ends in a newline; texts in CommandText have to do so.
  help.append("\n").append(OptionsHelp(options));
  if (!text.more.empty()) help.append("\n").append(text.more);
  return help;
}

bool StandardOutputWritten(std::string_view who) {
  // cout writes through stdout's buffer; the first flush that fails tells why.
  errno = 0;
  std::cout.flush();
  // errno is saved before fflush can change it; it was cleared above because a successful call
  // need not reset it.
  int reason = errno;
  const bool flushed = std::fflush(stdout) == 0;
  if (reason == 0) reason = errno;
  // The states of cout and stdout also remember a write that failed before this call. errno may
  // then be 0, and the message goes out without a reason.
  if (flushed && std::cout && !std::ferror(stdout)) return true;
  std::cerr << who << ": cannot write to standard output";
  if (reason != 0) std::cerr << ": " << std::strerror(reason);
  std::cerr << '\n';
  return false;
}

int RunCommand(const CommandText& text, std::vector<Option> options, std::span<char* const> args,
               const std::function<int(const Invocation&)>& body) {
  Invocation call;
  // Looked for before parsing, so that help is shown even when another argument is wrong. The scan
  // does not know which options take values: in "--out -h" the "-h" counts as well.
  bool help = AsksForHelp(args);
  // The two callbacks refer to locals of this function; `options` is its own copy, so they do not
  // outlive it.
  options.push_back({"-q, --quiet", "print nothing but errors (and what an option asks for)",
                     [&](std::string_view) { call.quiet = true; }});
  options.push_back({"-h, --help", "this help", [&](std::string_view) { help = true; }});
  const std::string who = "velm " + std::string(text.name);
  int status = kExitOk;
  try {
    if (!help) call.operands = ParseArguments(args, options);
    // Tested again because parsing can set it: AsksForHelp compares whole words and does not see
    // the 'h' in "-qh", but the option added above does.
    if (help) {
      std::cout << HelpText(text, options);
    } else {
      status = body(call);
    }
  } catch (const UsageError& error) {
    std::cerr << who << ": " << error.what() << '\n'
              << UsageText(text.name, text.operands, options) << '\n';
    status = kExitUsage;
  } catch (const std::bad_alloc&) {
    // std::bad_alloc derives from std::exception, so this handler has to come before the general
    // one.
    std::cerr << who << ": out of memory\n";
    status = kExitFailure;
  } catch (const std::exception& error) {
    // A fault of the program, not of the input; it still ends with a message, not an abort.
    std::cerr << who << ": " << error.what() << '\n';
    status = kExitFailure;
  }
  // The flush stands first in the condition so that it runs on every path. Only a success or a
  // time limit is turned into a failure; an earlier error keeps its own status.
  if (!StandardOutputWritten(who) && (status == kExitOk || status == kExitTimeLimit)) {
    status = kExitFailure;
  }
  return status;
}

// The result refers into `call` and is valid only as long as that is. ParseArguments drops empty
// operands, so "" on the command line counts as none given.
const std::string& SingleOperand(const Invocation& call, std::string_view what) {
  if (call.operands.empty()) throw UsageError("no " + std::string(what) + " given");
  if (call.operands.size() > 1) {
    throw UsageError("one " + std::string(what) + " only, not also " + call.operands[1]);
  }
  return call.operands.front();
}

void RefuseDash(std::string_view option, std::string_view path) {
  if (path == "-") {
    throw UsageError(std::string(option) +
                     " cannot write to standard output; name a path ('./-' for a file called '-')");
  }
}

bool ReadStandardInput(std::vector<uint8_t>& bytes, std::string& error, std::size_t maxBytes) {
  bytes.clear();
  std::array<uint8_t, 64 * 1024> chunk;
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, chunk.data(), chunk.size());
    // A signal that arrives before any data interrupts the read without an error in the input, so
    // it is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = std::strerror(errno);
      return false;
    }
    if (got == 0) return true;
    // Checked before appending, so `bytes` never grows past maxBytes, and input of exactly that
    // size is accepted. After a failure `bytes` holds what was read until then.
    if (bytes.size() + static_cast<std::size_t>(got) > maxBytes) {
      // Shifting by 20 turns bytes into MiB; the default limit of 2 << 30 reads "more than 2048
      // MiB".
      error = "more than " + std::to_string(maxBytes >> 20) + " MiB";
      return false;
    }
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
  }
}

std::string Counted(long long n, std::string_view word) {
  return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

std::string WhyNotReadable(const std::string& path) {
  const InputFile input = OpenInput(path);
  if (input.ok()) return {};
  // An input that is not ok but carries no error number was turned down for what it is, not by a
  // failed system call.
  if (input.errorNumber != 0) return std::strerror(input.errorNumber);
  return "not a regular file";
}

std::string LoadFailureText(HeadlessSession& session, const std::string& path) {
  std::string text;
  for (const VirtualHost::Message& message : session.host().messages) {
    text += (text.empty() ? "" : " ") + message.text;
  }
  if (path != "-") {
    if (const std::string reason = WhyNotReadable(path); !reason.empty()) {
      text += (text.empty() ? "" : " ") + ("(" + reason + ")");
    }
  }
  // Still empty when the loader left no message and the path gives no reason, as after a failed
  // read of standard input, which LoadOrReport prints but does not store.
  return text.empty() ? "the file could not be read" : text;
}

bool LoadOrReport(HeadlessSession& session, const std::string& path, std::vector<uint8_t>* kept) {
  std::string reason;
  bool loaded = false;
  if (path == "-") {
    std::vector<uint8_t> bytes;
    if (ReadStandardInput(bytes, reason)) {
      // Copied before the move below empties `bytes`.
      if (kept) *kept = bytes;
      loaded = session.LoadBytes(std::move(bytes)) == 1;
    } else {
      // The loader has not run at this point and has no messages to print, so the read error is
      // the whole report.
      std::cerr << "velm: standard input: " << reason << '\n';
      return false;
    }
  } else if (kept) {
    // The bytes are kept too; a file that cannot be read fails in the loader as usual.
    constexpr uint64_t kMaxScenarioBytes = uint64_t{2} << 30;
    InputBytes file = ReadInputFile(path, kMaxScenarioBytes);
    if (file.ok()) {
      *kept = file.bytes;
      loaded = session.LoadBytes(std::move(file.bytes)) == 1;
    } else {
      // The loader is given the path after all, so that its own messages describe the failure just
      // as without `kept`.
      loaded = session.Load(path) == 1;
    }
  } else {
    loaded = session.Load(path) == 1;
  }
  if (loaded) return true;
  for (const VirtualHost::Message& message : session.host().messages) {
    std::cerr << message.caption << ": " << message.text << '\n';
  }
  if (path != "-") {
    // Opens the file afresh to learn the reason. It is empty when the file can be read and the
    // loader rejected its contents; its messages above then say everything.
    if (reason = WhyNotReadable(path); !reason.empty()) {
      std::cerr << "velm: " << path << ": " << reason << '\n';
    }
  }
  return false;
}

nlohmann::ordered_json LoadFailureJson(const std::string& name, const std::string& message) {
  // ordered_json keeps the keys in the order written here, where plain json would sort them.
  return nlohmann::ordered_json::array(
      {{{"file", name}, {"line", 0}, {"column", 0}, {"severity", "error"}, {"message", message}}});
}

std::string RefuseInputAsOutput(const std::string& output, const std::string& input) {
  if (!SameFile(output, input)) return {};
  return "cannot write " + output + ": it is the input file " + input;
}

std::string EnsureDirectory(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  // The bool result of create_directories is not used: it is false for a directory that already
  // exists, which counts as success here.
  if (!error && std::filesystem::is_directory(path, error)) return {};
  return "cannot create directory " + path + ": " +
         (error ? error.message() : std::string("a file of that name is in the way"));
}

std::string NumberedName(std::string_view prefix, uint32_t index, int digits,
                         std::string_view extension) {
  char number[16];
  // `digits` is a minimum width: index 7 with 4 digits gives "0007", while 12345 is written in
  // full. The buffer holds 15 characters, so `digits` must not exceed that.
  std::snprintf(number, sizeof number, "%0*u", digits, index);
  return std::string(prefix) + number + std::string(extension);
}

}  // namespace velm
