// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/video_name.h"

#include <QFileInfo>

namespace velm {

QString WithVideoExtension(const QString& path) {
  if (path.isEmpty()) return path;
  const QString name = QFileInfo(path).fileName();
  if (name.isEmpty()) return path;  // a folder: the recorder says what is wrong
  if (name.endsWith(QLatin1Char('.'))) return path + QStringLiteral("mp4");
  // A name that starts with a dot and has no other ("~/.clip") has no extension either.
  if (name.lastIndexOf(QLatin1Char('.')) > 0) return path;
  return path + QStringLiteral(".mp4");
}

}  // namespace velm
