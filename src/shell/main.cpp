// SPDX-License-Identifier: GPL-3.0-or-later
// winvelm: the desktop player. `winvelm [OPTIONS] [FILE]` plays FILE at once when it loads.
#include <QStringList>

#include "shell/command_line.h"
#include "shell/player_app.h"

int main(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const velm::PlayerCommandLine line = velm::ParsePlayerCommandLine(arguments);
  if (const int status = velm::ReportCommandLine(line); status >= 0) return status;
  velm::CPlayerApp app(argv[0]);
  if (!app.InitInstance(line)) return velm::kExitStartFailed;
  return app.Run();
}
