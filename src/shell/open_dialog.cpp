// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/open_dialog.h"

#include <QDir>
#include <QFileInfo>

namespace velm {

// Finds the one file that differs from a typed path only in its extension's case;
// ScenarioOpenDialog::accept selects it before QFileDialog's own accept checks the name.
QString ExistingFileIgnoringExtensionCase(const QString& path) {
  const QFileInfo typed(path);
  if (typed.exists()) return path;
  const QString base = typed.completeBaseName();
  const QString extension = typed.suffix();
  // Without an extension there is nothing to match by case.
  if (extension.isEmpty()) return {};
  const QFileInfoList candidates = typed.absoluteDir().entryInfoList(QDir::Files | QDir::Hidden);
  QString found;
  for (const QFileInfo& candidate : candidates) {
    if (candidate.completeBaseName() != base ||
        candidate.suffix().compare(extension, Qt::CaseInsensitive) != 0) {
      continue;
    }
    // For "a.qrx", a folder holding both "a.QRX" and "a.Qrx" gives an empty result.
    if (!found.isEmpty()) return {};  // more than one: the user chooses
    found = candidate.absoluteFilePath();
  }
  return found;
}

void ScenarioOpenDialog::accept() {
  const QStringList chosen = selectedFiles();
  if (chosen.size() == 1 && !QFileInfo::exists(chosen.constFirst())) {
    const QString existing = ExistingFileIgnoringExtensionCase(chosen.constFirst());
    if (!existing.isEmpty()) selectFile(existing);
  }
  QFileDialog::accept();
}

}  // namespace velm
