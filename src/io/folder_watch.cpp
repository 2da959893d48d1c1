// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/folder_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>

namespace velm {
namespace {

constexpr uint32_t kSaveEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE;
// After the first event of a save, the others of the same save (a rename after the write,
// a second file of a manifest saved at once) come within this time.
constexpr int kBurstMs = 30;

}  // namespace

FolderWatch::FolderWatch() : fd_(::inotify_init1(IN_CLOEXEC)) {
  if (!fd_.valid()) error_ = "cannot watch files: " + ErrorText(errno);
}

void FolderWatch::Follow(const std::string& path) {
  if (path.empty() || !fd_.valid()) return;
  const std::filesystem::path file(path);
  std::filesystem::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  const int wd = ::inotify_add_watch(fd_.get(), folder.c_str(), kSaveEvents);
  if (wd < 0) {
    error_ = folder.string() + ": cannot watch the folder: " + ErrorText(errno);
    return;
  }
  followed_.push_back({wd, file.filename().string(), path});
}

std::vector<std::string> FolderWatch::ReadEvents(int timeoutMs) {
  std::vector<std::string> changed;
  pollfd ready{fd_.get(), POLLIN, 0};
  if (::poll(&ready, 1, timeoutMs) <= 0) return changed;
  alignas(inotify_event) std::array<char, 16384> buffer;
  const ssize_t got = ::read(fd_.get(), buffer.data(), buffer.size());
  for (ssize_t at = 0; got > 0 && at < got;) {
    const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    if (event->len == 0) continue;
    const std::string name(event->name);
    for (const Followed& f : followed_) {
      if (f.folder == event->wd && f.name == name &&
          std::find(changed.begin(), changed.end(), f.path) == changed.end()) {
        changed.push_back(f.path);
      }
    }
  }
  return changed;
}

std::vector<std::string> FolderWatch::WaitForChange() {
  std::vector<std::string> changed;
  while (changed.empty() && fd_.valid()) changed = ReadEvents(-1);
  // The rest of the burst; IN_CREATE of a file that is still being written comes first.
  for (std::vector<std::string> more = ReadEvents(kBurstMs); !more.empty();
       more = ReadEvents(kBurstMs)) {
    for (std::string& path : more) {
      if (std::find(changed.begin(), changed.end(), path) == changed.end()) {
        changed.push_back(std::move(path));
      }
    }
  }
  return changed;
}

}  // namespace velm
