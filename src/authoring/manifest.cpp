// SPDX-License-Identifier: GPL-3.0-or-later
#include "authoring/manifest.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "authoring/manifest_help.h"
#include "authoring/scenario_writer.h"
#include "engine/scenario_engine.h"
#include "io/file_io.h"

namespace velm {

namespace {

// Turns the text of a manifest into a Manifest, or throws a ManifestError that names the file and,
// where one is to blame, the line. ParseManifest cuts the text into lines, LineParser cuts a line
// into words, and the first word picks a row of kDirectives whose handler checks the rest and
// fills the manifest. Handlers share their state through DirectiveLine. Palette names of images
// are looked up only after the last line, so an image may name a palette defined further down. The
// files a manifest names are not opened here; only their paths are kept.
std::optional<uint8_t> HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

class LineParser {
 public:
  LineParser(const std::string& name, int line) : name_(name), line_(line) {}

  // Puts the place in front, as in "demo.manifest:3: message". It never returns, which is why
  // Colour can end in a call to it without a return value.
  [[noreturn]] void Fail(const std::string& message) const {
    throw ManifestError(name_ + ":" + std::to_string(line_) + ": " + message);
  }

  // Words separated by blanks; "..." keeps blanks inside one word.
  std::vector<std::string> Split(std::string_view text) const {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
      if (text[i] == ' ' || text[i] == '\t') {
        ++i;
        continue;
      }
      // A '#' alone ends the line: a comment. Colours have no blank after their '#'.
      if (text[i] == '#' && (i + 1 == text.size() || text[i + 1] == ' ' || text[i + 1] == '\t'))
        break;
      std::string word;
      // A quote counts only at the start of a word, and there is no escape for one inside it. The
      // word ends at the closing quote, so "a"b gives the two words a and b, and "" gives an empty
      // word.
      if (text[i] == '"') {
        const std::size_t close = text.find('"', i + 1);
        if (close == std::string_view::npos) Fail("a quoted path has no closing '\"'");
        word = std::string(text.substr(i + 1, close - i - 1));
        i = close + 1;
      } else {
        while (i < text.size() && text[i] != ' ' && text[i] != '\t') word += text[i++];
      }
      words.push_back(std::move(word));
    }
    return words;
  }

  Colour4 Colour(const std::string& text) const {
    if (const auto colour = ParseColour(text)) return *colour;
    Fail("'" + text + "' is not a colour: write #RGB, or #RRGGBB with each component 0xN0 or 0xNN");
  }

  // Takes digits only, from the first character to the last: a sign, a blank or a tail as in 12x
  // is refused. Reading into 64 bits lets 4294967296 be compared with max instead of being cut to
  // 32 bits; a number too long even for that fails through ec.
  uint32_t Number(const std::string& text, uint32_t max) const {
    uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > max) {
      Fail("'" + text + "' is not a number from 0 to " + std::to_string(max));
    }
    return static_cast<uint32_t>(value);
  }

  // "X,Y", X a multiple of 8 (pictures are drawn in groups of 8 pixels).
  std::pair<int32_t, int32_t> Position(const std::string& text) const {
    // The text is cut at the first comma, so 64,10 gives 64 and 10, while 64,10,3 fails because
    // "10,3" is not a number. 60,10 fails since 60 % 8 is 4.
    const auto comma = text.find(',');
    if (comma == std::string::npos) Fail("write 'at X,Y', e.g. 'at 64,10'");
    const auto x = static_cast<int32_t>(Number(text.substr(0, comma), 632));
    const auto y = static_cast<int32_t>(Number(text.substr(comma + 1), 408));
    if (x % 8 != 0) Fail("'at " + text + "': X must be a multiple of 8");
    return {x, y};
  }

  // Returns hundredths of a tick a second, worked out in whole numbers: 56.42 gives 56 * 100 + 42
  // = 5642.
  uint16_t ClockRate(const std::string& text) const {
    const std::size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    const std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
    unsigned w = 0;
    const auto [end, ec] = std::from_chars(whole.data(), whole.data() + whole.size(), w);
    const bool digitsOnly = fraction.find_first_not_of("0123456789") == std::string::npos &&
                            fraction.size() <= 2 && !(dot != std::string::npos && fraction.empty());
    if (whole.empty() || ec != std::errc() || end != whole.data() + whole.size() || !digitsOnly) {
      Fail("'" + text +
           "' is not a clock rate: write ticks a second with at most two decimals, e.g. 60 or "
           "56.42");
    }
    unsigned hundredths = fraction.empty() ? 0 : static_cast<unsigned>(std::stoi(fraction));
    // One decimal means tenths: 60.5 becomes 6050, whereas 60.05 is already in hundredths and
    // becomes 6005.
    if (fraction.size() == 1) hundredths *= 10;
    const unsigned rate = w * 100 + hundredths;
    // The test on w guards the product, which can wrap: with a 32-bit unsigned, 42949683 * 100
    // comes out as 1004 and would pass as 10.04. It also keeps rate at 60099 or less, which fits
    // the 16-bit result.
    if (w > 600 || rate < kMinTickRate || rate > kMaxTickRate) {
      Fail("clock rate " + text + " is outside 10 to 600.99 ticks a second");
    }
    return static_cast<uint16_t>(rate);
  }

 private:
  // A reference, so the string given to the constructor must outlive the parser; ParseManifest
  // passes its own name parameter.
  const std::string& name_;
  int line_;
};

// An image whose palette is known by name only. ParseManifest swaps the name for an index once all
// palettes are read.
struct PendingImage {
  ImageSpec spec;
  std::string paletteName;
};

void ParsePalette(const LineParser& p, const std::vector<std::string>& words,
                  const std::filesystem::path& baseDir, int line, Manifest& manifest) {
  if (words.size() < 2) p.Fail("'palette' needs a name, then 16 colours or 'from FILE.png'");
  PaletteSpec spec;
  spec.line = line;
  spec.name = words[1];
  for (const PaletteSpec& other : manifest.palettes) {
    if (other.name == spec.name) {
      p.Fail("palette '" + spec.name + "' is already named on line " + std::to_string(other.line));
    }
  }
  std::vector<std::string> rest(words.begin(), words.end());
  // Takes a trailing "entry FILE" off the copy so that the word counts below hold with or without
  // it. Asking for 4 words keeps a palette that is itself named entry from being taken for the
  // option.
  if (rest.size() >= 4 && rest[rest.size() - 2] == "entry") {
    spec.entry = baseDir / rest.back();
    rest.resize(rest.size() - 2);
  }
  if (rest.size() >= 3 && rest[2] == "from") {
    if (rest.size() != 4) p.Fail("write 'palette NAME from FILE.png'");
    spec.fromPng = baseDir / rest[3];
  } else {
    if (rest.size() != 18) {
      p.Fail("palette '" + spec.name + "' has " + std::to_string(rest.size() - 2) +
             " colours; a palette has 16");
    }
    for (std::size_t i = 0; i < 16; ++i) spec.colours[i] = p.Colour(rest[i + 2]);
  }
  if (manifest.palettes.size() == std::size_t{kMaxPalettes})
    p.Fail("a scenario holds at most " + std::to_string(kMaxPalettes) + " palettes");
  manifest.palettes.push_back(std::move(spec));
}

PendingImage ParseImage(const LineParser& p, const std::vector<std::string>& words,
                        const std::filesystem::path& baseDir, int line) {
  if (words.size() < 2) p.Fail("'image' needs a PNG file");
  PendingImage image;
  image.spec.line = line;
  // A relative path is joined to baseDir; an absolute one replaces it, which is how the path
  // operator / works.
  image.spec.path = baseDir / words[1];
  for (std::size_t i = 2; i < words.size(); i += 2) {
    if (i + 1 >= words.size()) p.Fail("'" + words[i] + "' needs a value");
    if (words[i] == "palette") {
      image.paletteName = words[i + 1];
    } else if (words[i] == "transparent") {
      image.spec.transparent = p.Colour(words[i + 1]);
    } else if (words[i] == "at") {
      const auto [x, y] = p.Position(words[i + 1]);
      image.spec.x = x;
      image.spec.y = y;
    } else if (words[i] == "entry") {
      image.spec.entry = baseDir / words[i + 1];
    } else {
      p.Fail("unknown image option '" + words[i] +
             "' (options: palette NAME, transparent COLOUR, at X,Y, entry FILE)");
    }
  }
  return image;
}

SoundSpec ParseSound(const LineParser& p, const std::vector<std::string>& words,
                     const std::filesystem::path& baseDir, int line) {
  // Keyword, file and coding make 3 words and each option adds 2, so a valid count is odd: 7 for
  // "sound t.wav pcm type 3 entry t.entry". The length test must stay in front of the look at
  // words[2].
  if (words.size() < 3 || words.size() % 2 == 0 || (words[2] != "adpcm" && words[2] != "pcm")) {
    p.Fail("write 'sound FILE adpcm' or 'sound FILE pcm' [type N] [entry FILE]");
  }
  SoundSpec spec{line,
                 baseDir / words[1],
                 words[2] == "adpcm" ? SoundCoding::Adpcm : SoundCoding::Pcm,
                 {},
                 {}};
  for (std::size_t i = 3; i + 1 < words.size(); i += 2) {
    if (words[i] == "type") {
      spec.type = static_cast<uint8_t>(p.Number(words[i + 1], 255));
    } else if (words[i] == "entry") {
      spec.entry = baseDir / words[i + 1];
    } else {
      p.Fail("unknown sound option '" + words[i] + "' (options: type N, entry FILE)");
    }
  }
  return spec;
}

std::vector<uint8_t> HexBytes(const LineParser& p, const std::string& text) {
  std::vector<uint8_t> bytes;
  // A lone - stands for no bytes at all. Callers that need a fixed length, such as the signature,
  // refuse it by their own size test.
  if (text == "-") return bytes;
  if (text.size() % 2 != 0) p.Fail("'" + text.substr(0, 20) + "' is not hexadecimal bytes");
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const auto high = HexDigit(text[i]);
    const auto low = HexDigit(text[i + 1]);
    if (!high || !low) p.Fail("'" + text.substr(0, 20) + "' is not hexadecimal bytes");
    bytes.push_back(static_cast<uint8_t>(*high << 4 | *low));
  }
  return bytes;
}

// "layout signature HEX", "layout script-length N", "layout section AK5|PKN SIZE HEAD-HEX", "layout
// entry p|i|s N", "layout trailing HEX|-".
void ParseLayout(const LineParser& p, const std::vector<std::string>& words, Manifest& manifest) {
  // The first layout line creates the layout and later ones add to it, so manifest.layout keeps
  // its initial state when there is no such line.
  ContainerLayout& layout = manifest.layout ? *manifest.layout : manifest.layout.emplace();
  const std::string what = words.size() >= 2 ? words[1] : "";
  if (what == "signature" && words.size() == 3) {
    layout.signature = HexBytes(p, words[2]);
    if (layout.signature.size() != 8) p.Fail("a file signature has 8 bytes");
  } else if (what == "section" && words.size() == 5 && (words[2] == "AK5" || words[2] == "PKN")) {
    ContainerLayout::Section section;
    section.letters = words[2];
    section.sizeField = p.Number(words[3], UINT32_MAX);
    section.head = HexBytes(p, words[4]);
    if (section.head.size() != 40) p.Fail("a section head has 40 bytes");
    layout.sections.push_back(std::move(section));
  } else if (what == "entry" && words.size() == 4 &&
             (words[2] == "p" || words[2] == "i" || words[2] == "s")) {
    if (layout.sections.empty()) p.Fail("'layout entry' before any 'layout section'");
    // An entry belongs to the section line read last, so the order of layout lines matters.
    layout.sections.back().entries.emplace_back(words[2][0], p.Number(words[3], 65535));
  } else if (what == "script-length" && words.size() == 3) {
    layout.scriptLengthField = static_cast<uint16_t>(p.Number(words[2], 65535));
  } else if (what == "trailing" && words.size() == 3) {
    layout.trailing = HexBytes(p, words[2]);
  } else {
    p.Fail(
        "write 'layout signature HEX', 'layout script-length N', 'layout section AK5|PKN SIZE "
        "HEX', 'layout entry "
        "p|i|s N' or 'layout trailing HEX'");
  }
}

// One line of a manifest as its directive's handler gets it.
struct DirectiveLine {
  // The references point at variables of ParseManifest, some of them gone after this line, so a
  // handler must not keep them.
  const LineParser& p;
  const std::vector<std::string>& words;
  const std::filesystem::path& baseDir;
  int line;
  Manifest& manifest;
  std::vector<PendingImage>& images;
  // Line of the clock directive, or 0 while none was read; line numbers start at 1, so 0 is free
  // for this.
  int& clockLine;
};

void ParseClockLine(DirectiveLine& d) {
  if (d.clockLine) {
    d.p.Fail("a second 'clock' line (the first is line " + std::to_string(d.clockLine) + ")");
  }
  if (d.words.size() != 2) d.p.Fail("write 'clock RATE', e.g. 'clock 60'");
  d.manifest.tickRate = d.p.ClockRate(d.words[1]);
  d.clockLine = d.line;
}

void ParseScriptLine(DirectiveLine& d) {
  // A reference into the manifest: the assignment at the end records the line for the duplicate
  // test and for the final check that a script was named.
  int& scriptLine = d.manifest.scriptLine;
  if (scriptLine) {
    d.p.Fail("a second 'script' line (the first is line " + std::to_string(scriptLine) + ")");
  }
  const bool raw = d.words.size() == 3 && d.words[2] == "raw";
  if (d.words.size() != 2 && !raw) d.p.Fail("write 'script FILE' or 'script FILE raw'");
  d.manifest.script = d.baseDir / d.words[1];
  d.manifest.rawScript = raw;
  scriptLine = d.line;
}

void ParsePaletteLine(DirectiveLine& d) {
  ParsePalette(d.p, d.words, d.baseDir, d.line, d.manifest);
}

void ParseImageLine(DirectiveLine& d) {
  if (d.images.size() == std::size_t{kMaxImages}) {
    d.p.Fail("a scenario holds at most " + std::to_string(kMaxImages) + " images");
  }
  d.images.push_back(ParseImage(d.p, d.words, d.baseDir, d.line));
}

void ParseSoundLine(DirectiveLine& d) {
  if (d.manifest.sounds.size() == std::size_t{kMaxSounds}) {
    d.p.Fail("a scenario holds at most " + std::to_string(kMaxSounds) + " sounds");
  }
  d.manifest.sounds.push_back(ParseSound(d.p, d.words, d.baseDir, d.line));
}

void ParseLayoutLine(DirectiveLine& d) { ParseLayout(d.p, d.words, d.manifest); }

// A form of a directive: the help's line for it and the handler of its lines. A directive
// with several forms has several rows; the first row of a keyword parses its lines.
struct Directive {
  std::string_view keyword;
  HelpForm help;
  void (*parse)(DirectiveLine&);
};

// The table feeds the dispatch of lines, the help text and the keyword list in the error for an
// unknown directive, so a new directive needs only a handler and a row here. The keyword list
// follows the order of the rows.
constexpr std::array kDirectives{
    Directive{
        "clock",
        {"clock RATE",
         "the script clock in ticks a second: 10 to 600.99, at most\ntwo decimals (required)"},
        ParseClockLine},
    Directive{"script",
              {"script FILE",
               "the script body, the commands after the header (required);\n"
               "its line ends are written as CR LF"},
              ParseScriptLine},
    Directive{"script",
              {"script FILE raw",
               "the whole script text, header included, written as it is\n"
               "(then no 'clock' line: the header holds the clock)"},
              ParseScriptLine},
    Directive{"palette", {"palette NAME C0 ... C15", "a palette of 16 colours"}, ParsePaletteLine},
    Directive{"palette",
              {"palette NAME from FILE.png",
               "the palette of an indexed PNG (at most 16 entries; those\nit lacks are black)"},
              ParsePaletteLine},
    Directive{"image",
              {"image FILE.png [palette NAME] [transparent COLOUR] [at X,Y] [entry FILE]",
               "'at X,Y': the picture's top left when drawn at offset 0\n(X a multiple of 8)"},
              ParseImageLine},
    Directive{"sound", {"sound FILE adpcm|pcm [type N] [entry FILE]", ""}, ParseSoundLine},
    Directive{"layout",
              {"layout ...", "how the parts were framed in the file they came from"},
              ParseLayoutLine},
};

const Directive* FindDirective(std::string_view keyword) {
  for (const Directive& directive : kDirectives) {
    if (directive.keyword == keyword) return &directive;
  }
  return nullptr;
}

// "clock, script, palette, ...": each keyword once, in the table's order.
std::string DirectiveKeywords() {
  std::string list;
  for (const Directive& directive : kDirectives) {
    // Skips the later rows of a keyword: the second script row finds the first, whose address
    // differs. The loop must bind by reference, since a copy's address would never match.
    if (FindDirective(directive.keyword) != &directive) continue;
    if (!list.empty()) list += ", ";
    list += directive.keyword;
  }
  return list;
}

}  // namespace

// The text is put together on the first call and kept in a static string, so the returned view
// stays valid after the call.
std::string_view ManifestHelp() {
  static const std::string help = [] {
    std::vector<HelpForm> forms;
    for (const Directive& directive : kDirectives) forms.push_back(directive.help);
    return ComposeManifestHelp(forms);
  }();
  return help;
}

// Narrows an 8-bit component to 4 bits when its low digit is 0 or repeats the high one: 0x80 and
// 0x88 both give 8. 0x08 gives nothing, because its low digit 8 is neither 0 nor equal to the high
// digit 0.
std::optional<uint8_t> Component4(uint8_t value) {
  const uint8_t high = value >> 4;
  const uint8_t low = value & 0x0F;
  if (low == 0 || low == high) return high;
  return std::nullopt;
}

// Takes three digits as they are and six through Component4, so #F80, #FF8800 and #F08000 all give
// 15, 8, 0. Any other length, a missing # or a character that is no hex digit gives nullopt.
std::optional<Colour4> ParseColour(std::string_view text) {
  if (text.empty() || text[0] != '#') return std::nullopt;
  std::vector<uint8_t> digits;
  for (const char c : text.substr(1)) {
    const auto d = HexDigit(c);
    if (!d) return std::nullopt;
    digits.push_back(*d);
  }
  if (digits.size() == 3) return Colour4{digits[0], digits[1], digits[2]};
  if (digits.size() != 6) return std::nullopt;
  std::array<uint8_t, 3> c{};
  for (int i = 0; i < 3; ++i) {
    const auto component = Component4(static_cast<uint8_t>(digits[2 * i] << 4 | digits[2 * i + 1]));
    if (!component) return std::nullopt;
    c[i] = *component;
  }
  return Colour4{c[0], c[1], c[2]};
}

std::string ColourText(uint8_t red, uint8_t green, uint8_t blue) {
  // Room for the #, six digits and the closing NUL. The arguments are 8-bit, so each prints as
  // exactly two digits: 255, 136, 0 gives #FF8800.
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", red, green, blue);
  return text;
}

Manifest ParseManifest(std::string_view text, const std::string& name,
                       const std::filesystem::path& baseDir) {
  Manifest manifest;
  manifest.name = name;
  std::vector<PendingImage> images;
  int clockLine = 0;
  // Editors that write UTF-8 may put a byte-order mark first; it is no part of the text.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::istringstream lines{std::string(text)};
  std::string raw;
  for (int line = 1; std::getline(lines, raw); ++line) {
    // getline cuts at LF, so a CR LF file leaves a CR here. Only one is removed; a further one is
    // caught below.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    const LineParser p(name, line);
    // A NUL would end a path early without a word; a CR alone is a line end not read as one.
    if (raw.find('\0') != std::string::npos) p.Fail("the line holds a NUL byte");
    if (raw.find('\r') != std::string::npos) {
      p.Fail(
          "a carriage return (CR) without a line feed: lines must end in LF or CR LF, "
          "not CR alone");
    }
    const std::vector<std::string> words = p.Split(raw);
    // Split drops "# note" by itself; the second test is for "#note" with no blank, which it
    // returns as a word. For an empty first word, index 0 reads the closing NUL, and the word is
    // then refused as unknown.
    if (words.empty() || words[0][0] == '#') continue;
    const Directive* directive = FindDirective(words[0]);
    if (directive == nullptr) {
      p.Fail("unknown directive '" + words[0] + "' (directives: " + DirectiveKeywords() + ")");
    }
    DirectiveLine reading{p, words, baseDir, line, manifest, images, clockLine};
    directive->parse(reading);
  }
  // Tested after the loop because either line may come first. The message points at the clock
  // line, which is the one to remove.
  if (manifest.rawScript && clockLine) {
    LineParser(name, clockLine).Fail("a raw script's header holds the clock; remove this line");
  }
  if (!clockLine && !manifest.rawScript) {
    throw ManifestError(name + ": no 'clock' line (e.g. 'clock 60')");
  }
  if (!manifest.scriptLine)
    throw ManifestError(name + ": no 'script' line (e.g. 'script story.vlm')");
  for (PendingImage& image : images) {
    if (!image.paletteName.empty()) {
      // No break is needed: ParsePalette refuses a name used twice, so at most one index matches.
      for (std::size_t i = 0; i < manifest.palettes.size(); ++i) {
        if (manifest.palettes[i].name == image.paletteName) image.spec.palette = i;
      }
      if (!image.spec.palette) {
        LineParser(name, image.spec.line).Fail("no palette is named '" + image.paletteName + "'");
      }
    }
    manifest.images.push_back(std::move(image.spec));
  }
  return manifest;
}

Manifest ReadManifest(const std::filesystem::path& path) {
  const InputBytes file = ReadInputFile(path.string(), kMaxManifestBytes);
  if (file.status == InputStatus::kTooLarge) {
    throw ManifestError(path.string() + ": the manifest is larger than " +
                        std::to_string(kMaxManifestBytes >> 20) + " MiB");
  }
  if (!file.ok()) throw ManifestError(path.string() + ": cannot read the manifest: " + file.reason);
  // Paths in the manifest count from its own folder. For a bare file name parent_path() is empty,
  // so they stay relative to the working directory.
  return ParseManifest(file.text(), path.string(), path.parent_path());
}

}  // namespace velm
