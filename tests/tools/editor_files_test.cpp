// SPDX-License-Identifier: GPL-3.0-or-later
// The editor files under packaging/editors: each names exactly the commands of the
// interpreter's command table, and the TextMate grammar is JSON.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "engine/command_table.h"

namespace velm::test {
namespace {

// Checks that the editor files list the same commands as ListedCommands(kCommands). Each test
// reads a file under VELM_EDITORS_DIR, picks out the one alternation that holds the command names,
// splits it with Alternatives and compares the result with TableCommands. Both sides are sets, so
// order and repeats do not matter, while a missing or an extra name fails the test.
const std::filesystem::path kEditors = VELM_EDITORS_DIR;

std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::set<std::string> TableCommands() {
  const std::vector<std::string> listed = ListedCommands(kCommands);
  return {listed.begin(), listed.end()};
}

// The alternatives of `pattern`, split at `separator`, with the backslash escapes removed.
std::set<std::string> Alternatives(const std::string& pattern, const std::string& separator) {
  std::set<std::string> names;
  std::size_t from = 0;
  for (;;) {
    const std::size_t to = pattern.find(separator, from);
    // At the last name `to` is npos, which substr takes as "the rest of the string".
    std::string name = pattern.substr(from, to == std::string::npos ? to : to - from);
    std::string plain;
    for (std::size_t i = 0; i < name.size(); ++i) {
      // The character after a backslash is copied as it is, so two backslashes yield one; a lone
      // backslash at the end is kept.
      if (name[i] == '\\' && i + 1 < name.size()) ++i;
      plain += name[i];
    }
    names.insert(plain);
    if (to == std::string::npos) return names;
    from = to + separator.size();
  }
}

TEST(EditorFiles, VimSyntaxNamesEveryCommand) {
  const std::string text = Read(kEditors / "vim" / "syntax" / "velm.vim");
  std::smatch match;
  // The match points into `text`, so the string has to outlive the use of match[1].
  ASSERT_TRUE(
      std::regex_search(text, match, std::regex(R"re(syn match velmCommand "\\V\\\((.*)\\\)")re")));
  EXPECT_EQ(Alternatives(match[1], "\\|"), TableCommands());
  EXPECT_NE(Read(kEditors / "vim" / "ftdetect" / "velm.vim").find("*.vlm"), std::string::npos);
}

TEST(EditorFiles, TextMateGrammarNamesEveryCommand) {
  const auto grammar = nlohmann::json::parse(Read(kEditors / "velm.tmLanguage.json"));
  EXPECT_EQ(grammar.at("scopeName"), "source.velm");
  // Stays empty when no pattern has the command name, and then differs from a table that lists
  // commands.
  std::set<std::string> names;
  for (const auto& pattern : grammar.at("patterns")) {
    if (pattern.at("name") == "keyword.other.command.velm") {
      names = Alternatives(pattern.at("match").get<std::string>(), "|");
    }
  }
  EXPECT_EQ(names, TableCommands());
}

TEST(EditorFiles, SyntaxDefinitionNamesEveryCommand) {
  const std::string text = Read(kEditors / "velm.xml");
  std::smatch match;
  ASSERT_TRUE(
      std::regex_search(text, match, std::regex(R"re(attribute="Command" String="([^"]*)")re")));
  EXPECT_EQ(Alternatives(match[1], "|"), TableCommands());
}

}  // namespace
}  // namespace velm::test
