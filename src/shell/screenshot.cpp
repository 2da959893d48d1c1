// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/screenshot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <vector>

#include "authoring/png_files.h"
#include "io/file_io.h"

namespace velm {

namespace {

// More screenshots than this within one second is not a user pressing a key.
constexpr int kMaxNumber = 1000;

// The PNG that `velm render --snapshot` writes of the same surface.
QString EncodePng(const Surface& surface, std::vector<uint8_t>& png) {
  if (!EncodeSurfacePng(surface, /*fast=*/false, png).empty()) {
    return QStringLiteral("cannot encode the PNG");
  }
  return {};
}

// Through a temporary beside it, renamed into place once complete.
QString WriteNewFile(const QString& path, const std::vector<uint8_t>& bytes) {
  const std::string error = WriteOutputFile(QFile::encodeName(path).toStdString(), bytes);
  return QString::fromLocal8Bit(error.data(), static_cast<qsizetype>(error.size()));
}

}  // namespace

QString ScreenshotFolder() {
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  return pictures + QStringLiteral("/WinVELM");
}

QString ScreenshotFileName(const QString& scenarioPath, const QDateTime& when, int number) {
  QString base = QFileInfo(scenarioPath).completeBaseName();
  if (base.isEmpty()) base = QStringLiteral("WinVELM");
  QString name = base + QLatin1Char('-') + when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
  if (number > 1) name += QLatin1Char('-') + QString::number(number);
  return name + QStringLiteral(".png");
}

ScreenshotResult SaveScreenshot(const Surface& surface, const QString& folder,
                                const QString& scenarioPath, const QDateTime& when) {
  MadeDirectories made;
  if (const std::string error = made.Ensure(QFile::encodeName(folder).toStdString());
      !error.empty()) {
    return {{}, QString::fromLocal8Bit(error.data(), static_cast<qsizetype>(error.size()))};
  }
  // The pictures folder of the player stays once made, as the user will look there.
  made.Keep();
  std::vector<uint8_t> png;
  if (QString error = EncodePng(surface, png); !error.isEmpty()) return {{}, error};
  for (int number = 1; number <= kMaxNumber; ++number) {
    const QString path = QDir(folder).filePath(ScreenshotFileName(scenarioPath, when, number));
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) continue;
    QString error = WriteNewFile(path, png);
    return {error.isEmpty() ? path : QString(), error};
  }
  return {{}, QStringLiteral("too many screenshots of this second in %1").arg(folder)};
}

}  // namespace velm
