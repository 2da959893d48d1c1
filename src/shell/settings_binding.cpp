// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/settings_binding.h"

namespace velm {

SettingsBinding::SettingsBinding() : stored_(ReadSettings(SettingsFilePath())) {}

void SettingsBinding::Write(PlayerSettings now, std::optional<QPoint> position) const {
  if (ForThisRun(Option::Reduce)) now.reduce = stored_.reduce;
  if (ForThisRun(Option::Multitask)) now.multitask = stored_.multitask;
  if (ForThisRun(Option::Scale)) now.view.scale = stored_.view.scale;
  WriteSettings(SettingsFilePath(), now, position);
}

}  // namespace velm
