// SPDX-License-Identifier: GPL-3.0-or-later
// winvelm: the desktop player. `winvelm [OPTIONS] [FILE]` plays FILE at once when it loads.
#include <QStringList>
#include <cstdio>
#include <exception>

#include "shell/command_line.h"
#include "shell/player_app.h"

int main(int argc, char** argv) {
  try {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const velm::PlayerCommandLine line = velm::ParsePlayerCommandLine(arguments);
    if (const int status = velm::ReportCommandLine(line); status >= 0) return status;
    velm::CPlayerApp app(argv[0]);
    if (!app.InitInstance(line)) return velm::kExitStartFailed;
    return app.Run();
  } catch (const std::exception& error) {
    // Outside the event loop; inside it the application object reports the same way.
    std::fprintf(stderr, "winvelm: %s\n", error.what());
    return 1;
  }
}
