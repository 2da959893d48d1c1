// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// `winvelm --watch FILE`: plays FILE (a scenario, or a manifest that is packed first) and,
// whenever it or a file the manifest names is saved, packs it again, reloads it and plays it
// from the start in the same window, with the check's first error, if any, shown over the
// picture for a few seconds. The folders are watched, so that saves through a temporary
// file and a rename are followed too.

#include <QDateTime>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <vector>

namespace velm {

class CPlayerFrame;
struct Manifest;

class WatchController : public QObject {
  Q_OBJECT

 public:
  WatchController(CPlayerFrame& frame, const QString& file);
  // Packs (for a manifest), loads and plays the file, and starts watching.
  void Start();
  // The text shown over the picture now; empty when nothing is shown.
  QString shownError() const;
  // A save came during a full-screen play; it is loaded once that play has ended.
  bool reloadWaitsForPlay() const { return reloadWaits_; }

 private:
  struct Stamp {
    QDateTime modified;
    qint64 size = -1;
    qint64 inode = 0;
    friend bool operator==(const Stamp&, const Stamp&) = default;
  };
  static Stamp StampOf(const QString& path);
  void OnFolderChanged();
  void Reload();
  // The scenario to load: the file itself, or the manifest packed to a temporary file;
  // empty (with `error` set) when the manifest cannot be packed.
  QString Prepare(QString& error);
  void Follow(const QStringList& files);
  // Checks the scenario last prepared and shows its first error.
  void CheckPrepared();
  void ShowError(const QString& text);

  CPlayerFrame& frame_;
  QString file_;
  bool manifest_ = false;
  QFileSystemWatcher watcher_;
  QMap<QString, Stamp> followed_;
  QTimer settle_;  // the events of one save come together
  QTemporaryDir packed_;
  int generation_ = 0;  // of the packed file
  // What Prepare made, for the check: the scenario's bytes and, for a manifest, the manifest.
  std::vector<uint8_t> preparedBytes_;
  std::shared_ptr<const Manifest> preparedManifest_;
  int reloads_ = 0;
  bool reloadWaits_ = false;
  QPointer<QLabel> overlay_;
  QTimer overlayTimer_;
};

}  // namespace velm
