// Writes the still-picture scenario of the smoke test: make_shell_fixture OUT.qrx
#include <cstdio>
#include <exception>

#include "shell_scenarios.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_shell_fixture OUT.qrx\n");
    return 64;
  }
  try {
    velm::test::PictureScenario(velm::test::kStillPicture).WriteTo(argv[1]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_shell_fixture: %s\n", error.what());
    return 1;
  }
  return 0;
}
