// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The settings of a run: what the settings file held at start, and which of its options the
// command line changed for this run alone. Those are written back as they were stored, unless
// the user changes them in the menu meanwhile.

#include <QPoint>
#include <array>
#include <optional>

#include "shell/player_settings.h"

namespace velm {

class SettingsBinding {
 public:
  enum class Option { Reduce, Multitask, Scale, kCount };

  // Reads the settings file.
  SettingsBinding();

  const PlayerSettings& stored() const { return stored_; }
  void SetForThisRun(Option option) { forThisRun_.at(Index(option)) = true; }
  void ChosenByUser(Option option) { forThisRun_.at(Index(option)) = false; }
  // Writes `now` into the settings file, with the stored value of every option that only the
  // command line changed, and the window's position when one is given.
  void Write(PlayerSettings now, std::optional<QPoint> position) const;

 private:
  static std::size_t Index(Option option) { return static_cast<std::size_t>(option); }
  bool ForThisRun(Option option) const { return forThisRun_.at(Index(option)); }

  PlayerSettings stored_;
  std::array<bool, static_cast<std::size_t>(Option::kCount)> forThisRun_{};
};

}  // namespace velm
