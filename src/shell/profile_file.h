// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The text of a settings file in the private-profile layout: "[SECTION]" lines, "KEY=value"
// lines, comments and anything else. A line ends at LF, CR LF or a CR alone. Section and key
// names are matched without regard to case; the first section of a name and the first key of
// a name in it count. Writing a key changes only that key's line (or adds it), so the rest of
// the file stays as it was; further lines of the same key, in that section or in another
// section of its name, go, so that a duplicate never comes to count later.

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace velm {

class ProfileText {
 public:
  ProfileText() = default;
  explicit ProfileText(const QByteArray& text);

  // The value of KEY in SECTION, blanks around it removed; nothing when either is missing.
  std::optional<QByteArray> Value(const QByteArray& section, const QByteArray& key) const;
  // Sets KEY in SECTION to `value`, written as "KEY=value" with KEY spelled as given. A
  // missing section is added at the end, spelled as given.
  void SetValue(const QByteArray& section, const QByteArray& key, const QByteArray& value);
  // Removes every KEY line of every section of that name.
  void RemoveKey(const QByteArray& section, const QByteArray& key);

  QByteArray text() const;

 private:
  struct Line {
    QByteArray text;  // without its line end
    QByteArray end;   // "\n", "\r\n", "\r" or empty for a last line without one
  };
  // The section header's line, or -1.
  int FindSection(const QByteArray& section) const;
  // The key's line within the section that starts at `header`, or -1.
  int FindKey(int header, const QByteArray& key) const;
  // The line after the section's last line that is not blank.
  int EndOfSection(int header) const;
  // Removes the KEY lines of every section of that name, but for the line `keep`.
  void RemoveKeyLines(const QByteArray& section, const QByteArray& key, int keep);
  QByteArray LineEnd() const;

  std::vector<Line> lines_;
};

// Values that would not read back as they were (blanks at either end, line breaks, other
// control characters, bytes that are no UTF-8, a leading double quote) and values holding
// "=" or ";" are written quoted: between double quotes, with \\ for a backslash, \" for a
// double quote, \n, \r and \t, and \xHH (two hex digits) for any other control character
// or byte that is no UTF-8. Every other value is written as it is.
QByteArray QuoteProfileValue(const QByteArray& value);
// The value a written one stands for: a quoted value is unquoted; anything else, including
// a quoted one that is not well formed, is taken as it is.
QByteArray UnquoteProfileValue(const QByteArray& written);

}  // namespace velm
