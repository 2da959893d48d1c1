// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/cli_args.h"

#include <getopt.h>

#include <array>

namespace velm {

// Turns each command's table of options into its parsing, its usage line and its help text.
// SplitSpelling reads a spelling such as "-o, --output FILE" into 'o', "output" and "FILE", and
// both the parser and the usage line rely on that one reading. ParseArguments builds a
// GetoptTable, lets getopt_long walk the words, hands each value to the option's `take` and
// returns the operands; bad input leaves as a UsageError. The scan runs on getopt's global
// variables, so two parses must not overlap.
OptionName SplitSpelling(std::string_view spelling) {
  OptionName parts;
  if (spelling.size() >= 4 && spelling[0] == '-' && spelling[1] != '-' && spelling[2] == ',') {
    parts.shortName = spelling[1];
    spelling.remove_prefix(4);  // "-o, "
  }
  if (spelling.starts_with("--")) spelling.remove_prefix(2);
  const auto blank = spelling.find(' ');
  // The parts are views into `spelling`, so its text must outlive them. With no blank, substr
  // takes the whole rest and valueName stays empty, which the callers read as "takes no value".
  parts.name = spelling.substr(0, blank);
  if (blank != std::string_view::npos) parts.valueName = spelling.substr(blank + 1);
  return parts;
}

namespace {

// getopt_long's codes for the options: the short letter, or 256 + the index for long-only ones.
constexpr int kLongOnlyBase = 256;
constexpr int kOperand = 1;  // what getopt_long returns for an operand with a leading '-'

// A short letter goes through unsigned char so that its code stays within 0 to 255, below the
// long-only codes; a long-only option at index 2 gets 258.
int CodeOf(const OptionName& name, std::size_t index) {
  return name.shortName != 0 ? static_cast<unsigned char>(name.shortName)
                             : kLongOnlyBase + static_cast<int>(index);
}

// The options as getopt_long wants them. The strings stay alive as long as the table.
class GetoptTable {
 public:
  explicit GetoptTable(std::span<const Option> options) {
    // '-': operands come back in order whatever POSIXLY_CORRECT says; ':': no messages from
    // getopt itself, and ':' for a missing value.
    shortOptions_ = "-:";
    for (std::size_t i = 0; i < options.size(); ++i) {
      const OptionName name = SplitSpelling(options[i].spelling);
      names_.push_back(name);
      longNames_.emplace_back(name.name);
      if (name.shortName != 0) {
        shortOptions_ += name.shortName;
        // A ':' after the letter tells getopt that it takes a value: "-o, --output FILE" adds
        // "o:", "-q, --quiet" just "q".
        if (!name.valueName.empty()) shortOptions_ += ':';
      }
    }
    // A second pass, because c_str() may be taken only once longNames_ has stopped growing: a
    // reallocation moves the strings and would leave the earlier pointers dangling.
    for (std::size_t i = 0; i < options.size(); ++i) {
      longOptions_.push_back({longNames_[i].c_str(),
                              names_[i].valueName.empty() ? no_argument : required_argument,
                              nullptr, CodeOf(names_[i], i)});
    }
    // getopt_long finds the end of the table by this all-zero entry.
    longOptions_.push_back({nullptr, 0, nullptr, 0});
  }

  const char* shortOptions() const { return shortOptions_.c_str(); }
  const option* longOptions() const { return longOptions_.data(); }

  // The index of the option with getopt_long's code, or nullopt.
  std::optional<std::size_t> IndexOf(int code) const {
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (CodeOf(names_[i], i) == code) return i;
    }
    return std::nullopt;
  }
  // "--name"
  std::string Display(std::size_t index) const { return "--" + longNames_[index]; }

 private:
  std::vector<OptionName> names_;
  std::vector<std::string> longNames_;
  std::string shortOptions_;
  std::vector<option> longOptions_;
};

// getopt_long takes any unambiguous prefix of a long name; velm's names are spelled in full,
// so that a later option cannot change what an abbreviation meant.
void RequireFullName(std::string_view word, const std::string& fullName) {
  // Cuts off "=VALUE" before comparing, so "--output=x" passes for "--output" while "--outp=x",
  // which getopt would accept, does not.
  const std::string_view written = word.substr(0, word.find('='));
  if (written != fullName) throw UsageError("unknown option " + std::string(word));
}

}  // namespace

std::vector<std::string> ParseArguments(std::span<char* const> args,
                                        std::span<const Option> options) {
  const GetoptTable table(options);
  // getopt skips element 0, so a program name has to stand there; the null added at the end is not
  // counted in argc.
  std::vector<char*> argv = {const_cast<char*>("velm")};
  argv.insert(argv.end(), args.begin(), args.end());
  const int argc = static_cast<int>(argv.size());
  argv.push_back(nullptr);

  std::vector<std::string> operands;
  auto keepOperand = [&](std::string_view text) {
    if (!text.empty()) operands.emplace_back(text);
  };
  optind = 0;  // a full restart of getopt's scan
  opterr = 0;
  for (;;) {
    int longIndex = -1;
    // The index of the word that this call will read, kept for the messages because getopt may
    // have moved past it on return. In a cluster such as "-qh", optind stays on the word until its
    // last letter. The 0 set above means that the scan starts at 1.
    const int before = optind == 0 ? 1 : optind;
    const int code =
        getopt_long(argc, argv.data(), table.shortOptions(), table.longOptions(), &longIndex);
    if (code == -1) break;
    if (code == kOperand) {
      keepOperand(optarg);
      continue;
    }
    const std::string_view word = argv[static_cast<std::size_t>(before)];
    if (code == ':') {
      const auto index = table.IndexOf(optopt);
      // Names the option as the user knows it: "-o" for a short one, the full "--output" for a
      // long one even when it was abbreviated, and the word itself when the code matches no
      // option.
      const std::string name = !word.starts_with("--") && optopt < kLongOnlyBase
                                   ? "-" + std::string(1, static_cast<char>(optopt))
                               : index ? table.Display(*index)
                                       : std::string(word);
      throw UsageError("option " + name + " needs a value");
    }
    if (code == '?') {
      const auto index = table.IndexOf(optopt);
      // For a value given to an option without one, getopt leaves that option's code in optopt;
      // for an unknown long name it leaves 0, which no option has. The full name is checked first,
      // so "--qui=x" is reported as unknown.
      if (index && word.starts_with("--") && word.find('=') != std::string_view::npos) {
        RequireFullName(word, table.Display(*index));
        throw UsageError("option " + table.Display(*index) + " takes no value");
      }
      if (word.starts_with("--") || optopt == 0) {
        throw UsageError("unknown option " + std::string(word));
      }
      // In a cluster only the offending letter is named: "-qz" gives "unknown option -z".
      throw UsageError("unknown option -" + std::string(1, static_cast<char>(optopt)));
    }
    const auto index = table.IndexOf(code);
    if (!index) throw UsageError("unknown option " + std::string(word));
    // longIndex is still -1 after a short option, which has no long name to check.
    if (longIndex >= 0) RequireFullName(word, table.Display(*index));
    options[*index].take(optarg != nullptr ? std::string_view(optarg) : std::string_view());
  }
  // What is left here are the words after "--"; the operands before it came through kOperand, so
  // the order is kept.
  for (int i = optind; i < argc; ++i) keepOperand(argv[static_cast<std::size_t>(i)]);
  return operands;
}

namespace {

// "[--seconds S]", "-o FILE", "[--key NAME:FROM-TO]..."
std::string UsageWord(const Option& option) {
  const OptionName name = SplitSpelling(option.spelling);
  // A required option is shown by its short letter if it has one, others by their long name. The
  // dots go on after the brackets, giving "[--key NAME:FROM-TO]...".
  std::string word = name.shortName != 0 && option.required ? std::string("-") + name.shortName
                                                            : "--" + std::string(name.name);
  if (!name.valueName.empty()) word += " " + std::string(name.valueName);
  if (!option.required) word = "[" + word + "]";
  if (option.repeatable) word += "...";
  return word;
}

constexpr std::size_t kTextWidth = 92;
constexpr std::size_t kHelpColumn = 23;  // where an option's help begins

}  // namespace

std::string UsageText(std::string_view command, std::string_view operands,
                      std::span<const Option> options) {
  std::string text = "usage: velm " + std::string(command);
  const std::size_t indent = text.size() + 1;
  if (!operands.empty()) text += " " + std::string(operands);
  std::size_t lineStart = 0;
  for (const Option& option : options) {
    const std::string word = UsageWord(option);
    // Counts the line so far, a blank and the next word; a line of exactly kTextWidth characters
    // still fits.
    if (text.size() - lineStart + 1 + word.size() > kTextWidth) {
      text += "\n";
      lineStart = text.size();
      // One blank fewer than the indent, since the word brings its own; wrapped words start right
      // below the first one after the command's name.
      text += std::string(indent - 1, ' ');
    }
    text += " " + word;
  }
  return text;
}

std::string OptionsHelp(std::span<const Option> options) {
  std::string text;
  for (const Option& option : options) {
    std::string line = "  " + std::string(option.spelling);
    // At least one blank must stay between spelling and help. With two leading blanks, a spelling
    // of up to 20 characters fits beside its help; a longer one gets a line of its own and the
    // help starts below it.
    if (line.size() + 1 > kHelpColumn) {
      text += line + "\n";
      line.clear();
    }
    line.resize(kHelpColumn, ' ');
    std::string_view help = option.help;
    for (;;) {
      const auto end = help.find('\n');
      text += line + std::string(help.substr(0, end)) + "\n";
      if (end == std::string_view::npos) break;
      help.remove_prefix(end + 1);
      line.assign(kHelpColumn, ' ');
    }
  }
  return text;
}

SnapshotSpec ParseSnapshot(std::string_view text) {
  // Splits at the first colon, so the path may hold others: "1500:a:b.png" is 1500 ms and
  // "a:b.png".
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon + 1 == text.size()) {
    throw UsageError("--snapshot needs MS:FILE, not '" + std::string(text) + "'");
  }
  return {ParseUnsigned(text.substr(0, colon), "--snapshot MS", UINT32_MAX),
          std::string(text.substr(colon + 1))};
}

}  // namespace velm
