#include "tools/pack_command.h"

#include <cstdio>

namespace velm {

int RunPackCommand(std::span<char* const> args) {
  (void)args;
  std::fputs("velm pack: usage: velm pack MANIFEST -o OUTPUT.QRX (not available in this build yet)\n", stderr);
  return 2;
}

}  // namespace velm
