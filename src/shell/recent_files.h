// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The "Recent files" submenu of the File menu: the scenarios that loaded last, newest first.

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QMenu;

namespace velm {

class RecentFiles : public QObject {
  Q_OBJECT

 public:
  // `open` is called with the path of the entry chosen.
  RecentFiles(QMenu* menu, std::function<void(const QString&)> open);

  // Puts `path` (made absolute) first; an entry for the same file moves up, the oldest of
  // more than kMaxRecentFiles goes.
  void Add(const QString& path);
  void Clear();
  void SetFiles(const QStringList& files);
  const QStringList& files() const { return files_; }
  // The folder of the newest entry, or an empty string when there is none or it is gone.
  QString LastFolder() const;

  QMenu* menu() const { return menu_; }

  // "&1 /path/demo.QRX": the mnemonic and the path, '&' in it doubled.
  static QString EntryText(int number, const QString& path);

 private:
  // Fills the menu anew: one entry per file (files that are gone are shown disabled), then
  // "Clear list".
  void Rebuild();

  QMenu* menu_;
  std::function<void(const QString&)> open_;
  QStringList files_;
};

}  // namespace velm
