// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The player's command line: `winvelm [OPTIONS] [FILE]`, read before any window exists, so
// that --help and --version work without a display.

#include <QString>
#include <QStringList>

namespace velm {

// Exit statuses of the player besides 0.
inline constexpr int kExitStartFailed = 1;  // no display, or the window could not be made
inline constexpr int kExitUsage = 64;       // the command line is wrong

struct PlayerCommandLine {
  enum class Action { Play, ShowHelp, ShowVersion, Error };
  Action action = Action::Play;
  QString file;         // the scenario to load and play at start; empty for none
  QStringList leftOut;  // further files, which are not played
  // Options for this run; the settings file keeps its own values unless the user toggles
  // the option in the menu.
  bool reduce = false;
  bool noMultitask = false;
  int scale = 0;            // View > Scale for this run, 1 to 4; 0: as the settings say
  bool fullScreen = false;  // start in the full-screen view
  QString error;            // why the line was refused (Action::Error)
};

// Reads the arguments, the program name first. Only the first FILE counts; further ones are
// left out. "--" ends the options, so `winvelm -- --help` plays a file called "--help".
PlayerCommandLine ParsePlayerCommandLine(const QStringList& arguments);

// The text of --help, the line of --version (the project's version).
QString PlayerHelpText();
QString PlayerVersionText();

// Prints what the line asks for (help and version on standard output; an error with the
// usage on standard error) and returns the exit status; for Action::Play, returns -1 and
// says on standard error which files are left out, if any.
int ReportCommandLine(const PlayerCommandLine& line);

}  // namespace velm
