// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/recent_files.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>

#include "shell/player_settings.h"

namespace velm {

// Keeps a newest-first list of paths and mirrors it in a menu, which is rebuilt after each change
// and again before it shows. Choosing an entry hands its path to the callback; the list itself
// changes only through Add, Clear and SetFiles.
RecentFiles::RecentFiles(QMenu* menu, std::function<void(const QString&)> open)
    : QObject(menu), menu_(menu), open_(std::move(open)) {
  // Whether a file is still there is asked each time the menu opens.
  connect(menu_, &QMenu::aboutToShow, this, &RecentFiles::Rebuild);
  Rebuild();
}

void RecentFiles::Add(const QString& path) {
  const QString absolute = QFileInfo(path).absoluteFilePath();
  // Paths are compared as text, so a symbolic link and its target stay two entries.
  files_.removeAll(absolute);
  files_.prepend(absolute);
  while (files_.size() > kMaxRecentFiles) files_.removeLast();
  Rebuild();
}

void RecentFiles::Clear() {
  files_.clear();
  Rebuild();
}

void RecentFiles::SetFiles(const QStringList& files) {
  files_.clear();
  for (const QString& file : files) {
    if (!file.isEmpty() && !files_.contains(file) && files_.size() < kMaxRecentFiles)
      files_ << file;
  }
  Rebuild();
}

QString RecentFiles::LastFolder() const {
  if (files_.isEmpty()) return {};
  const QFileInfo newest(files_.constFirst());
  // The newest file itself may be gone; its folder still counts as long as that exists.
  return newest.absoluteDir().exists() ? newest.absolutePath() : QString();
}

QString RecentFiles::EntryText(int number, const QString& path) {
  QString shown = QDir::toNativeSeparators(path);
  shown.replace(QLatin1Char('&'), QLatin1String("&&"));
  // The path goes in last, so a "%1" within it is not taken for a placeholder.
  return QStringLiteral("&%1 %2").arg(number).arg(shown);
}

void RecentFiles::Rebuild() {
  menu_->clear();
  int number = 0;
  for (const QString& file : files_) {
    QAction* entry = menu_->addAction(EntryText(++number, file));
    entry->setEnabled(QFileInfo(file).isFile());
    // The path is captured by copy, as files_ may have changed by the time the entry is chosen.
    connect(entry, &QAction::triggered, this, [this, file] { open_(file); });
  }
  if (number > 0) menu_->addSeparator();
  QAction* clear = menu_->addAction(QStringLiteral("Clear list"), this, &RecentFiles::Clear);
  clear->setEnabled(number > 0);
}

}  // namespace velm
