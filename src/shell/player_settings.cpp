#include "shell/player_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string>

#include "shell/profile_file.h"

namespace velm {

namespace {

// A settings file is a few lines; anything much larger is not one.
constexpr qint64 kMaxSettingsBytes = 1 << 20;

const QByteArray kOptions = "OPTIONS";
const QByteArray kWindow = "WINDOW";
const QByteArray kPlayer = "PLAYER";
const QByteArray kRecent = "RECENT";
const QByteArray kPauseInactive = "PAUSEINACTIVE";
const QByteArray kMute = "MUTE";
const QByteArray kVolume = "VOLUME";

QByteArray RecentKey(int n) { return "FILE" + QByteArray::number(n); }

// --- the file itself ---

// The bytes of a regular file; nothing for a missing, unreadable or non-regular one. The
// open does not block, so a FIFO cannot stall the start.
std::optional<QByteArray> ReadRegularFile(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  QFile file;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return std::nullopt;
  }
  QByteArray bytes = file.read(kMaxSettingsBytes + 1);
  if (bytes.size() > kMaxSettingsBytes || file.error() != QFileDevice::NoError) return std::nullopt;
  return bytes;
}

// Follows symlinks to the file a write lands in; the path itself when it names nothing.
QString WriteTarget(const QString& path) {
  const QFileInfo info(path);
  if (!info.isSymLink()) return path;
  const QString target = info.canonicalFilePath();
  // A dangling link: write where it points.
  return target.isEmpty() ? info.symLinkTarget() : target;
}

bool WriteAll(int fd, const QByteArray& bytes) {
  const char* data = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, static_cast<std::size_t>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    left -= n;
  }
  return true;
}

// A device or a FIFO takes the bytes as it is; one that cannot take them at once (a FIFO
// without a reader) is left alone.
bool WriteThrough(const QString& target, const QByteArray& bytes) {
  const QByteArray name = QFile::encodeName(target);
  const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, bytes);
  return ::close(fd) == 0 && written;
}

// A regular file is replaced as a whole: a temporary beside it, renamed over it.
bool ReplaceRegularFile(const QString& target, const QByteArray& bytes, mode_t mode) {
  QByteArray temp = QFile::encodeName(target) + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  bool done = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
  done = ::close(fd) == 0 && done;
  done = done && ::rename(temp.constData(), QFile::encodeName(target).constData()) == 0;
  if (!done) ::unlink(temp.constData());
  return done;
}

bool WriteSettingsFile(const QString& path, const QByteArray& bytes) {
  const QString target = WriteTarget(path);
  struct stat info {};
  if (::stat(QFile::encodeName(target).constData(), &info) == 0) {
    if (S_ISREG(info.st_mode)) return ReplaceRegularFile(target, bytes, info.st_mode & 07777);
    if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) return WriteThrough(target, bytes);
    return false;  // a folder, a block device, a socket: left alone
  }
  if (errno != ENOENT) return false;
  if (!QDir().mkpath(QFileInfo(target).absolutePath())) return false;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return ReplaceRegularFile(target, bytes, 0666 & ~mask);
}

// --- values ---

std::optional<int32_t> IntValue(const ProfileText& file, const QByteArray& section,
                                const QByteArray& key) {
  const std::optional<QByteArray> text = file.Value(section, key);
  if (!text) return std::nullopt;
  return ParseProfileInt(QString::fromLatin1(*text));
}

QStringList RecentFilesIn(const ProfileText& file) {
  QStringList files;
  for (int n = 1; n <= kMaxRecentFiles; ++n) {
    const std::optional<QByteArray> path = file.Value(kRecent, RecentKey(n));
    if (path && !path->isEmpty() && !files.contains(QString::fromUtf8(*path)))
      files << QString::fromUtf8(*path);
  }
  return files;
}

void WriteIntIfUsed(ProfileText& file, const QByteArray& key, int value, int byDefault) {
  if (value != byDefault || file.Value(kPlayer, key)) {
    file.SetValue(kPlayer, key, QByteArray::number(value));
  }
}

void WriteRecentFiles(ProfileText& file, const QStringList& recent) {
  bool listed = false;
  for (int n = 1; n <= kMaxRecentFiles; ++n) listed = listed || file.Value(kRecent, RecentKey(n));
  if (recent.isEmpty() && !listed) return;
  for (int n = 1; n <= kMaxRecentFiles; ++n) {
    if (n <= recent.size()) {
      file.SetValue(kRecent, RecentKey(n), recent.at(n - 1).toUtf8());
    } else {
      file.RemoveKey(kRecent, RecentKey(n));
    }
  }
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
  const ProfileText file(ReadRegularFile(path).value_or(QByteArray()));
  PlayerSettings settings;
  settings.reduce = IntValue(file, kOptions, "REDUCE").value_or(0);
  settings.multitask = IntValue(file, kOptions, "MULTITASK").value_or(1);
  settings.left = IntValue(file, kWindow, "LEFT");
  settings.top = IntValue(file, kWindow, "TOP");
  settings.pauseWhenInactive = IntValue(file, kPlayer, kPauseInactive).value_or(0) != 0;
  settings.mute = IntValue(file, kPlayer, kMute).value_or(0) != 0;
  settings.volume =
      std::clamp(IntValue(file, kPlayer, kVolume).value_or(kFullVolume), 0, kFullVolume);
  settings.recentFiles = RecentFilesIn(file);
  return settings;
}

bool WriteSettings(const QString& path, const PlayerSettings& settings,
                   std::optional<QPoint> position) {
  const std::optional<QByteArray> before = ReadRegularFile(path);
  // A settings file that is there but cannot be read is not replaced by a shorter one.
  if (!before && QFileInfo(path).isFile()) return false;
  ProfileText file(before.value_or(QByteArray()));
  file.SetValue(kOptions, "REDUCE", QByteArray::number(settings.reduce));
  file.SetValue(kOptions, "MULTITASK", QByteArray::number(settings.multitask));
  if (position) {
    file.SetValue(kWindow, "LEFT", QByteArray::number(position->x()));
    file.SetValue(kWindow, "TOP", QByteArray::number(position->y()));
  }
  WriteIntIfUsed(file, kPauseInactive, settings.pauseWhenInactive ? 1 : 0, 0);
  WriteIntIfUsed(file, kMute, settings.mute ? 1 : 0, 0);
  WriteIntIfUsed(file, kVolume, settings.volume, kFullVolume);
  WriteRecentFiles(file, settings.recentFiles);
  return WriteSettingsFile(path, file.text());
}

}  // namespace velm
