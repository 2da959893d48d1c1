// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Waits for files to be saved. The folders that hold them are watched, not the files, so
// that a save through a temporary file and a rename over the old one (as editors save) is
// seen as well as a save in place.

#include <string>
#include <vector>

#include "io/unique_fd.h"

namespace velm {

class FolderWatch {
 public:
  FolderWatch();
  // Watches for saves of `path` (nothing for an empty path). A failure is kept in error().
  void Follow(const std::string& path);
  // Blocks until a followed file is written and closed, moved into place or created; then
  // returns the names (as followed) of the files that changed, after the burst of events
  // of one save has passed.
  std::vector<std::string> WaitForChange();
  const std::string& error() const { return error_; }

 private:
  struct Followed {
    int folder;        // the watch descriptor of its folder
    std::string name;  // its name in that folder
    std::string path;  // as given to Follow
  };
  std::vector<std::string> ReadEvents(int timeoutMs);

  UniqueFd fd_;
  std::vector<Followed> followed_;
  std::string error_;
};

}  // namespace velm
