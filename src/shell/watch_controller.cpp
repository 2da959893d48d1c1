// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/watch_controller.h"

#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>
#include <memory>

#include "authoring/manifest.h"
#include "shell/player_frame.h"
#include "tools/check_findings.h"
#include "tools/pack_command.h"

namespace velm {
namespace {

constexpr int kSettleMs = 20;        // after the first event of a save
constexpr int kErrorShownMs = 4000;  // the check's first error over the picture
constexpr int kCheckAfterMs = 100;   // after the reload, so that its picture comes first

// The check's first error in `bytes` (a scenario) as "FILE:LINE:COLUMN: error: TEXT".
QString FirstError(std::vector<uint8_t> bytes, const Manifest* manifest, const QString& name) {
  const CheckOptions options;
  HeadlessSession session(CheckSessionOptions(options));
  const auto placed =
      CheckScenarioBytes(session, std::move(bytes), manifest, name.toStdString(), options);
  if (!placed) return {};
  for (const PlacedFinding& finding : *placed) {
    if (finding.finding.severity == Severity::Error) {
      return QString::fromStdString(FindingLine(finding));
    }
  }
  return {};
}

std::vector<uint8_t> ReadAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  return {bytes.begin(), bytes.end()};
}

}  // namespace

WatchController::WatchController(CPlayerFrame& frame, const QString& file)
    : frame_(frame), file_(file), manifest_(file.endsWith(QStringLiteral(".manifest"))) {
  settle_.setSingleShot(true);
  settle_.setInterval(kSettleMs);
  connect(&settle_, &QTimer::timeout, this, &WatchController::Reload);
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this,
          &WatchController::OnFolderChanged);
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &WatchController::OnFolderChanged);
  overlayTimer_.setSingleShot(true);
  connect(&overlayTimer_, &QTimer::timeout, this, [this] {
    if (overlay_) overlay_->hide();
  });
}

WatchController::Stamp WatchController::StampOf(const QString& path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return {};
  const QFileInfo file(path);
  return {file.lastModified(), static_cast<qint64>(info.st_size), static_cast<qint64>(info.st_ino)};
}

void WatchController::Follow(const QStringList& files) {
  followed_.clear();
  for (const QString& path : files) {
    if (path.isEmpty()) continue;
    followed_.insert(path, StampOf(path));
    QString folder = QFileInfo(path).absolutePath();
    if (!watcher_.directories().contains(folder)) watcher_.addPath(folder);
    // A save in place changes only the file, not its folder.
    if (QFileInfo::exists(path) && !watcher_.files().contains(path)) watcher_.addPath(path);
  }
}

void WatchController::Start() { Reload(); }

void WatchController::OnFolderChanged() {
  for (auto it = followed_.begin(); it != followed_.end(); ++it) {
    if (StampOf(it.key()) != it.value()) {
      settle_.start();
      return;
    }
  }
}

QString WatchController::Prepare(QString& error) {
  QStringList files{file_};
  preparedManifest_.reset();
  preparedBytes_.clear();
  if (!manifest_) {
    Follow(files);
    preparedBytes_ = ReadAll(file_);
    return file_;
  }
  try {
    auto manifest = std::make_shared<const Manifest>(ReadManifest(file_.toStdString()));
    for (const std::string& input : ManifestInputs(*manifest)) {
      files.append(QString::fromStdString(input));
    }
    Follow(files);
    std::vector<uint8_t> bytes = PackInMemory(*manifest);
    // A new folder each time: the player sees a new file, never one it has open; the file
    // is named after the manifest, for the window's title.
    const QString folder = packed_.filePath(QString::number(++generation_));
    QDir().mkpath(folder);
    QString path =
        folder + QLatin1Char('/') + QFileInfo(file_).completeBaseName() + QStringLiteral(".QRX");
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size())) {
      error = QStringLiteral("cannot write the packed scenario to %1").arg(path);
      return {};
    }
    out.close();
    QDir(packed_.filePath(QString::number(generation_ - 1))).removeRecursively();
    preparedBytes_ = std::move(bytes);
    preparedManifest_ = std::move(manifest);
    return path;
  } catch (const std::exception& e) {
    // The files of the last manifest that parsed stay followed, with their stamps as now, so
    // that other changes in their folders do not reload the same failure again.
    Follow(followed_.isEmpty() ? files : QStringList(followed_.keys()));
    error = QString::fromLocal8Bit(e.what());
    return {};
  }
}

void WatchController::Reload() {
  // A full-screen play (Multitask off) takes no new file until it ends: tried again then.
  reloadWaits_ = !frame_.canLoad();
  if (reloadWaits_) {
    settle_.start();
    return;
  }
  QString error;
  const QString path = Prepare(error);
  if (path.isEmpty()) {
    ShowError(error);
    return;
  }
  frame_.LoadAndPlay(path);
  // The check plays the scenario headless: after the first picture is up.
  const int reload = ++reloads_;
  QTimer::singleShot(kCheckAfterMs, this, [this, reload] {
    if (reload == reloads_) CheckPrepared();  // otherwise saved again meanwhile
  });
}

void WatchController::CheckPrepared() {
  ShowError(FirstError(preparedBytes_, preparedManifest_.get(), file_));
}

void WatchController::ShowError(const QString& text) {
  if (text.isEmpty()) {
    if (overlay_) overlay_->hide();
    return;
  }
  QWidget* picture = frame_.centralWidget();
  if (picture == nullptr) return;
  if (!overlay_) {
    overlay_ = new QLabel(picture);
    overlay_->setObjectName(QStringLiteral("watchError"));
    overlay_->setWordWrap(true);
    overlay_->setStyleSheet(
        QStringLiteral("QLabel { background: rgba(0, 0, 0, 190); color: #ffd060; padding: 6px; }"));
    overlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  overlay_->setText(text);
  overlay_->setFixedWidth(picture->width());
  overlay_->adjustSize();
  overlay_->move(0, 0);
  overlay_->show();
  overlay_->raise();
  overlayTimer_.start(kErrorShownMs);
}

QString WatchController::shownError() const {
  return overlay_ && overlay_->isVisible() ? overlay_->text() : QString();
}

}  // namespace velm
