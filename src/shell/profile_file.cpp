// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/profile_file.h"

#include <string_view>

#include "io/utf8.h"

namespace velm {

namespace {

// Holds an INI text as a list of lines, each with its own line end, so that single values can be
// changed while the other lines keep their bytes. Lookups find the section header first and then
// the key below it, comparing names without regard to case and taking the first match. Changes
// work on the same list, and a new value also clears duplicates of its key. Joining the lines
// gives the text back. Quoting is a separate step: callers quote a value before storing it and
// unquote it after reading.
bool SameName(const QByteArray& a, const QByteArray& b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The name of a "[name]" line, or nothing.
std::optional<QByteArray> SectionName(const QByteArray& line) {
  // Anything after the bracket is ignored: "  [ VIEW ] ; x" gives "VIEW". A line such as "[VIEW"
  // without the closing bracket is no header and does not end a section.
  const QByteArray t = line.trimmed();
  if (t.size() < 2 || t.front() != '[') return std::nullopt;
  const qsizetype close = t.indexOf(']');
  if (close < 0) return std::nullopt;
  return t.mid(1, close - 1).trimmed();
}

// Expects a trimmed line, so that an indented comment counts too. A commented-out ";MUTE=1" is
// thus neither read as a key nor replaced.
bool IsComment(const QByteArray& trimmed) {
  return trimmed.startsWith(';') || trimmed.startsWith('#');
}

// The key of a "key=value" line, or nothing.
std::optional<QByteArray> KeyName(const QByteArray& line) {
  const QByteArray t = line.trimmed();
  if (t.isEmpty() || IsComment(t)) return std::nullopt;
  const qsizetype equals = t.indexOf('=');
  // Covers both a line without an equals sign and one with nothing before it.
  if (equals <= 0) return std::nullopt;
  return t.left(equals).trimmed();
}

// The length of the well-formed UTF-8 sequence at `at`, or 0.
int Utf8LengthAt(const QByteArray& text, qsizetype at) {
  return static_cast<int>(Utf8SequenceLength(
      std::string_view(text.constData() + at, static_cast<std::size_t>(text.size() - at))));
}

// The parameter is unsigned on purpose: as a signed char, a byte from 0x80 up would be negative
// and pass for a control character.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool NeedsQuotes(const QByteArray& value) {
  if (value.isEmpty()) return false;
  // Value() trims what it reads, so outer blanks would be lost, and a leading quote could be taken
  // for the start of a quoted value.
  if (IsBlank(value.front()) || IsBlank(value.back()) || value.front() == '"') return true;
  // Steps by whole UTF-8 sequences; a byte that starts no well-formed one forces quotes, so that
  // it can be written as an escape. A backslash alone does not, because unquoted values are never
  // unescaped.
  for (qsizetype i = 0; i < value.size();) {
    const auto c = static_cast<unsigned char>(value[i]);
    if (IsControl(c) || c == '=' || c == ';') return true;
    const int length = Utf8LengthAt(value, i);
    if (length == 0) return true;
    i += length;
  }
  return false;
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Lower case is accepted for values edited by hand, though QuoteProfileValue writes upper case. -1
// marks a character that is no digit.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes of a quoted value's inside, or nothing when an escape is not well formed.
std::optional<QByteArray> Unescape(const QByteArray& inside) {
  QByteArray out;
  for (qsizetype i = 0; i < inside.size(); ++i) {
    const char c = inside[i];
    if (c == '"') return std::nullopt;  // a bare quote inside
    if (c != '\\') {
      out += c;
      continue;
    }
    // Moves on to the character after the backslash; a backslash at the very end has none and
    // makes the value malformed.
    if (++i >= inside.size()) return std::nullopt;
    switch (inside[i]) {
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'x': {
        // Each digit is checked against the end first, so a cut-off "\x4" gives -1 for the low
        // digit and is refused. For "\xC3" the result is 12 * 16 + 3 = 195.
        const int high = i + 1 < inside.size() ? HexValue(inside[i + 1]) : -1;
        const int low = i + 2 < inside.size() ? HexValue(inside[i + 2]) : -1;
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        // Skips the two digits; the loop's own step then goes past the second one.
        i += 2;
        break;
      }
      default: return std::nullopt;
    }
  }
  return out;
}

}  // namespace

// UnquoteProfileValue reverses this, so a new escape has to be added in both places. A value that
// needs no quotes is returned unchanged.
QByteArray QuoteProfileValue(const QByteArray& value) {
  if (!NeedsQuotes(value)) return value;
  QByteArray out = "\"";
  for (qsizetype i = 0; i < value.size();) {
    const char c = value[i];
    const int length = Utf8LengthAt(value, i);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      // This must come after the named escapes, since newline, return and tab are control
      // characters too. One byte is written at a time: a stray 0xFF becomes \xFF, from 15 and 15.
      out += "\\t";
    } else if (length == 0 || IsControl(static_cast<unsigned char>(c))) {
      const auto byte = static_cast<unsigned char>(c);
      out += "\\x";
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 0xF];
    } else {
      // A well-formed sequence is copied whole, so accented letters stay readable in the file;
      // `continue` avoids the extra step below.
      out += value.mid(i, length);
      i += length;
      continue;
    }
    ++i;
  }
  return out + '"';
}

// A value without quotes at both ends, or with a malformed escape inside, is taken literally,
// quotes included, rather than lost.
QByteArray UnquoteProfileValue(const QByteArray& written) {
  if (written.size() < 2 || written.front() != '"' || written.back() != '"') return written;
  return Unescape(written.mid(1, written.size() - 2)).value_or(written);
}

ProfileText::ProfileText(const QByteArray& text) {
  qsizetype start = 0;
  while (start < text.size()) {
    qsizetype stop = start;
    while (stop < text.size() && text[stop] != '\n' && text[stop] != '\r') ++stop;
    Line line;
    line.text = text.mid(start, stop - start);
    // CR LF is taken as one end, a lone CR or LF as one each. "a\r\nb" gives "a" ending in CR LF
    // and "b" with an empty end, which marks a last line without a line break.
    qsizetype next = stop;
    if (next < text.size() && text[next] == '\r') ++next;
    if (next < text.size() && text[next] == '\n') ++next;
    line.end = text.mid(stop, next - stop);
    lines_.push_back(std::move(line));
    start = next;
  }
}

int ProfileText::FindSection(const QByteArray& section) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const auto name = SectionName(lines_[i].text);
    if (name && SameName(*name, section)) return static_cast<int>(i);
  }
  return -1;
}

// The search begins below the header and stops at the next one, so a key of the same name in
// another section is not found.
int ProfileText::FindKey(int header, const QByteArray& key) const {
  for (std::size_t i = static_cast<std::size_t>(header) + 1; i < lines_.size(); ++i) {
    if (SectionName(lines_[i].text)) break;
    const auto name = KeyName(lines_[i].text);
    if (name && SameName(*name, key)) return static_cast<int>(i);
  }
  return -1;
}

// Blank lines before the next header are not counted: with the header at 0, a key at 1, a blank at
// 2 and a header at 3 the result is 2. A new key thus joins the others, above the gap.
int ProfileText::EndOfSection(int header) const {
  int end = header + 1;
  for (std::size_t i = static_cast<std::size_t>(header) + 1; i < lines_.size(); ++i) {
    if (SectionName(lines_[i].text)) break;
    if (!lines_[i].text.trimmed().isEmpty()) end = static_cast<int>(i) + 1;
  }
  return end;
}

// New lines take the first line end found, so a CR LF file stays one; a text without any gets LF.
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
  // Splits at the first equals sign, so the value may contain more of them. "MUTE=" gives an empty
  // value, which is not the same as a missing key.
  return text.mid(text.indexOf('=') + 1).trimmed();
}

void ProfileText::SetValue(const QByteArray& section, const QByteArray& key,
                           const QByteArray& value) {
  const QByteArray end = LineEnd();
  const QByteArray entry = key + '=' + value;
  int header = FindSection(section);
  if (header < 0) {
    if (!lines_.empty()) {
      // A last line without a line break needs one first, or the new header would be glued to it.
      // The line after this adds a blank separator unless there is one already.
      if (lines_.back().end.isEmpty()) lines_.back().end = end;
      if (!lines_.back().text.trimmed().isEmpty()) lines_.push_back({QByteArray(), end});
    }
    lines_.push_back({'[' + section + ']', end});
    lines_.push_back({entry, end});
    return;
  }
  int at = FindKey(header, key);
  if (at >= 0) {
    // The whole line is replaced, including any indentation, but its line end stays.
    lines_[static_cast<std::size_t>(at)].text = entry;
  } else {
    const auto insertAt = static_cast<std::size_t>(EndOfSection(header));
    if (insertAt > 0 && lines_[insertAt - 1].end.isEmpty()) lines_[insertAt - 1].end = end;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), Line{entry, end});
    at = static_cast<int>(insertAt);
  }
  // `at` must be the index after the insertion, since it names the one line to keep. Further lines
  // with this key go, also those in a later section of the same name.
  RemoveKeyLines(section, key, at);
}

void ProfileText::RemoveKey(const QByteArray& section, const QByteArray& key) {
  // -1 equals no line index, so no line with the key is spared; the section header stays even when
  // nothing is left below it.
  RemoveKeyLines(section, key, -1);
}

void ProfileText::RemoveKeyLines(const QByteArray& section, const QByteArray& key, int keep) {
  // Lines above the first header belong to no section and are always kept. Each header switches
  // this anew, so repeated sections are all covered.
  bool inSection = false;
  std::vector<Line> kept;
  kept.reserve(lines_.size());
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const Line& line = lines_[i];
    if (const auto name = SectionName(line.text)) inSection = SameName(*name, section);
    const auto name = inSection ? KeyName(line.text) : std::nullopt;
    const bool drop = name && SameName(*name, key) && static_cast<int>(i) != keep;
    if (!drop) kept.push_back(line);
  }
  lines_ = std::move(kept);
}

QByteArray ProfileText::text() const {
  QByteArray out;
  // Each line brings its own end, so a text that was not changed comes out byte for byte as it
  // went in, mixed line ends included.
  for (const Line& line : lines_) out += line.text + line.end;
  return out;
}

}  // namespace velm
