// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The text of a settings file in the private-profile layout: "[SECTION]" lines, "KEY=value"
// lines, comments and anything else. Section and key names are matched without regard to
// case; the first section of a name and the first key of a name in it count. Writing a key
// changes only that key's line (or adds it), so the rest of the file stays as it was.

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
  // Removes the first KEY line of SECTION, if there is one.
  void RemoveKey(const QByteArray& section, const QByteArray& key);

  QByteArray text() const;

 private:
  struct Line {
    QByteArray text;  // without its line end
    QByteArray end;   // "\n", "\r\n" or empty for a last line without one
  };
  // The section header's line, or -1.
  int FindSection(const QByteArray& section) const;
  // The key's line within the section that starts at `header`, or -1.
  int FindKey(int header, const QByteArray& key) const;
  // The line after the section's last line that is not blank.
  int EndOfSection(int header) const;
  QByteArray LineEnd() const;

  std::vector<Line> lines_;
};

}  // namespace velm
