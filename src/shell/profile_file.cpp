// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/profile_file.h"

namespace velm {

namespace {

bool SameName(const QByteArray& a, const QByteArray& b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The name of a "[name]" line, or nothing.
std::optional<QByteArray> SectionName(const QByteArray& line) {
  const QByteArray t = line.trimmed();
  if (t.size() < 2 || t.front() != '[') return std::nullopt;
  const qsizetype close = t.indexOf(']');
  if (close < 0) return std::nullopt;
  return t.mid(1, close - 1).trimmed();
}

bool IsComment(const QByteArray& trimmed) {
  return trimmed.startsWith(';') || trimmed.startsWith('#');
}

// The key of a "key=value" line, or nothing.
std::optional<QByteArray> KeyName(const QByteArray& line) {
  const QByteArray t = line.trimmed();
  if (t.isEmpty() || IsComment(t)) return std::nullopt;
  const qsizetype equals = t.indexOf('=');
  if (equals <= 0) return std::nullopt;
  return t.left(equals).trimmed();
}

}  // namespace

ProfileText::ProfileText(const QByteArray& text) {
  qsizetype start = 0;
  while (start < text.size()) {
    const qsizetype newline = text.indexOf('\n', start);
    const qsizetype stop = newline < 0 ? text.size() : newline;
    Line line;
    line.text = text.mid(start, stop - start);
    if (newline >= 0) line.end = "\n";
    // A CR is part of the line end only before an LF; a lone one stays in the text.
    if (newline >= 0 && line.text.endsWith('\r')) {
      line.text.chop(1);
      line.end.prepend('\r');
    }
    lines_.push_back(std::move(line));
    start = stop + 1;
  }
}

int ProfileText::FindSection(const QByteArray& section) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const auto name = SectionName(lines_[i].text);
    if (name && SameName(*name, section)) return static_cast<int>(i);
  }
  return -1;
}

int ProfileText::FindKey(int header, const QByteArray& key) const {
  for (std::size_t i = static_cast<std::size_t>(header) + 1; i < lines_.size(); ++i) {
    if (SectionName(lines_[i].text)) break;
    const auto name = KeyName(lines_[i].text);
    if (name && SameName(*name, key)) return static_cast<int>(i);
  }
  return -1;
}

int ProfileText::EndOfSection(int header) const {
  int end = header + 1;
  for (std::size_t i = static_cast<std::size_t>(header) + 1; i < lines_.size(); ++i) {
    if (SectionName(lines_[i].text)) break;
    if (!lines_[i].text.trimmed().isEmpty()) end = static_cast<int>(i) + 1;
  }
  return end;
}

QByteArray ProfileText::LineEnd() const {
  for (const Line& line : lines_) {
    if (!line.end.isEmpty()) return line.end;
  }
  return "\n";
}

std::optional<QByteArray> ProfileText::Value(const QByteArray& section,
                                             const QByteArray& key) const {
  const int header = FindSection(section);
  if (header < 0) return std::nullopt;
  const int at = FindKey(header, key);
  if (at < 0) return std::nullopt;
  const QByteArray& text = lines_[static_cast<std::size_t>(at)].text;
  return text.mid(text.indexOf('=') + 1).trimmed();
}

void ProfileText::SetValue(const QByteArray& section, const QByteArray& key,
                           const QByteArray& value) {
  const QByteArray end = LineEnd();
  const QByteArray entry = key + '=' + value;
  int header = FindSection(section);
  if (header < 0) {
    if (!lines_.empty()) {
      if (lines_.back().end.isEmpty()) lines_.back().end = end;
      if (!lines_.back().text.trimmed().isEmpty()) lines_.push_back({QByteArray(), end});
    }
    lines_.push_back({'[' + section + ']', end});
    lines_.push_back({entry, end});
    return;
  }
  const int at = FindKey(header, key);
  if (at >= 0) {
    lines_[static_cast<std::size_t>(at)].text = entry;
    return;
  }
  const auto insertAt = static_cast<std::size_t>(EndOfSection(header));
  if (insertAt > 0 && lines_[insertAt - 1].end.isEmpty()) lines_[insertAt - 1].end = end;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), Line{entry, end});
}

void ProfileText::RemoveKey(const QByteArray& section, const QByteArray& key) {
  const int header = FindSection(section);
  if (header < 0) return;
  const int at = FindKey(header, key);
  if (at >= 0) lines_.erase(lines_.begin() + at);
}

QByteArray ProfileText::text() const {
  QByteArray out;
  for (const Line& line : lines_) out += line.text + line.end;
  return out;
}

}  // namespace velm
