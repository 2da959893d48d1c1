#include "shell/player_settings.h"

#include <QDir>
#include <QSettings>
#include <QStringList>
#include <QVariant>
#include <charconv>
#include <string>

namespace velm {

namespace {

const char* const kReduceKey = "OPTIONS/REDUCE";
const char* const kMultitaskKey = "OPTIONS/MULTITASK";
const char* const kLeftKey = "WINDOW/LEFT";
const char* const kTopKey = "WINDOW/TOP";

std::optional<int32_t> ReadInt(const QSettings& settings, const char* key) {
  const QVariant value = settings.value(key);
  if (!value.isValid()) return std::nullopt;
  // The INI reader splits a value at commas into a list; the profile service would not.
  const QString text = value.typeId() == QMetaType::QStringList
                           ? value.toStringList().join(QLatin1Char(','))
                           : value.toString();
  return ParseProfileInt(text);
}

}  // namespace

QString SettingsFilePath() {
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (base.isEmpty() || QDir::isRelativePath(base)) base = QDir::homePath() + "/.config";
  return base + "/WinVELM/VELM32.INI";
}

std::optional<int32_t> ParseProfileInt(const QString& text) {
  const std::string bytes = text.trimmed().toStdString();
  const char* first = bytes.data();
  const char* last = bytes.data() + bytes.size();
  if (first != last && *first == '+') {
    ++first;
    if (first != last && *first == '-') return std::nullopt;
  }
  int32_t value = 0;
  const auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc()) return std::nullopt;
  return value;
}

PlayerSettings ReadSettings(const QString& path) {
  const QSettings file(path, QSettings::IniFormat);
  PlayerSettings settings;
  settings.reduce = ReadInt(file, kReduceKey).value_or(0);
  settings.multitask = ReadInt(file, kMultitaskKey).value_or(1);
  settings.left = ReadInt(file, kLeftKey);
  settings.top = ReadInt(file, kTopKey);
  return settings;
}

void WriteSettings(const QString& path, int32_t reduce, int32_t multitask,
                   std::optional<QPoint> position) {
  QSettings file(path, QSettings::IniFormat);
  file.setValue(kReduceKey, QString::number(reduce));
  file.setValue(kMultitaskKey, QString::number(multitask));
  if (position) {
    file.setValue(kLeftKey, QString::number(position->x()));
    file.setValue(kTopKey, QString::number(position->y()));
  }
  file.sync();
}

}  // namespace velm
