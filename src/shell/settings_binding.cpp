// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/settings_binding.h"

namespace velm {

namespace {

// Reads the settings at the start of a run and merges three states when writing: those read at
// start, those of the run now and those in the file at that moment. A value that differs from the
// start wins; otherwise the file's value stays. Write first puts the stored value back for each
// option flagged for this run, so that it compares as unchanged and does not reach the file.
template <typename T>
void TakeIfChanged(T& into, const T& start, const T& now) {
  if (now != start) into = now;
}

// The files this run opened, then those that others opened meanwhile, then the older ones.
QStringList MergeRecentFiles(const QStringList& start, const QStringList& now,
                             const QStringList& onDisk) {
  QStringList merged;
  const auto add = [&merged](const QString& path) {
    if (merged.size() < kMaxRecentFiles && !merged.contains(path)) merged << path;
  };
  // With A, B at start, C, A, B now and D, A, B on disk, the three passes add C, then D, then A
  // and B. After the list was cleared, only what others added remains.
  for (const QString& path : now) {
    if (!start.contains(path)) add(path);
  }
  for (const QString& path : onDisk) {
    if (!start.contains(path)) add(path);
  }
  for (const QString& path : now) add(path);
  return merged;
}

}  // namespace

PlayerSettings MergeRunChanges(const PlayerSettings& start, const PlayerSettings& now,
                               const PlayerSettings& onDisk) {
  PlayerSettings merged = onDisk;
  TakeIfChanged(merged.reduce, start.reduce, now.reduce);
  TakeIfChanged(merged.multitask, start.multitask, now.multitask);
  TakeIfChanged(merged.pauseWhenInactive, start.pauseWhenInactive, now.pauseWhenInactive);
  TakeIfChanged(merged.mute, start.mute, now.mute);
  TakeIfChanged(merged.volume, start.volume, now.volume);
  // Every View option, one by one.
  TakeIfChanged(merged.view.scale, start.view.scale, now.view.scale);
  TakeIfChanged(merged.view.fullScreenScale, start.view.fullScreenScale, now.view.fullScreenScale);
  TakeIfChanged(merged.view.aspect, start.view.aspect, now.view.aspect);
  TakeIfChanged(merged.view.fitWindow, start.view.fitWindow, now.view.fitWindow);
  TakeIfChanged(merged.view.fillScreen, start.view.fillScreen, now.view.fillScreen);
  // A mere change of order counts as a change too; an equal list leaves the file's own untouched.
  if (now.recentFiles != start.recentFiles) {
    merged.recentFiles = MergeRecentFiles(start.recentFiles, now.recentFiles, onDisk.recentFiles);
  }
  return merged;
}

std::optional<QPoint> MergeRunPosition(const PlayerSettings& start, std::optional<QPoint> now,
                                       const PlayerSettings& onDisk) {
  if (!now) return std::nullopt;
  // An empty optional equals no number, so a run that started without a stored position counts as
  // moved and its position is written.
  const bool unmoved = start.left == now->x() && start.top == now->y();
  if (unmoved && onDisk.left && onDisk.top) return QPoint(*onDisk.left, *onDisk.top);
  return now;
}

SettingsBinding::SettingsBinding() {
  RemoveStaleTemporaries(SettingsFilePath());
  stored_ = ReadSettings(SettingsFilePath());
}

QString SettingsBinding::Write(PlayerSettings now, std::optional<QPoint> position) const {
  if (ForThisRun(Option::Reduce)) now.reduce = stored_.reduce;
  if (ForThisRun(Option::Multitask)) now.multitask = stored_.multitask;
  if (ForThisRun(Option::Scale)) now.view.scale = stored_.view.scale;
  const QString path = SettingsFilePath();
  const PlayerSettings onDisk = ReadSettings(path);
  return WriteSettingsWithReason(path, MergeRunChanges(stored_, now, onDisk),
                                 MergeRunPosition(stored_, position, onDisk));
}

}  // namespace velm
