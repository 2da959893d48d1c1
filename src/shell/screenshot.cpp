// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/screenshot.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>
#include <string_view>

#include "io/file_io.h"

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

// Through a temporary beside it, renamed into place once complete.
QString WriteNewFile(const QString& path, const QByteArray& bytes) {
  const std::string error = WriteOutputFile(QFile::encodeName(path).toStdString(),
                                            std::string_view(bytes.constData(), bytes.size()));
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
