// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "io/file_io.h"
#include "io/signal_cleanup.h"

namespace velm {

// ---- Folders ----

MadeDirectories::~MadeDirectories() {
  // Unless Keep was called, RemoveEmpty takes the folders away and empties made_, so the loop
  // below has work only for folders that Ensure made after Keep.
  if (!keep_) RemoveEmpty();
  for (Made& made : made_) Unregister(made.signalSlot);
}

std::string MadeDirectories::Ensure(const std::string& path) {
  if (path.empty()) return "cannot create directory: no name";
  // Each prefix that ends before a slash, then the whole path.
  std::vector<std::string> prefixes;
  // "a/b/c" gives a, a/b and a/b/c. Starting at 1 skips the slash of the root.
  for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    prefixes.push_back(path.substr(0, at));
  }
  prefixes.push_back(path);
  for (const std::string& prefix : prefixes) {
    if (::mkdir(prefix.c_str(), 0777) == 0) {
      made_.push_back({prefix, RegisterForCleanup(prefix, CleanupKind::kFolder)});
      continue;
    }
    const int error = errno;
    struct stat info {};
    // mkdir also fails for a folder that is already there, and stat accepts a link to one. Such
    // folders never enter made_, so they are not removed later.
    if (::stat(prefix.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    if (error == EEXIST) {
      return "cannot create directory " + path + ": " + prefix + " is in the way, not a folder";
    }
    return "cannot create directory " + path + ": " + ErrorText(error);
  }
  return {};
}

void MadeDirectories::Keep() {
  keep_ = true;
  for (Made& made : made_) Unregister(made.signalSlot);
}

void MadeDirectories::RemoveEmpty() {
  // Newest first: a/b must go before a can be empty.
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
    Unregister(it->signalSlot);
    ::rmdir(it->path.c_str());  // fails, as it should, when something is inside
  }
  made_.clear();
}

}  // namespace velm
