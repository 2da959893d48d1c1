// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/screenshot.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>
#include <QStandardPaths>

namespace velm {

namespace {

// More screenshots than this within one second is not a user pressing a key.
constexpr int kMaxNumber = 1000;

QString EncodePng(const Surface& surface, QByteArray& png) {
  const QImage image(reinterpret_cast<const uchar*>(surface.pixels().data()), surface.width(),
                     surface.height(), surface.width() * 4, QImage::Format_RGB32);
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (image.isNull() || !image.save(&buffer, "PNG")) return QStringLiteral("cannot encode the PNG");
  return {};
}

QString WriteNewFile(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
  }
  return {};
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
  if (!QDir().mkpath(folder)) return {{}, QStringLiteral("cannot make the folder %1").arg(folder)};
  QByteArray png;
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
