// SPDX-License-Identifier: GPL-3.0-or-later
#include "authoring/manifest_help.h"

#include <algorithm>

namespace velm {
namespace {

// The help around the directive list.
constexpr std::string_view kHelpBefore =
    "The manifest is a text file of one directive a line. A '#' at the start of a line, or\n"
    "followed by a blank, begins a comment that runs to the end of the line. Paths are\n"
    "relative to the manifest's folder; put a path that holds blanks in double quotes.\n"
    "Palettes, images and sounds are numbered from 0 in the order of their lines, each kind\n"
    "on its own; the script uses those numbers (\"pal0\", \"d0\", \"pcm0\").\n";
// The rules here are plain text, so they have to change by hand together with the code that
// applies them: 15600 is kPackSampleRate, and the alpha, colour and colour-number rules are those
// of ToIndexedPicture in pack_assets.cpp. Line breaks in the output come from the "\n" in the
// literals alone, so the night palette, split over two literals, prints as one line of 16 colours.
constexpr std::string_view kHelpAfter =
    "Colours have 4 bits a component. Write them #RGB (each digit a component, 0 to F) or\n"
    "#RRGGBB with each component 0xN0 or 0xNN, both of which mean N: #FF8800, #F08000 and #F80\n"
    "are one colour. Other component values have no exact 4-bit form and are errors, in the\n"
    "manifest, in PNG palettes and in pictures alike.\n"
    "\n"
    "Images are PNG files at most 640 pixels wide, a multiple of 8, and at most 409 rows high.\n"
    "  - An indexed PNG without 'palette NAME': palette index n is colour number n (0 to 15).\n"
    "  - With 'palette NAME' (indexed or RGB): every pixel's colour must be one of that\n"
    "    palette's colours and takes the first colour number that holds it.\n"
    "  - Pixels with alpha 0 (an alpha channel or the PNG's transparency chunk) and pixels of\n"
    "    the colour that 'transparent' names are not drawn; other alpha values are errors.\n"
    "    Pictures are drawn in groups of 8 pixels (x 0-7, 8-15, ...), so each group must be\n"
    "    wholly transparent or wholly drawn.\n"
    "Sounds are WAV files or any other format libsndfile reads. Their channels are mixed to\n"
    "one, they are resampled to 15600 samples a second (a band-limited resampler: nothing\n"
    "above 7800 Hz folds back), and stored as 4-bit ADPCM (adpcm) or\n"
    "8-bit PCM (pcm). 'type N' stores N as the entry's type byte.\n"
    "\n"
    "'velm extract FILE --out DIR --manifest' writes DIR/scenario.manifest for the file it\n"
    "takes apart. Its 'entry FILE' options (also on palette lines) name the bytes of each\n"
    "entry as the file stored them: pack writes them unchanged while the picture, sound or\n"
    "colours still hold what they hold, and encodes the asset anew once it was edited. With\n"
    "its raw script and 'layout' lines, packing it unedited gives back the same file, byte\n"
    "for byte.\n"
    "\n"
    "Example:\n"
    "  # story.manifest\n"
    "  clock 60\n"
    "  script story.vlm\n"
    "  palette title from title.png\n"
    "  palette night #000 #001 #112 #223 #334 #445 #556 #667 #778 #889 #99A #AAB #BBC #CCD #DDE "
    "#FFF\n"
    "  image title.png                               # image 0: indices are colour numbers\n"
    "  image moon.png palette night transparent #F0F # image 1\n"
    "  sound theme.wav adpcm                         # sound 0\n"
    "  sound click.wav pcm                           # sound 1\n";

// The help's directive list: each form two columns in, its explanation at column 30, on the
// form's line when the form leaves room for it.
std::string DirectiveHelp(std::span<const HelpForm> forms) {
  constexpr std::size_t kIndent = 2;
  constexpr std::size_t kAboutColumn = 30;
  std::string help;
  for (const HelpForm& directive : forms) {
    std::string line = std::string(kIndent, ' ') + std::string(directive.form);
    std::string_view about = directive.about;
    bool first = true;
    // The body runs at least once, so a directive with an empty explanation still gets its form
    // printed. `line` holds the text not yet added to `help`, and each turn places one line of the
    // explanation.
    do {
      const std::size_t end = std::min(about.find('\n'), about.size());
      if (!about.empty()) {
        // At least two blanks part form and explanation. A form of 26 characters makes a line of
        // 28, and 28 + 2 is not above 30, so the explanation starts beside it; a form of 27 goes
        // on a line of its own. From the second turn on, `line` holds the previous explanation
        // line, which is written out first.
        if (!first || line.size() + 2 > kAboutColumn) {
          help += line + "\n";
          line.clear();
        }
        // This pads and cannot cut text off: `line` is either empty here or at most 28 characters
        // long.
        line.resize(kAboutColumn, ' ');
        line += about.substr(0, end);
      }
      // Skips the '\n' as well. The last piece may have none, so the minimum keeps the count
      // within the text; a '\n' at the very end adds no blank line.
      about.remove_prefix(std::min(end + 1, about.size()));
      first = false;
    } while (!about.empty());
    help += line + "\n";
  }
  return help;
}

}  // namespace

// kHelpBefore ends in a line break, and so does a directive list that is not empty, so each "\n"
// added here shows as one blank line.
std::string ComposeManifestHelp(std::span<const HelpForm> forms) {
  return std::string(kHelpBefore) + "\n" + DirectiveHelp(forms) + "\n" + std::string(kHelpAfter);
}

}  // namespace velm
