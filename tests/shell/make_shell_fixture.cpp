// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a scenario of the player tests: make_shell_fixture OUT.qrx [still|short|sound|colours]
// "still" (the default) shows the band picture and waits ten minutes; "short" shows it and
// ends after 50 ms; "sound" shows it and waits for a clip of one minute to play out; "colours"
// is "still" with a picture of all 16 colours in small cells.
#include <cstdio>
#include <cstring>
#include <exception>

#include "shell_scenarios.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: make_shell_fixture OUT.qrx [still|short|sound|colours]\n");
    return 64;
  }
  const bool isShort = argc == 3 && std::strcmp(argv[2], "short") == 0;
  const bool isSound = argc == 3 && std::strcmp(argv[2], "sound") == 0;
  const bool isColours = argc == 3 && std::strcmp(argv[2], "colours") == 0;
  if (argc == 3 && !isShort && !isSound && !isColours && std::strcmp(argv[2], "still") != 0) {
    std::fprintf(stderr, "make_shell_fixture: unknown scenario %s\n", argv[2]);
    return 64;
  }
  try {
    using namespace velm::test;
    if (isSound) {
      SoundScenario(kWaitForSound, kMinuteOfSound).WriteTo(argv[1]);
    } else if (isColours) {
      ColourCellsScenario().WriteTo(argv[1]);
    } else {
      PictureScenario(isShort ? kShortPlay : kStillPicture).WriteTo(argv[1]);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_shell_fixture: %s\n", error.what());
    return 1;
  }
  return 0;
}
