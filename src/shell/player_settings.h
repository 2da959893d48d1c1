// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The settings file "VELM32.INI": the two options and the window position, and the
// player's own additions in sections of their own (PLAYER, RECENT, VIEW).

#include <QPoint>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "shell/view_options.h"

namespace velm {

inline constexpr int kMaxRecentFiles = 8;
inline constexpr int kFullVolume = 100;

struct PlayerSettings {
  // OPTIONS and WINDOW
  int32_t reduce = 0;
  int32_t multitask = 1;
  std::optional<int32_t> left;  // absent: centre the window
  std::optional<int32_t> top;
  // PLAYER
  bool pauseWhenInactive = false;
  bool mute = false;
  int volume = kFullVolume;  // percent, 0 to 100
  // RECENT: newest first, at most kMaxRecentFiles
  QStringList recentFiles;
  // VIEW: SCALE 1 to 16, FULLSCREENSCALE, ASPECT, FIT and FILLSCREEN 0 or 1; out of range
  // gives the default
  ViewOptions view;
};

// $XDG_CONFIG_HOME/WinVELM/VELM32.INI, or ~/.config/WinVELM/VELM32.INI when the variable is
// unset, empty or not an absolute path.
QString SettingsFilePath();

// Reads a value as the private-profile service does: blanks, an optional sign and the
// digits that follow; text after the digits is ignored. No digits, or a number outside
// 32 bits, gives nothing.
std::optional<int32_t> ParseProfileInt(const QString& text);

// Section and key names are read without regard to case. A missing, unreadable or
// non-regular file (a FIFO, a device), a missing section or key, or a value that is not a
// number: the defaults.
PlayerSettings ReadSettings(const QString& path);

// Writes OPTIONS/REDUCE and OPTIONS/MULTITASK, WINDOW/LEFT and WINDOW/TOP when a position is
// given, the PLAYER and VIEW keys when they differ from the defaults or the file has them, and the
// RECENT list when it is not empty or the file has one (each path quoted when it would not
// read back as it is: QuoteProfileValue). Every other line of the file stays as it was. A
// symlink is followed; a target that is no regular file (/dev/null, a FIFO) is written
// through or, when that cannot be done at once, left alone. Empty when the file was written,
// otherwise why not ("cannot write PATH: reason").
QString WriteSettingsWithReason(const QString& path, const PlayerSettings& settings,
                                std::optional<QPoint> position);
// The same, true when the file was written.
bool WriteSettings(const QString& path, const PlayerSettings& settings,
                   std::optional<QPoint> position);

// Removes the temporaries that an interrupted write of the settings file left beside it
// (".VELM32.INI.tmp-XXXXXX"): regular files of this user, last changed more than a minute
// ago, so that a write going on in another player is left alone.
void RemoveStaleTemporaries(const QString& path);

}  // namespace velm
