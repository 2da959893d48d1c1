// SPDX-License-Identifier: GPL-3.0-or-later
// Bytes -> the settings file's text: read, written and read back. The text that was read is
// written back byte for byte; a key set is read back with its value, from the object and from
// its text read anew; every other key keeps its value.
//
// Input layout: three names (section, key, value) each ended by a 0 byte, then the text.

#include <string_view>

#include "fuzz_files.h"
#include "shell/profile_file.h"

#include <QList>

namespace {

// A name as the settings code writes one: no line ends, none of the characters that the
// layout gives a meaning, no blanks around it.
QByteArray Word(std::string_view bytes, bool key) {
  QByteArray word;
  for (const char c : bytes) {
    const bool special = c == '\n' || c == '\r' || c == '=' || c == '[' || c == ']' || c == ';' ||
                         c == '#' || c == '\0';
    if (!special || (!key && c != '\n' && c != '\r' && c != '\0')) word += c;
  }
  return word.trimmed();
}

// Takes the bytes up to the next 0 (or the end) off `rest`.
std::string_view Field(std::string_view& rest) {
  const auto end = rest.find('\0');
  const std::string_view field = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  return field;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const QByteArray section = Word(Field(rest), true);
  const QByteArray key = Word(Field(rest), true);
  const QByteArray value = Word(Field(rest), false);
  const QByteArray text(rest.data(), static_cast<qsizetype>(rest.size()));

  velm::ProfileText profile(text);
  VELM_FUZZ_EXPECT(profile.text() == text, "the text read is written back unchanged");
  if (key.isEmpty()) return 0;

  // Another key whose value must stay: the first "name=" line of the text, in the first
  // section of the text.
  QByteArray otherSection;
  QByteArray otherKey;
  for (const QByteArray& line : text.split('\n')) {
    const QByteArray t = line.trimmed();
    if (t.startsWith('[') && t.indexOf(']') > 0 && otherSection.isEmpty()) {
      otherSection = t.mid(1, t.indexOf(']') - 1).trimmed();
    } else if (!otherSection.isEmpty() && t.indexOf('=') > 0 && !t.startsWith(';') &&
               !t.startsWith('#')) {
      otherKey = t.left(t.indexOf('=')).trimmed();
      break;
    }
  }
  const bool otherIsSame = otherSection.compare(section, Qt::CaseInsensitive) == 0 &&
                           otherKey.compare(key, Qt::CaseInsensitive) == 0;
  const auto otherBefore = profile.Value(otherSection, otherKey);

  profile.SetValue(section, key, value);
  VELM_FUZZ_EXPECT(profile.Value(section, key) == value, "the key set reads back");
  const velm::ProfileText again(profile.text());
  VELM_FUZZ_EXPECT(again.Value(section, key) == value, "the key set reads back from the text");
  VELM_FUZZ_EXPECT(again.text() == profile.text(), "the written text is written back unchanged");
  if (!otherKey.isEmpty() && !otherIsSame) {
    VELM_FUZZ_EXPECT(again.Value(otherSection, otherKey) == otherBefore,
                     "another key keeps its value");
  }
  return 0;
}
