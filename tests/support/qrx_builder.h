// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writes scenario files for tests: a script text and AK5 / PKN sections of palettes,
// image streams and sound entries, with raw control over every field for broken files.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velm::test {

using Bytes = std::vector<uint8_t>;

struct Rgb {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
};

// One AK5 or PKN section: its size field, its container signature and head, its entries.
class QrxSection {
 public:
  enum class Kind { AK5, PKN };
  explicit QrxSection(Kind kind);

  // Entries, appended in order.
  QrxSection& Palette(std::span<const uint8_t, 48> payload);
  QrxSection& Palette(const std::array<Rgb, 16>& colours);
  // An image entry of a non-zero type; `declaredLength` overrides the 16-bit N field.
  QrxSection& Image(uint8_t type, std::span<const uint8_t> stored,
                    std::optional<uint16_t> declaredLength = std::nullopt);
  // A sound entry; `declaredLength` overrides the 32-bit N field.
  QrxSection& Sound(uint8_t type, std::span<const uint8_t> data,
                    std::optional<uint32_t> declaredLength = std::nullopt);
  // Any bytes, placed after the entries so far.
  QrxSection& Raw(std::span<const uint8_t> bytes);

  // The 8-byte container signature ("AK5\0" or "PKN\0" followed by four zero bytes).
  QrxSection& Signature(std::span<const uint8_t> signature);
  // The section size field; without it the exact size (40 + the entries' bytes).
  QrxSection& Size(uint32_t size);

  Kind kind() const { return kind_; }
  uint32_t ExactSize() const;
  Bytes Serialize() const;  // size field, then the container

 private:
  Kind kind_;
  std::array<uint8_t, 8> signature_{};
  std::optional<uint32_t> size_;
  Bytes entries_;
};

// A whole scenario file.
class QrxBuilder {
 public:
  QrxBuilder() = default;
  explicit QrxBuilder(std::string script) : script_(std::move(script)) {}

  QrxBuilder& Script(std::string script);
  // The 8-byte file signature ("QRX\0" + four zero bytes by default).
  QrxBuilder& Signature(std::span<const uint8_t> signature);
  // Overrides the 16-bit script length field (the text written stays as given).
  QrxBuilder& ScriptLengthField(uint16_t length);
  QrxSection& AddAK5();
  QrxSection& AddPKN();
  // Bytes written after the last section.
  QrxBuilder& Trailing(std::span<const uint8_t> bytes);
  // Cuts the file to its first n bytes.
  QrxBuilder& TruncateTo(std::size_t n);

  Bytes Build() const;
  void WriteTo(const std::filesystem::path& path) const;

 private:
  std::string script_;
  std::array<uint8_t, 8> signature_ = {'Q', 'R', 'X', 0, 0, 0, 0, 0};
  std::optional<uint16_t> lengthField_;
  std::vector<QrxSection> sections_;
  Bytes trailing_;
  std::optional<std::size_t> truncate_;
};

// A script text: "VELM", the header numbers line, the section list (opening line ".",
// entry lines, closing line "." and the line ending in "." that ends the header), the body.
// `headerNumbers` is written right after the magic, e.g. " 0 0 60 0".
std::string ComposeScript(std::string_view headerNumbers,
                          const std::vector<std::string>& sectionLines, std::string_view body);

// Bytes from text, for raw fields and payloads.
Bytes ToBytes(std::string_view text);

// A file in the system's temporary folder, deleted when this goes.
class TempFile {
 public:
  explicit TempFile(std::string_view stem = "fixture");
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string string() const { return path_.string(); }
  void Write(std::span<const uint8_t> bytes) const;
  void Write(const QrxBuilder& builder) const { builder.WriteTo(path_); }

 private:
  std::filesystem::path path_;
};

}  // namespace velm::test
