// SPDX-License-Identifier: GPL-3.0-or-later
#include "qrx_builder.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <stdexcept>

namespace velm::test {

namespace {

// Fields the loader must pass over unread are filled with this, so that a reader which
// takes one of them for a length or a type goes visibly wrong.
constexpr uint8_t kUnreadFill = 0xA5;

// Low byte first, whatever the host's byte order: 0x1234 goes out as 34 12. The cast keeps the low
// 8 bits.
void PutU16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(Bytes& out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void Put(Bytes& out, std::span<const uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// Takes part in the entry layout: the count passed in is the width of the head a reader has to
// step over, so changing it shifts the fields behind it.
void PutFill(Bytes& out, std::size_t n) { out.insert(out.end(), n, kUnreadFill); }

// Clears the target first, so a signature shorter than N ends in zeros and nothing of the previous
// one remains. A longer one is cut to N bytes.
template <std::size_t N>
void CopySignature(std::array<uint8_t, N>& to, std::span<const uint8_t> from) {
  to.fill(0);
  std::copy_n(from.begin(), std::min(N, from.size()), to.begin());
}

}  // namespace

Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

QrxSection::QrxSection(Kind kind) : kind_(kind) {
  // The three letters overwrite the start of a zero-initialised array, which leaves five zero
  // bytes behind them.
  const std::string_view letters = kind == Kind::AK5 ? "AK5" : "PKN";
  std::copy(letters.begin(), letters.end(), signature_.begin());
}

QrxSection& QrxSection::Palette(std::span<const uint8_t, 48> payload) {
  // Type 0 marks a palette. The entry takes 1 + 16 + 48 = 65 bytes and has no length field,
  // because its payload size is fixed.
  entries_.push_back(0);
  PutFill(entries_, 16);
  Put(entries_, payload);
  return *this;
}

QrxSection& QrxSection::Palette(const std::array<Rgb, 16>& colours) {
  std::array<uint8_t, 48> payload{};
  for (std::size_t i = 0; i < colours.size(); ++i) {
    // Colour i fills bytes 3i to 3i + 2, so colour 2 lands in bytes 6 to 8. Channel values are
    // copied unscaled, including bits above the low four.
    payload[3 * i] = colours[i].r;
    payload[3 * i + 1] = colours[i].g;
    payload[3 * i + 2] = colours[i].b;
  }
  return Palette(std::span<const uint8_t, 48>(payload));
}

QrxSection& QrxSection::Image(uint8_t type, std::span<const uint8_t> stored,
                              std::optional<uint16_t> declaredLength) {
  // Type 0 would make the entry read as a palette. The check comes before the first append, so a
  // throw leaves the section unchanged.
  if (type == 0) throw std::invalid_argument("an image entry has a non-zero type");
  entries_.push_back(type);
  PutFill(entries_, type == 2 || type == 4 ? 40 : 24);
  // The default length keeps the low 16 bits of the size. The stored bytes are written whole even
  // when declaredLength disagrees, which is how a test gets a stream shorter or longer than its
  // field says.
  PutU16(entries_, declaredLength.value_or(static_cast<uint16_t>(stored.size())));
  Put(entries_, stored);
  return *this;
}

QrxSection& QrxSection::Sound(uint8_t type, std::span<const uint8_t> data,
                              std::optional<uint32_t> declaredLength) {
  // Unlike Image, this accepts type 0. The entry is 1 type byte, 18 filler bytes, a 32-bit length
  // and the data, so an empty clip takes 23 bytes.
  entries_.push_back(type);
  PutFill(entries_, 18);
  PutU32(entries_, declaredLength.value_or(static_cast<uint32_t>(data.size())));
  Put(entries_, data);
  return *this;
}

QrxSection& QrxSection::Raw(std::span<const uint8_t> bytes) {
  // No type, head or length is added, yet these bytes count towards ExactSize like those of a
  // proper entry.
  Put(entries_, bytes);
  return *this;
}

QrxSection& QrxSection::Signature(std::span<const uint8_t> signature) {
  CopySignature(signature_, signature);
  return *this;
}

QrxSection& QrxSection::Size(uint32_t size) {
  size_ = size;
  return *this;
}

// 40 is the 8-byte signature plus 32 zero bytes. The 4-byte size field does not count itself: a
// section with one palette gives 40 + 65 = 105 and serializes to 109 bytes.
uint32_t QrxSection::ExactSize() const { return static_cast<uint32_t>(40 + entries_.size()); }

Bytes QrxSection::Serialize() const {
  Bytes out;
  out.reserve(4 + 40 + entries_.size());
  // An override changes this number alone. The container behind it is still written in full.
  PutU32(out, size_.value_or(ExactSize()));
  Put(out, signature_);
  out.insert(out.end(), 32, 0);
  Put(out, entries_);
  return out;
}

QrxBuilder& QrxBuilder::Script(std::string script) {
  script_ = std::move(script);
  return *this;
}

QrxBuilder& QrxBuilder::Signature(std::span<const uint8_t> signature) {
  CopySignature(signature_, signature);
  return *this;
}

QrxBuilder& QrxBuilder::ScriptLengthField(uint16_t length) {
  lengthField_ = length;
  return *this;
}

// The reference points into the sections_ vector, and adding another section may reallocate it.
// Finish filling one section before adding the next.
QrxSection& QrxBuilder::AddAK5() { return sections_.emplace_back(QrxSection::Kind::AK5); }
QrxSection& QrxBuilder::AddPKN() { return sections_.emplace_back(QrxSection::Kind::PKN); }

QrxBuilder& QrxBuilder::Trailing(std::span<const uint8_t> bytes) {
  Put(trailing_, bytes);
  return *this;
}

QrxBuilder& QrxBuilder::TruncateTo(std::size_t n) {
  truncate_ = n;
  return *this;
}

Bytes QrxBuilder::Build() const {
  Bytes out;
  Put(out, signature_);
  // The default is the low 16 bits of the script's size, while the next line writes the whole
  // text.
  PutU16(out, lengthField_.value_or(static_cast<uint16_t>(script_.size())));
  out.insert(out.end(), script_.begin(), script_.end());
  for (const QrxSection& section : sections_) Put(out, section.Serialize());
  Put(out, trailing_);
  // The cut comes last, so it can fall anywhere, even inside a size field or the trailing bytes. A
  // limit at or beyond the file's size changes nothing; resize would otherwise pad with zeros.
  if (truncate_ && *truncate_ < out.size()) out.resize(*truncate_);
  return out;
}

namespace {

// Writes a new file in place of the old one: truncating a file in place makes some file
// systems flush it to disk at once, which slows tests that rewrite one fixture often.
void WriteNewFile(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  std::error_code ignored;
  // The error is dropped because the file often does not exist yet.
  std::filesystem::remove(path, ignored);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in a failed state, so this test reports that as well as a
  // failed write.
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

void QrxBuilder::WriteTo(const std::filesystem::path& path) const { WriteNewFile(path, Build()); }

std::string ComposeScript(std::string_view headerNumbers,
                          const std::vector<std::string>& sectionLines, std::string_view body) {
  // With " 0 0 60 0" and the one line "pics.AK5", the header reads "VELM 0 0 60 0", ".",
  // "pics.AK5", ".", ".", each ended by CR LF. An empty list still yields the three dot lines.
  std::string text = "VELM";
  text += headerNumbers;
  text += "\r\n.\r\n";
  for (const std::string& line : sectionLines) {
    text += line;
    text += "\r\n";
  }
  text += ".\r\n.\r\n";
  text += body;
  return text;
}

TempFile::TempFile(std::string_view stem) {
  static std::atomic<unsigned> serial{0};
  // The process id separates test programs running at the same time, and the atomic counter
  // separates objects within one. No file is created until Write.
  path_ = std::filesystem::temp_directory_path() /
          (std::string(stem) + "-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) +
           ".qrx");
}

TempFile::~TempFile() {
  std::error_code ignored;
  // The error_code overload does not throw for a missing file, so an object that was never written
  // to can be destroyed normally.
  std::filesystem::remove(path_, ignored);
}

void TempFile::Write(std::span<const uint8_t> bytes) const { WriteNewFile(path_, bytes); }

}  // namespace velm::test
