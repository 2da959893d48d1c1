// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/player_settings.h"

#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

#include "io/file_io.h"
#include "shell/profile_file.h"

namespace velm {

namespace {

// A settings file is a few lines; anything much larger is not one.
constexpr uint64_t kMaxSettingsBytes = 1 << 20;
// A temporary of the settings file this old belongs to no write that still runs.
constexpr int kStaleSeconds = 60;

// The spelling of these names matters only for writing: ProfileText matches them without regard to
// case, but SetValue puts its own line in place of the old one, so "volume=40" in the file comes
// back as "VOLUME=60".
const QByteArray kOptions = "OPTIONS";
const QByteArray kWindow = "WINDOW";
const QByteArray kPlayer = "PLAYER";
const QByteArray kRecent = "RECENT";
const QByteArray kView = "VIEW";
const QByteArray kScale = "SCALE";
const QByteArray kFullScreenScale = "FULLSCREENSCALE";
const QByteArray kAspect = "ASPECT";
const QByteArray kFitWindow = "FIT";
const QByteArray kFillScreen = "FILLSCREEN";
const QByteArray kPauseInactive = "PAUSEINACTIVE";
const QByteArray kMute = "MUTE";
const QByteArray kVolume = "VOLUME";

// Numbering starts at 1, so the entry at index 0 of the list is FILE1 and the last possible key is
// FILE8.
QByteArray RecentKey(int n) { return "FILE" + QByteArray::number(n); }

// --- the file itself ---

// The bytes of a regular file; nothing for a missing, unreadable or non-regular one (the
// open does not block, so a FIFO cannot stall the start). `why` gets the reading's error.
std::optional<QByteArray> ReadRegularFile(const QString& path, QString* why = nullptr) {
  const InputBytes input = ReadInputFile(QFile::encodeName(path).toStdString(), kMaxSettingsBytes);
  if (!input.ok()) {
    if (why != nullptr) *why = QString::fromLocal8Bit(input.error);
    return std::nullopt;
  }
  // The length is passed along, so a zero byte does not cut the text short, and the bytes are
  // copied because `input` ends with this function.
  return QByteArray(input.text().data(), static_cast<qsizetype>(input.bytes.size()));
}

// Empty when written, otherwise why not.
QString WriteSettingsFile(const QString& path, const QByteArray& bytes) {
  // The folder is made when it is missing and kept (it is where the settings live).
  const QFileInfo info(path);
  // exists() follows links and so is false for a dangling symlink; the second test keeps such a
  // path from having a folder made for it. mkpath also succeeds when the folder is already there,
  // so a first write into an existing folder passes.
  if (!info.exists() && !info.isSymLink() && !QDir().mkpath(info.absolutePath())) {
    return QStringLiteral("cannot make the folder %1").arg(info.absolutePath());
  }
  // The view carries its own length, so the bytes need no terminating zero.
  const std::string error = WriteOutputFile(QFile::encodeName(path).toStdString(),
                                            std::string_view(bytes.constData(), bytes.size()));
  return QString::fromLocal8Bit(error);
}

// --- values ---

std::optional<int32_t> IntValue(const ProfileText& file, const QByteArray& section,
                                const QByteArray& key) {
  // A missing key and a value without a number both come back as nothing, so callers need a single
  // fallback. The value is not unquoted first: REDUCE="1" with its quotes is no number.
  const std::optional<QByteArray> text = file.Value(section, key);
  if (!text) return std::nullopt;
  return ParseProfileInt(QString::fromLatin1(*text));
}

// Gaps, empty values and repeated paths are skipped and the order of the numbers is kept:
// FILE1=/a, no FILE2, FILE3=/a and FILE4=/b give /a, /b. The next write then numbers them 1 and 2.
QStringList RecentFilesIn(const ProfileText& file) {
  QStringList files;
  for (int n = 1; n <= kMaxRecentFiles; ++n) {
    const std::optional<QByteArray> written = file.Value(kRecent, RecentKey(n));
    if (!written) continue;
    const QString path = QString::fromUtf8(UnquoteProfileValue(*written));
    if (!path.isEmpty() && !files.contains(path)) files << path;
  }
  return files;
}

// A default is left out only while the file has no such key. Once VOLUME=40 is there, going back
// to 100 must write VOLUME=100, or the next start would read 40 again.
void WriteIntIfUsed(ProfileText& file, const QByteArray& section, const QByteArray& key, int value,
                    int byDefault) {
  if (value != byDefault || file.Value(section, key)) {
    file.SetValue(section, key, QByteArray::number(value));
  }
}

// A number out of range is replaced by the default, not moved to the nearest limit: with limits 1
// and 16, 20 gives the default and not 16.
int IntInRange(const ProfileText& file, const QByteArray& section, const QByteArray& key, int low,
               int high, int byDefault) {
  const std::optional<int32_t> value = IntValue(file, section, key);
  return value && *value >= low && *value <= high ? *value : byDefault;
}

// The fallbacks come from a default-made ViewOptions, and WriteViewOptions compares with the same
// object, so a changed default needs no edit here. The switches accept just 0 and 1; a 2 gives the
// default, whereas PAUSEINACTIVE and MUTE take any number but 0 as on.
ViewOptions ViewOptionsIn(const ProfileText& file) {
  const ViewOptions defaults;
  ViewOptions view;
  view.scale = IntInRange(file, kView, kScale, ViewOptions::kMinScale, ViewOptions::kLargestScale,
                          defaults.scale);
  view.fullScreenScale = IntInRange(file, kView, kFullScreenScale, 0, 1, defaults.fullScreenScale);
  view.aspect = IntInRange(file, kView, kAspect, 0, 1, defaults.aspect);
  view.fitWindow = IntInRange(file, kView, kFitWindow, 0, 1, defaults.fitWindow);
  view.fillScreen = IntInRange(file, kView, kFillScreen, 0, 1, defaults.fillScreen);
  return view;
}

// Each key written here must have its counterpart in ViewOptionsIn, with a range that accepts the
// value, or the setting is lost at the next start.
void WriteViewOptions(ProfileText& file, const ViewOptions& view) {
  const ViewOptions defaults;
  WriteIntIfUsed(file, kView, kScale, view.scale, defaults.scale);
  WriteIntIfUsed(file, kView, kFullScreenScale, view.fullScreenScale, defaults.fullScreenScale);
  WriteIntIfUsed(file, kView, kAspect, view.aspect, defaults.aspect);
  WriteIntIfUsed(file, kView, kFitWindow, view.fitWindow, defaults.fitWindow);
  WriteIntIfUsed(file, kView, kFillScreen, view.fillScreen, defaults.fillScreen);
}

void WriteRecentFiles(ProfileText& file, const QStringList& recent) {
  bool listed = false;
  for (int n = 1; n <= kMaxRecentFiles; ++n) listed = listed || file.Value(kRecent, RecentKey(n));
  // With no path to store and no FILE key found, the text stays untouched and gains no RECENT
  // section.
  if (recent.isEmpty() && !listed) return;
  // The loop runs over all the keys, not just over the list. With three paths it sets FILE1 to
  // FILE3 and removes FILE4 to FILE8, so that a dropped path does not return; paths past the
  // eighth are not written.
  for (int n = 1; n <= kMaxRecentFiles; ++n) {
    if (n <= recent.size()) {
      file.SetValue(kRecent, RecentKey(n), QuoteProfileValue(recent.at(n - 1).toUtf8()));
    } else {
      file.RemoveKey(kRecent, RecentKey(n));
    }
  }
}

}  // namespace

// This only puts the path together; the folder is made by WriteSettingsFile when the settings are
// first written.
QString SettingsFilePath() {
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (base.isEmpty() || QDir::isRelativePath(base)) base = QDir::homePath() + "/.config";
  return base + "/WinVELM/VELM32.INI";
}

std::optional<int32_t> ParseProfileInt(const QString& text) {
  const std::string bytes = text.trimmed().toStdString();
  const char* first = bytes.data();
  const char* last = bytes.data() + bytes.size();
  // std::from_chars knows a minus but no plus, so the plus is skipped by hand. After that "+-5"
  // would read as -5, hence the extra test.
  if (first != last && *first == '+') {
    ++first;
    if (first != last && *first == '-') return std::nullopt;
  }
  int32_t value = 0;
  const auto [end, error] = std::from_chars(first, last, value);
  // Both kinds of failure end here: no digits, as in "abc" or an empty text, and a number too
  // large, as in 99999999999. Reading stops at the first non-digit without an error, so "+12abc"
  // gives 12.
  if (error != std::errc()) return std::nullopt;
  return value;
}

PlayerSettings ReadSettings(const QString& path) {
  // A file that cannot be read becomes an empty text, in which no key is found, so each setting
  // takes its fallback by the same path as a single missing key.
  const ProfileText file(ReadRegularFile(path).value_or(QByteArray()));
  PlayerSettings settings;
  settings.reduce = IntValue(file, kOptions, "REDUCE").value_or(0);
  settings.multitask = IntValue(file, kOptions, "MULTITASK").value_or(1);
  // The position stays optional, because 0 is a valid coordinate and must not be confused with a
  // missing one.
  settings.left = IntValue(file, kWindow, "LEFT");
  settings.top = IntValue(file, kWindow, "TOP");
  settings.pauseWhenInactive = IntValue(file, kPlayer, kPauseInactive).value_or(0) != 0;
  settings.mute = IntValue(file, kPlayer, kMute).value_or(0) != 0;
  // Volume is limited, unlike the view options: 150 becomes 100 and -5 becomes 0. Text without a
  // number gives full volume.
  settings.volume =
      std::clamp(IntValue(file, kPlayer, kVolume).value_or(kFullVolume), 0, kFullVolume);
  settings.recentFiles = RecentFilesIn(file);
  settings.view = ViewOptionsIn(file);
  return settings;
}

bool WriteSettings(const QString& path, const PlayerSettings& settings,
                   std::optional<QPoint> position) {
  return WriteSettingsWithReason(path, settings, position).isEmpty();
}

QString WriteSettingsWithReason(const QString& path, const PlayerSettings& settings,
                                std::optional<QPoint> position) {
  QString unreadable;
  // The file is read afresh for each write, and only the player's own keys are changed in that
  // text. Edits made to other lines since ReadSettings are therefore kept.
  const std::optional<QByteArray> before = ReadRegularFile(path, &unreadable);
  // A settings file that is there but cannot be read is not replaced by a shorter one.
  if (!before && QFileInfo(path).isFile()) {
    return unreadable.isEmpty() ? QStringLiteral("cannot read %1").arg(path) : unreadable;
  }
  // A path with no regular file behind it starts from an empty text, to which SetValue adds the
  // sections one by one.
  ProfileText file(before.value_or(QByteArray()));
  file.SetValue(kOptions, "REDUCE", QByteArray::number(settings.reduce));
  file.SetValue(kOptions, "MULTITASK", QByteArray::number(settings.multitask));
  // Without a position, LEFT and TOP keep whatever the file already has; they are not removed.
  if (position) {
    file.SetValue(kWindow, "LEFT", QByteArray::number(position->x()));
    file.SetValue(kWindow, "TOP", QByteArray::number(position->y()));
  }
  WriteIntIfUsed(file, kPlayer, kPauseInactive, settings.pauseWhenInactive ? 1 : 0, 0);
  WriteIntIfUsed(file, kPlayer, kMute, settings.mute ? 1 : 0, 0);
  WriteIntIfUsed(file, kPlayer, kVolume, settings.volume, kFullVolume);
  WriteViewOptions(file, settings.view);
  WriteRecentFiles(file, settings.recentFiles);
  // The text goes out in one piece after all changes, so an early return above leaves the file as
  // it was.
  return WriteSettingsFile(path, file.text());
}

void RemoveStaleTemporaries(const QString& path) {
  const QFileInfo settings(path);
  const QString prefix = QLatin1Char('.') + settings.fileName() + QLatin1String(".tmp-");
  constexpr int kRandomPart = 6;  // the XXXXXX of the temporary's name
  // Both times are compared in UTC. If it is 12:00:00 now, a file changed at 11:59:30 stays and
  // one changed at 11:58:59 goes.
  const QDateTime staleBefore = QDateTime::currentDateTimeUtc().addSecs(-kStaleSeconds);
  const QDir folder = settings.absoluteDir();
  // The name begins with a dot, so without QDir::Hidden nothing would be found. Each question mark
  // stands for exactly one character, which keeps longer or shorter names out.
  const QFileInfoList found = folder.entryInfoList(
      {prefix + QString(kRandomPart, QLatin1Char('?'))}, QDir::Files | QDir::Hidden | QDir::System);
  for (const QFileInfo& entry : found) {
    // isFile() looks at the target of a link, so links are ruled out separately. Files of other
    // users are left alone.
    if (entry.isSymLink() || !entry.isFile() || entry.ownerId() != ::getuid()) continue;
    if (entry.lastModified().toUTC() >= staleBefore) continue;
    // The result is not looked at: a file that cannot be removed simply stays for a later call.
    QFile::remove(entry.absoluteFilePath());
  }
}

}  // namespace velm
