// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The settings of a run: what the settings file held at start, and which of its options the
// command line changed for this run alone. Those are written back as they were stored, unless
// the user changes them in the menu meanwhile. At close the file is read again and only what
// this run changed is written over it, so that players open at the same time keep each
// other's changes.

#include <QPoint>
#include <QString>
#include <array>
#include <optional>

#include "shell/player_settings.h"

namespace velm {

// The settings to write at close: what the file holds now (`onDisk`), with every value that
// the run changed from `start` taken from `now`. A changed recent list holds the files the
// run added, then those that others added meanwhile (in `onDisk`, not in `start`), then the
// rest of the run's list, at most kMaxRecentFiles.
PlayerSettings MergeRunChanges(const PlayerSettings& start, const PlayerSettings& now,
                               const PlayerSettings& onDisk);
// The window position to write: `now`, unless it is where the run started and the file
// now holds another one. Nothing when there is no position to write.
std::optional<QPoint> MergeRunPosition(const PlayerSettings& start, std::optional<QPoint> now,
                                       const PlayerSettings& onDisk);

class SettingsBinding {
 public:
  enum class Option { Reduce, Multitask, Scale, kCount };

  // Removes stale temporaries of the settings file and reads it.
  SettingsBinding();

  const PlayerSettings& stored() const { return stored_; }
  void SetForThisRun(Option option) { forThisRun_.at(Index(option)) = true; }
  void ChosenByUser(Option option) { forThisRun_.at(Index(option)) = false; }
  // Writes the changes of `now` into the settings file as it is now (MergeRunChanges), with
  // the stored value of every option that only the command line changed, and the window's
  // position when one is given. Empty when written, otherwise why not.
  QString Write(PlayerSettings now, std::optional<QPoint> position) const;

 private:
  static std::size_t Index(Option option) { return static_cast<std::size_t>(option); }
  bool ForThisRun(Option option) const { return forThisRun_.at(Index(option)); }

  PlayerSettings stored_;
  std::array<bool, static_cast<std::size_t>(Option::kCount)> forThisRun_{};
};

}  // namespace velm
