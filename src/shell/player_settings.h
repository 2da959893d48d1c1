#pragma once
// The settings file "VELM32.INI": the two options and the window position.

#include <QPoint>
#include <QString>
#include <cstdint>
#include <optional>

namespace velm {

struct PlayerSettings {
  int32_t reduce = 0;
  int32_t multitask = 1;
  std::optional<int32_t> left;  // absent: centre the window
  std::optional<int32_t> top;
};

// $XDG_CONFIG_HOME/WinVELM/VELM32.INI, or ~/.config/WinVELM/VELM32.INI when the variable is
// unset, empty or not an absolute path.
QString SettingsFilePath();

// Reads a value as the private-profile service does: blanks, an optional sign and the
// digits that follow; text after the digits is ignored. No digits, or a number outside
// 32 bits, gives nothing.
std::optional<int32_t> ParseProfileInt(const QString& text);

// Missing file, section or key, or a value that is not a number: the defaults.
PlayerSettings ReadSettings(const QString& path);

// Writes OPTIONS/REDUCE and OPTIONS/MULTITASK, and WINDOW/LEFT and WINDOW/TOP when a
// position is given; keys not written keep what the file held.
void WriteSettings(const QString& path, int32_t reduce, int32_t multitask,
                   std::optional<QPoint> position);

}  // namespace velm
