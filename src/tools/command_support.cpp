#include "tools/command_support.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

namespace velm {

int RunCommand(const CommandText& text, std::span<char* const> args,
               const std::function<int(std::span<char* const>)>& body) {
  for (std::string_view arg : args) {
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") {
      std::cout << text.usage << '\n' << text.help;
      return kExitOk;
    }
  }
  try {
    return body(args);
  } catch (const UsageError& error) {
    std::cerr << "velm " << text.name << ": " << error.what() << '\n' << text.usage << '\n';
    return kExitUsage;
  }
}

bool LoadOrReport(HeadlessSession& session, const std::string& path) {
  if (session.Load(path) == 1) return true;
  for (const VirtualHost::Message& message : session.host().messages) {
    std::cerr << message.caption << ": " << message.text << '\n';
  }
  return false;
}

std::string WriteBinaryFile(const std::string& path, std::span<const uint8_t> bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (file)
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  if (file) file.close();
  if (!file) return "cannot write " + path + ": " + std::generic_category().message(errno);
  return {};
}

std::string WriteTextFile(const std::string& path, std::string_view text) {
  return WriteBinaryFile(path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

std::string EnsureDirectory(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (!error && std::filesystem::is_directory(path, error)) return {};
  return "cannot create directory " + path + ": " +
         (error ? error.message() : std::string("a file of that name is in the way"));
}

std::string CheckWritable(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (fs::is_directory(path, error)) return "cannot write " + path + ": it is a directory";
  fs::path directory = fs::path(path).parent_path();
  if (directory.empty()) directory = ".";
  if (!fs::is_directory(directory, error)) {
    return "cannot write " + path + ": no directory " + directory.string();
  }
  if (fs::exists(path, error) && ::access(path.c_str(), W_OK) != 0) {
    return "cannot write " + path + ": permission denied";
  }
  if (::access(directory.c_str(), W_OK) != 0) {
    return "cannot write " + path + ": directory " + directory.string() + " is not writable";
  }
  return {};
}

std::string NumberedName(std::string_view prefix, uint32_t index, int digits,
                         std::string_view extension) {
  char number[16];
  std::snprintf(number, sizeof number, "%0*u", digits, index);
  return std::string(prefix) + number + std::string(extension);
}

}  // namespace velm
