// SPDX-License-Identifier: GPL-3.0-or-later
// Bytes -> a scenario file -> Load; when it loads, Reset and a bounded run.

#include <unistd.h>

#include <cstdio>
#include <string>

#include "fuzz_support.h"

namespace {

std::string ScratchPath() {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/velm-fuzz-load-" + std::to_string(getpid()) +
         ".QRX";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = ScratchPath();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);

  velm::fuzz::Rig rig;
  if (rig.engine->Load(path) == 1) velm::fuzz::RunBounded(rig, {});
  return 0;
}
